// fail: `&'a mut &'a str` written by two layers of macros, the attribute forwarded as `$m:meta` and the type as `$t:ty` holding a `$lt:lifetime`: the field-by-field proof converts the field through its own implementation, which no such type has.
// error: is not satisfied
use velk_derive::Velkable;

macro_rules! outer {
    ($m:meta, $lt:lifetime) => {
        inner!(#[$m] Holder<$lt>, &$lt mut &$lt str);
    };
}
macro_rules! inner {
    (#[$m:meta] $name:ident<$lt:lifetime>, $t:ty) => {
        #[derive(Velkable)]
        #[$m]
        pub struct $name<$lt> {
            pub field: $t,
        }
    };
}
outer!(velk(prove_covariance_manually), 'a);

fn main() {}
