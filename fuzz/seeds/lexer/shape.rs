/// Shapes.
#[velk(prove_covariance_manually)]
enum Shape<'a, X, Y: ?Sized> {
    Point { x: X, y: Box<Y> },
    Pair(&'a X, <X as Trait>::Assoc),
    Nothing = 3,
}
