// expect: derive(Velkable) cannot have multiple lifetime parameters
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Pair<'x, 'y> {
    pub left: &'x str,
    pub right: &'y str,
}
