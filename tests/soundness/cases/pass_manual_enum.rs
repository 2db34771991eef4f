// pass: the manual proof over an enum: every variant is rebuilt field by field, positions restart in each variant.
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable, Debug, PartialEq)]
#[velk(prove_covariance_manually)]
pub enum Token<'a> {
    Word(&'a str, u8),
    Bytes { data: &'a [u8], len: usize },
    End,
}

fn main() {
    let t: Token<'static> = Token::Bytes { data: b"ab", len: 2 };
    let short = t.transform_owned();
    let back: Token<'static> = unsafe { Token::make(short) };
    assert_eq!(back, Token::Bytes { data: b"ab", len: 2 });
    assert_eq!(Token::Word("w", 1).transform_owned(), Token::Word("w", 1));
    assert_eq!(Token::End.transform_owned(), Token::End);
}
