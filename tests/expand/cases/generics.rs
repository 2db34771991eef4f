// Where clauses and const parameters are not carried over; bounds are, even
// one that names the declaration's own lifetime.
#[derive(Velkable)]
struct Holder<T: Clone + Send = u8, const N: usize = 4>
where
    T: Copy,
{
    value: [T; N],
}

#[derive(Velkable)]
struct Grid<'x, T, const N: usize>
where
    'x: 'static,
{
    cells: [&'x T; N],
}

#[derive(Velkable)]
struct Bounded<'x, T: 'x + ?Sized>(&'x T);
