struct Obj<'a> { b: Box<dyn Fn(&'a u8) -> Option<impl Sized + use<'a, T>> + Send + 'a>, p: *mut &'a (), q: PhantomData<fn(&'a ()) -> !>, r: m!(T, 'a), t: (u8, [i32], _) }
