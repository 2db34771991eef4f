// fail: the invariant `Cell<&'a u8>` written by a macro from `$lt:lifetime` and `$t:ty` fragments: seeing through the compiler's invisible groups must not hide it, the automatic `transform` cannot shorten the lifetime.
// error: lifetime may not live long enough
use std::cell::Cell;
use velk_derive::Velkable;

macro_rules! holder {
    ($v:vis $name:ident<$lt:lifetime>, $t:ty) => {
        #[derive(Velkable)]
        $v struct $name<$lt> {
            pub field: Cell<&$lt $t>,
        }
    };
}
holder!(pub Holder<'a>, u8);

fn main() {}
