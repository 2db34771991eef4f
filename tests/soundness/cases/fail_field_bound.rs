// fail: the manual proof asks `Vec<&'static T>: Velkable<'a, Output = Vec<&'a T>>`, but `Vec<U>` is its own output, so for any 'a shorter than 'static the field bound cannot hold.
// error: lifetime may not live long enough
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Refs<'a, T> {
    pub items: Vec<&'a T>,
}

pub fn shorten<'a>(r: Refs<'static, u8>) -> Refs<'a, u8> {
    <Refs<'static, u8> as Velkable<'a>>::transform_owned(r)
}

fn main() {}
