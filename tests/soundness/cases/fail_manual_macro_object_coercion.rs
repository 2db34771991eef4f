// fail: a field type written by a macro is opaque to the proof, which passes it through; moving it into the rebuilt value is only a coercion, which shortens a boxed trait object's lifetime even inside `Cell` (invariant), so without a check of its own `transform` would hand out the `'static` value's cell at a shorter lifetime and safe code could store a short-lived borrow in it. The proof checks such a field by subtyping.
// error: lifetime may not live long enough
use std::cell::Cell;
use velk::Velkable;
use velk_derive::Velkable;

macro_rules! ty {
    ($t:ty) => {
        $t
    };
}

pub trait Show {
    fn show(&self) -> String;
}
struct Borrowing<'s>(&'s String);
impl Show for Borrowing<'_> {
    fn show(&self) -> String {
        self.0.clone()
    }
}
struct Fixed;
impl Show for Fixed {
    fn show(&self) -> String {
        "fixed".into()
    }
}

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Holder<'x> {
    slot: ty!(Cell<Box<dyn Show + 'x>>),
}

fn main() {
    let h: Holder<'static> = Holder { slot: Cell::new(Box::new(Fixed)) };
    {
        let local = String::from("short-lived");
        h.transform().slot.set(Box::new(Borrowing(&local)));
    }
    // Were it accepted: `local` is gone, and the 'static holder points at it.
    println!("{}", h.slot.replace(Box::new(Fixed)).show());
}
