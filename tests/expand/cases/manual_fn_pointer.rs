// Field bounds whose bounded type ends with a fn pointer without a return
// type: that type is put in parentheses (rustc would read `fn(T):` as a
// misspelt return type); no other type, and no `Output = ...` side, is.
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
struct Wrapped<'x, T>(
    &'x fn(T),
    *const for<'b> unsafe extern "C" fn(&'b T),
    fn() -> &'x fn(T),
    fn(T),
);

// Each ends with something else: a return type, a delimiter, a path.
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
enum Kept<'x, T> {
    Returns(&'x fn(T) -> u8, fn() -> fn(T) -> T),
    Closed { p: &'x (fn(T)), a: [fn(T); 2], o: Option<fn(&'x T)> },
    Object(&'x dyn Fn(T)),
}
