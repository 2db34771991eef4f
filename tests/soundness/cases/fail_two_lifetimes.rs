// fail: with two lifetime parameters there is no single lifetime to shorten.
// error: derive(Velkable) cannot have multiple lifetime parameters
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Two<'a, 'b> {
    pub a: &'a u8,
    pub b: &'b u8,
}

fn main() {}
