#[derive(Velkable)]
pub struct View<'x, T: Clone + 'x = u8> where T: Send {
    key: &'x str,
    value: T,
    items: Vec<T>,
    map: Cow<'x, [T]>,
    f: for<'b> fn(&'b u8) -> &'b u8,
    arr: [u8; 4 + N],
}
