r#"raw" b"\x00" 1e10 0x_ff '\u{10FFFF}' /* /* nested */ */ //! inner
