// The declaration's where clause is not copied into the impl, so a bound
// other than `'static` is unmet there: write it on the parameter instead.
// expect: error[E0277]: the trait bound `T: Clone` is not satisfied @ 5:10
use velk_derive::Velkable;
#[derive(Velkable)]
pub struct Cloned<T>
where
    T: Clone,
{
    pub t: T,
}
