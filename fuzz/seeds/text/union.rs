#[velk(prove_covariance_manually)]
union U<'a> { a: &'a u8, b: u32 }
