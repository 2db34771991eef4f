// fail: the field-by-field proof replaces every lifetime of a field type, a `for<'b>` binder's own included, so the covariant field `&'x for<'b> fn(&'b u8)` is named `&'static for<'static> fn(&'static u8)` (and `for<'a>` at 'a), which is no type: such a declaration is rejected although the test runtime converts the field (`&'static T`). A limit of the proof's naming, kept as it is; the differential counts these apart.
// error: invalid lifetime parameter name: `'static`
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Callback<'x> {
    pub f: &'x for<'b> fn(&'b u8),
}

fn main() {}
