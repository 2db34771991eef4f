// pass: field types written by a macro, which the proof passes through: covariant ones (`&'x u8`, a boxed trait object with the lifetime as its bound, `Vec<&'x str>`) are accepted, checked by subtyping, in a struct and an enum, without warnings.
#![deny(warnings)]
use velk::Velkable;
use velk_derive::Velkable;

macro_rules! ty {
    ($t:ty) => {
        $t
    };
}

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Mixed<'x> {
    pub key: &'x str,
    pub byte: ty!(&'x u8),
    pub object: ty!(Box<dyn Fn() -> u8 + 'x>),
    pub words: ty!(Vec<&'x str>),
}

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub enum Choice<'x> {
    Byte(ty!(&'x u8)),
    Words { words: ty!(Vec<&'x str>), count: u8 },
}

static BYTE: u8 = 7;

fn main() {
    let m: Mixed<'static> = Mixed { key: "k", byte: &BYTE, object: Box::new(|| 3), words: vec!["a", "b"] };
    assert_eq!(*m.transform().byte, 7);
    let short = m.transform_owned();
    assert_eq!((short.object)(), 3);
    let back: Mixed<'static> = unsafe { Mixed::make(short) };
    assert_eq!(back.words, ["a", "b"]);
    assert_eq!(back.key, "k");

    for c in [Choice::Byte(&BYTE), Choice::Words { words: vec!["w"], count: 1 }] {
        match c.transform_owned() {
            Choice::Byte(b) => assert_eq!(*b, 7),
            Choice::Words { words, count } => assert_eq!((words.len(), count), (1, 1)),
        }
    }
}
