// Two lifetime parameters that a macro forwards as `$a:lifetime` and
// `$b:lifetime` (each in an invisible group): they count as written by hand,
// and the error points at the `<` the macro wrote.
// expect: error: derive(Velkable) cannot have multiple lifetime parameters @ 10:21
use velk_derive::Velkable;
macro_rules! two {
    ($(#[$m:meta])* $name:ident, $a:lifetime, $b:lifetime) => {
        #[derive(Velkable)]
        $(#[$m])*
        struct $name<$a, $b> {
            a: &$a u8,
            b: &$b u8,
        }
    };
}
two!(#[allow(dead_code)] #[velk(prove_covariance_manually)] Two, 'x, 'y);
