struct Arr<'x> { a: [u8; { let x = if a { 1 } else { match y { Some(z) if z > 2 => z, _ => 0 } }; x as usize }], b: Foo<{ N * 2 }, -1, 'x> }
