// One lifetime parameter: the covariant implementation.
#[derive(Velkable)]
pub struct View<'x, T> {
    item: &'x T,
}

#[derive(Velkable)]
struct Text<'s>(&'s str);

// Neither of these attributes asks for the manual proof.
#[derive(Velkable)]
#[velk(r#prove_covariance_manually)]
#[velk(prove_covariance_manually,)]
enum Either<'x> {
    Left(&'x str),
    Right(u8),
}
