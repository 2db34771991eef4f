//! A derive that calls its C++ function (so that it is linked) and emits
//! nothing.
use proc_macro::TokenStream;

extern "C" {
    fn cold_floor_answer(x: i32) -> i32;
}

#[proc_macro_derive(Floor)]
pub fn derive_floor(_input: TokenStream) -> TokenStream {
    // SAFETY: a plain C function without preconditions.
    let _ = unsafe { cold_floor_answer(1) };
    TokenStream::new()
}
