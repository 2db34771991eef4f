// pass: a field `&'x $t` whose `$t:ty` fragment is a trait object with a `+` (`dyn Named + 'x`): the manual proof names the field type with the fragment in parentheses, `&'static (dyn Named + 'static)`, since rustc reads the fragment's invisible group in derive output as if it were not there, and `&'static dyn Named + 'static` is an ambiguous `+`.
use velk::Velkable;
use velk_derive::Velkable;

pub trait Named {
    fn name(&self) -> &str;
}
pub struct Label(&'static str);
impl Named for Label {
    fn name(&self) -> &str {
        self.0
    }
}
static STATIC_LABEL: Label = Label("static label");

// The field's own conversion, which the test runtime does not provide.
unsafe impl<'a> Velkable<'a> for &'static (dyn Named + 'static) {
    type Output = &'a (dyn Named + 'a);
    fn transform(&'a self) -> &'a Self::Output {
        self
    }
    fn transform_owned(self) -> Self::Output {
        self
    }
    unsafe fn make(this: Self::Output) -> Self {
        core::mem::transmute(this)
    }
    fn transform_mut<F>(&'a mut self, f: F)
    where
        F: 'static + for<'b> FnOnce(&'b mut Self::Output),
    {
        unsafe { f(core::mem::transmute::<&'a mut Self, &'a mut Self::Output>(self)) }
    }
}

macro_rules! declare {
    ($object:ty) => {
        #[derive(Velkable)]
        #[velk(prove_covariance_manually)]
        pub struct Labelled<'x> {
            pub label: &'x $object,
            pub count: u8,
        }
    };
}
declare!(dyn Named + 'x);

fn main() {
    let l: Labelled<'static> = Labelled { label: &STATIC_LABEL, count: 1 };
    let short = l.transform_owned();
    assert_eq!(short.label.name(), "static label");
    let back: Labelled<'static> = unsafe { Labelled::make(short) };
    assert_eq!(back.transform().label.name(), "static label");
    assert_eq!(back.count, 1);
}
