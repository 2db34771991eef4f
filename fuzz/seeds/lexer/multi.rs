struct Holder<'a: 'b, 'b, const N: usize, T: Iterator<Item = &'a u8>> (pub(crate) &'a T, [u8; N]) where 'a: 'static;
