// pass: const parameters stay out of the implementation, bounds on type parameters are kept, and arrays of `&'a T` are covariant.
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Window<'a, T: Copy, const N: usize>
where
    T: 'static,
{
    cells: [&'a T; N],
}

fn main() {
    static A: u8 = 1;
    static B: u8 = 2;
    let w: Window<'static, u8, 2> = Window { cells: [&A, &B] };
    let short = w.transform_owned();
    assert_eq!(*short.cells[1], 2);
    let back: Window<'static, u8, 2> = unsafe { Window::make(short) };
    assert_eq!(*back.cells[0], 1);
}
