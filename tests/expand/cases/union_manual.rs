// A union cannot be taken apart field by field: the derive aborts, and the
// tool goes on with the next item.
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
union Raw<'x> {
    text: &'x str,
    number: usize,
}

#[derive(Velkable)]
struct After<'x>(&'x u8);
