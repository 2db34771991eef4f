// pass: without a lifetime parameter the type is its own output; every type parameter must be `'static`.
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct Pair<T, U: Clone = u8> {
    t: T,
    u: U,
}

fn main() {
    let p = Pair { t: String::from("a"), u: 3u8 };
    assert_eq!(p.transform(), &p);
    let same: Pair<String> = p.clone().transform_owned();
    assert_eq!(unsafe { Pair::make(same) }, p);
}
