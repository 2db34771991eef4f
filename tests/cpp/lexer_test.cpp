/*
 * Runs `lex` over small sources and compares the tokens, their positions or the error with what is
 * written in tables. A `LexResult` holds a flat token stream, the map from spans to lines and
 * columns, and an optional error; on an error the tokens read before it are kept. Sources that
 * must lex go through `lex_ok`, which checks the structure of the stream before `describe` turns
 * it into one line of text, while `positions` renders the spans instead. The last test skips the
 * lexer and asks the Unicode tables directly.
 */
#include "text/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/debug.h"
#include "text/unicode_xid.h"
#include "tokens/token.h"

namespace velk::syntax {
namespace {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenKind;

// Structural invariants every result must keep, error or not: origins are
// the tokens' own indices, spans index the map, groups fit in the buffer.
void expect_well_formed(const LexResult& r) {
  const auto& ts = r.stream.tokens;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    // A failed ASSERT_ leaves only this function; the calling test goes on with the same result.
    ASSERT_EQ(ts[i].origin, i) << "token " << i;
    ASSERT_LT(ts[i].span, r.map.positions.size()) << "token " << i;
    ASSERT_NE(ts[i].span, tokens::kCallSite) << "token " << i;
    if (ts[i].kind == TokenKind::Group) {
      // `len` counts the tokens inside the group at every depth, but not the group token itself,
      // so `i + 1 + len` is the index just behind it. In `f(a, [b; 2])` the parenthesis is token 1
      // with `len` 6 and ends at 8.
      ASSERT_LE(i + 1 + ts[i].len, ts.size()) << "group " << i;
    }
  }
  // Nested groups end no later than their parent.
  std::vector<std::size_t> ends;
  // `ends` is a stack of the groups open at `i`, innermost last. Several can end at one index, as
  // in `))`, so they are popped in a loop, and before token `i` is looked at, since that token is
  // already outside them.
  for (std::size_t i = 0; i < ts.size(); ++i) {
    while (!ends.empty() && ends.back() == i) ends.pop_back();
    if (ts[i].kind == TokenKind::Group) {
      std::size_t end = i + 1 + ts[i].len;
      if (!ends.empty()) {
        ASSERT_LE(end, ends.back()) << "group " << i;
      }
      ends.push_back(end);
    }
  }
}

// One word per token: `x` / `r#x` identifiers, `+` alone and `+~` joint
// punctuation, `<lit>` literals, groups with their delimiters.
std::string describe(const LexResult& r) {
  std::string out;
  std::vector<std::pair<std::size_t, char>> ends;
  const auto& ts = r.stream.tokens;
  auto word = [&](const std::string& w) {
    if (!out.empty()) out += ' ';
    out += w;
  };
  // Runs one step past the last token, so that groups reaching to the end of the buffer still get
  // their closing word; the `break` below comes before that index is read. Closing delimiters have
  // no token of their own and are rebuilt from `ends`.
  for (std::size_t i = 0; i <= ts.size(); ++i) {
    while (!ends.empty() && ends.back().first == i) {
      word(std::string(1, ends.back().second));
      ends.pop_back();
    }
    if (i == ts.size()) break;
    const Token& t = ts[i];
    switch (t.kind) {
      case TokenKind::Ident:
        word((t.raw ? "r#" : "") + std::string(t.text));
        break;
      case TokenKind::Punct:
        word(std::string(t.text) + (t.spacing == Spacing::Joint ? "~" : ""));
        break;
      case TokenKind::Literal:
        word("<" + std::string(t.text) + ">");
        break;
      case TokenKind::Group: {
        char open = t.delimiter == Delimiter::Parenthesis ? '('
                    : t.delimiter == Delimiter::Bracket   ? '['
                                                          : '{';
        char close = open == '(' ? ')' : open == '[' ? ']' : '}';
        word(std::string(1, open));
        ends.emplace_back(i + 1 + t.len, close);
        break;
      }
    }
  }
  return out;
}

// `text@line:col` per token (groups as their opening delimiter).
std::string positions(const LexResult& r) {
  std::string out;
  // Closing delimiters do not show up, since a group is one token spanned at its opening. Raw
  // identifiers lose their `r#` here, because `text` does not include it.
  for (const Token& t : r.stream.tokens) {
    SourcePos p = r.map.at(t.span);
    std::string text = t.kind == TokenKind::Group
                           ? std::string(t.delimiter == Delimiter::Parenthesis ? "("
                                         : t.delimiter == Delimiter::Bracket   ? "["
                                                                               : "{")
                           : std::string(t.text);
    if (!out.empty()) out += ' ';
    out += text + "@" + std::to_string(p.line) + ":" + std::to_string(p.column);
  }
  return out;
}

std::string lex_ok(std::string_view src) {
  LexResult r = lex(src);
  expect_well_formed(r);
  // The message after `<<` is evaluated only if the check fails, so `r.error` is not dereferenced
  // while it is empty.
  EXPECT_FALSE(r.error.has_value()) << src << ": " << r.error->message;
  return describe(r);
}

struct Case {
  const char* src;
  const char* want;
};

TEST(Lexer, TokensAndSpacing) {
  const Case cases[] = {
      {"", ""},
      {"  \t\n\r\n ", ""},
      {"fn main() {}", "fn main ( ) { }"},
      {"a.b::c", "a . b :~ : c"},
      // Joint only when a punct character follows directly.
      {"a += b + = c", "a +~ = b + = c"},
      {"x <<= 1 >>= 2", "x <~ <~ = <1> >~ >~ = <2>"},
      {"-> => ..= ... :: #! $x", "-~ > =~ > .~ .~ = .~ .~ . :~ : #~ ! $ x"},
      // A comment is not a punct: the one before it is Alone.
      {"+//c\n= +/*c*/= +/=", "+ = + = +~ /~ ="},
      // The apostrophe of a lifetime is not an operator to the tokenizer.
      {"&'a T", "& '~ a T"},
      {"&&x", "&~ & x"},
      {"#[derive(Debug)]", "# [ derive ( Debug ) ]"},
      {"x?.y", "x ?~ . y"},
      {"_ = 3; __x", "_ = <3> ; __x"},
      {"a/b", "a / b"},
      {"$crate::x", "$ crate :~ : x"},
      {"(a [b {c}])", "( a [ b { c } ] )"},
      {"/* a /* nested */ b */ x", "x"},
      {"//// plain\n/*** plain */ /**/ x", "x"},
      {"'outer: loop { break 'outer; }", "'~ outer : loop { break '~ outer ; }"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_ok(c.src), c.want) << c.src;
}

TEST(Lexer, DebugStringOfNestedGroups) {
  LexResult r = lex("f(a, [b; 2]) { x += 1 }");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(tokens::to_debug_string(r.stream.cursor()), "f ( a , [ b ; 2 ] ) { x += 1 }");
  // Closing delimiters are not counted: `f`, the parenthesis with its 6 tokens, and the brace with
  // its 4 make 1 + 7 + 5 = 13.
  ASSERT_EQ(r.stream.size(), 13u);
  EXPECT_EQ(r.stream.tokens[1].len, 6u);  // ( a , [ b ; 2 ] )
  EXPECT_EQ(r.stream.tokens[4].len, 3u);  // [ b ; 2 ]
  EXPECT_EQ(r.stream.tokens[8].len, 4u);  // { x += 1 }
}

TEST(Lexer, Literals) {
  // Each form must come back as a single token with its source spelling: prefix, quotes, escapes
  // and suffix unchanged. The suffix is not checked against the number, so `1E5i32` is one literal
  // too.
  const char* forms[] = {
      // integers
      "0",
      "123",
      "1_000",
      "0xFF",
      "0x_1f",
      "0o777",
      "0b1010_1010",
      "1u8",
      "0xFFusize",
      "1_000i128",
      "0_u8",
      "09",
      "1E5i32",
      // floats
      "1.0",
      "1e10",
      "1.5E-3f64",
      "1.0e+5_f32",
      "2.",
      "1_2.3_4e5_6",
      "3f32",
      // chars and bytes
      "'a'",
      "'\\n'",
      "'\\''",
      "'\\\\'",
      "'\\u{1F600}'",
      "'\\x7f'",
      "'\xC3\xA9'",
      "'_'",
      "b'x'",
      "b'\\xff'",
      "b'\\''",
      "'a'suffix",
      // strings
      "\"\"",
      "\"a \\\" \\\\ \\n \\t \\0 \\x41 \\u{10_FFFF}\"",
      "\"multi\nline\"",
      "\"cont\\\n   inued\"",
      "\"\xC3\xBCn\xC3\xAF\"",
      "\"x\"suffix",
      "b\"bytes\\x00\\xff\"",
      "c\"cstr \\u{1F600}\"",
      // raw strings
      "r\"a\\\"",
      "r\"\"",
      "r#\"x \"quoted\" y\"#",
      "r###\"a\"##b\"###",
      "br#\"a\"#",
      "br##\"a\"#b\"##",
      "cr\"x\"",
      "cr#\"c raw\"#",
      "r#\"x\"#suf",
  };
  for (const char* f : forms) {
    EXPECT_EQ(lex_ok(f), "<" + std::string(f) + ">") << f;
  }
}

TEST(Lexer, NumbersNextToPunctuation) {
  // Whether a dot belongs to the number depends on what follows it. Before a name or a second dot
  // it is punctuation (`1.foo`, `1..2`), before a digit or `)` it is part of the literal. The
  // lexer does not know about field access, so `x.0.1` has the float `0.1`. A minus sign is always
  // a token of its own.
  const Case cases[] = {
      {"1.foo", "<1> . foo"},
      {"1..2", "<1> .~ . <2>"},
      {"1..=2", "<1> .~ .~ = <2>"},
      {"1.e5", "<1> . e5"},
      {"0.0.0", "<0.0> . <0>"},
      {"x.0.1", "x . <0.1>"},
      {"2.0f32.max()", "<2.0f32> . max ( )"},
      {"-1", "- <1>"},
      {"- 1.5", "- <1.5>"},
      {"(1.)", "( <1.> )"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_ok(c.src), c.want) << c.src;
}

TEST(Lexer, LifetimesAndChars) {
  // A quote right after the one character makes a literal, otherwise the apostrophe starts a
  // lifetime: in `'a,'b` the next quote is too far away, so there are two lifetimes.
  const Case cases[] = {
      {"'a", "'~ a"},
      {"'static", "'~ static"},
      {"'_", "'~ _"},
      {"'a'", "<'a'>"},
      {"'_'", "<'_'>"},
      {"'a,'b", "'~ a , '~ b"},
      {"<'a, T: 'a>", "< '~ a , T : '~ a >"},
      {"'r#a", "'~ r#a"},
      {"'r#static", "'~ r#static"},
      {"'\xC3\xA9l\xC3\xA9", "'~ \xC3\xA9l\xC3\xA9"},
      {"'\xC3\xA9'", "<'\xC3\xA9'>"},
      {"'\\u{41}' 'x", "<'\\u{41}'> '~ x"},
      {"b'a' 'b", "<b'a'> '~ b"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_ok(c.src), c.want) << c.src;

  // Both tokens of a lifetime are spanned at its apostrophe.
  LexResult r = lex("x 'a");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(positions(r), "x@1:1 '@1:3 a@1:3");
}

TEST(Lexer, RawIdentifiers) {
  LexResult r = lex("r#type r#fn r#foo r r#");
  ASSERT_TRUE(r.error);  // `r#` followed by nothing is a bad raw string
  // The tokens before the error stay in the stream; the reads by index below rely on this.
  ASSERT_GE(r.stream.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.stream.tokens[i].kind, TokenKind::Ident);
    EXPECT_TRUE(r.stream.tokens[i].raw);
  }
  EXPECT_EQ(r.stream.tokens[0].text, "type");
  EXPECT_FALSE(r.stream.tokens[0].is_ident("type"));  // raw never matches a keyword test
  EXPECT_EQ(r.stream.tokens[3].text, "r");
  EXPECT_FALSE(r.stream.tokens[3].raw);
  // Exactly four entries, so the failed `r#` left no token behind. A raw identifier is spanned at
  // its `r`, not at its name.
  EXPECT_EQ(positions(r), "type@1:1 fn@1:8 foo@1:13 r@1:19");
  EXPECT_EQ(lex_ok("r#\xC3\xA9t\xC3\xA9"), "r#\xC3\xA9t\xC3\xA9");
}

TEST(Lexer, UnicodeIdentifiers) {
  // Texts come back byte for byte: `e` with a combining accent is not composed into one character.
  const Case cases[] = {
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                          // été
      {"\xE5\x90\x8D\xE5\x89\x8D = 1", "\xE5\x90\x8D\xE5\x89\x8D = <1>"},  // 名前
      {"\xF0\x9D\x94\xB8", "\xF0\x9D\x94\xB8"},                            // 𝔸 (4 bytes)
      {"e\xCC\x81", "e\xCC\x81"},    // e + combining acute: not NFC, still fine
      {"_\xD9\xA0", "_\xD9\xA0"},    // `_` then an Arabic-Indic digit
      {"x\xC2\xB7y", "x\xC2\xB7y"},  // middle dot continues
  };
  for (const Case& c : cases) EXPECT_EQ(lex_ok(c.src), c.want) << c.src;
}

TEST(Lexer, SpansCountCodePoints) {
  // Columns count code points: é is 2 bytes, 名 3, 𝔸 4; the BOM is not counted.
  LexResult r =
      lex("\xEF\xBB\xBF\xC3\xA9 + \xE5\x90\x8D\n  \xF0\x9D\x94\xB8(x)\n\t'a' \"\xC3\xBC\" y");
  expect_well_formed(r);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(positions(r),
            "\xC3\xA9@1:1 +@1:3 \xE5\x90\x8D@1:5 \xF0\x9D\x94\xB8@2:3 (@2:4 x@2:5 'a'@3:2 "
            "\"\xC3\xBC\"@3:6 y@3:10");
  // A token after a multi-line token and comment.
  LexResult m = lex("\"a\nbc\" /* x\n\xC3\xA9 */ z");
  ASSERT_FALSE(m.error);
  EXPECT_EQ(positions(m), "\"a\nbc\"@1:1 z@3:6");
}

TEST(Lexer, DocComments) {
  LexResult r = lex("x\n  /// hi \"there\" \\ \t 'q' \xC3\xA9\ny");
  expect_well_formed(r);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(describe(r), "x # [ doc = <\" hi \\\"there\\\" \\\\ \\t \\'q\\' \xC3\xA9\"> ] y");
  // All five tokens of the comment carry its span: the comment's start.
  for (std::size_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(r.stream.tokens[i].span, r.stream.tokens[1].span) << i;
  }
  SourcePos doc = r.map.at(r.stream.tokens[1].span);
  EXPECT_EQ(doc.line, 2u);
  EXPECT_EQ(doc.column, 3u);
  EXPECT_EQ(r.stream.tokens[5].kind, TokenKind::Literal);
  EXPECT_EQ(r.map.at(r.stream.tokens[6].span).line, 3u);
  // Token 2 is the bracket group, holding `doc`, `=` and the literal; `y` is therefore token 6.
  EXPECT_EQ(r.stream.tokens[2].len, 3u);

  // An inner doc comment gets a `!` after the `#`, and that `#` is alone, unlike the joint one of
  // a written `#![...]`. A CRLF ends a line comment without leaving its CR in the text, and inside
  // a block comment it becomes a plain newline.
  const Case cases[] = {
      {"//! inner", "# ! [ doc = <\" inner\"> ]"},
      {"/** block */", "# [ doc = <\" block \"> ]"},
      {"/*! in\nner */", "# ! [ doc = <\" in\\nner \"> ]"},
      {"/** a /* nested */ b */", "# [ doc = <\" a /* nested */ b \"> ]"},
      {"///", "# [ doc = <\"\"> ]"},
      {"/*!*/", "# ! [ doc = <\"\"> ]"},
      {"///crlf\r\nx", "# [ doc = <\"crlf\"> ] x"},
      {"/**a\r\nb*/", "# [ doc = <\"a\\nb\"> ]"},
      // escape_debug: controls and invisible characters escaped, combining
      // marks too, printable non-ASCII kept.
      {"///\xCC\x81x\xCC\x81\x07\xC2\xA0\xE2\x80\x8B\xC3\xBC",
       "# [ doc = <\"\\u{301}x\\u{301}\\u{7}\\u{a0}\\u{200b}\xC3\xBC\"> ]"},
      {"///\x01\x7f", "# [ doc = <\"\\u{1}\\u{7f}\"> ]"},
      {"+/// d", "+ # [ doc = <\" d\"> ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_ok(c.src), c.want) << c.src;
}

TEST(Lexer, BomAndShebang) {
  // The first source is split in two because a hex escape takes every hex digit that follows: in
  // `\xBFfn` the `f` would become part of the number. A `#!` counts as a shebang only at the very
  // start, behind an optional BOM, and then its whole line is dropped, though line numbers still
  // include it.
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "fn",
       "fn"},
      {"#!/usr/bin/env run-cargo-script\nfn x", "fn x"},
      {"\xEF\xBB\xBF#!shebang\nx", "x"},
      {"#!", ""},
      // An inner attribute is not a shebang, even across plain comments.
      {"#![allow(x)]", "#~ ! [ allow ( x ) ]"},
      {"#! /* c */ // d\n [x]", "#~ ! [ x ]"},
      // ... but a doc comment before the `[` makes it one.
      {"#! /// d\n[x]", "[ x ]"},
      {"x #!y", "x #~ ! y"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_ok(c.src), c.want) << c.src;
  LexResult r = lex("#!/bin/sh\n  z");
  EXPECT_EQ(positions(r), "z@2:3");
}

struct ErrorCase {
  const char* src;
  const char* message;
  std::uint32_t line;
  std::uint32_t column;
};

TEST(Lexer, Errors) {
  // The position is the place to look at, not where lexing stopped. An unterminated token is
  // reported at its start, a bad escape at its backslash, a wrong digit at the digit, an unclosed
  // delimiter at its opening. A mismatched one is reported at the closing delimiter, with the
  // opening's position in the message. Columns count code points here too, so the euro sign behind
  // a 2-byte letter and a space is at column 3.
  const ErrorCase cases[] = {
      {"a /* x /* y */", "unterminated block comment", 1, 3},
      {"\n /** x", "unterminated block doc-comment", 2, 2},
      {"x \"abc", "unterminated double quote string", 1, 3},
      {"b\"abc", "unterminated double quote byte string", 1, 1},
      {"c\"abc", "unterminated C string", 1, 1},
      {"  r#\"abc\"", "unterminated raw string", 1, 3},
      {"r##\"abc\"#", "unterminated raw string", 1, 1},
      {"r##x", "found invalid character; only `#` is allowed in raw string delimitation: x", 1, 4},
      {"'\\'", "unterminated character literal", 1, 1},
      {"b'x", "unterminated byte constant", 1, 1},
      {"a)", "unexpected closing delimiter `)`", 1, 2},
      {"{\n  x\n}\n}", "unexpected closing delimiter `}`", 4, 1},
      {"(]", "mismatched closing delimiter `]` (unclosed `(` at 1:1)", 1, 2},
      {"fn f() {\n  (\n}", "mismatched closing delimiter `}` (unclosed `(` at 2:3)", 3, 1},
      {"x {\n [ ]", "unclosed delimiter `{`", 1, 3},
      {"\xC3\xA9 \xE2\x82\xAC", "unknown start of token: \\u{20ac}", 1, 3},
      {"`", "unknown start of token: `", 1, 1},
      {"a\\b", "unknown start of token: \\", 1, 2},
      {"\xCC\x81x", "unknown start of token: \\u{301}", 1, 1},
      {"\xF0\x9F\x98\x80", "unknown start of token: \\u{1f600}", 1, 1},
      {"r#_", "`_` cannot be a raw identifier", 1, 1},
      {"r#crate", "`crate` cannot be a raw identifier", 1, 1},
      {"r#self", "`self` cannot be a raw identifier", 1, 1},
      {"r#super", "`super` cannot be a raw identifier", 1, 1},
      {"r#Self", "`Self` cannot be a raw identifier", 1, 1},
      {"'r#_", "`_` cannot be a raw lifetime", 1, 1},
      {"'0", "lifetimes cannot start with a number", 1, 1},
      {"'ab'", "character literal may only contain one codepoint", 1, 1},
      {"''", "empty character literal", 1, 1},
      {"'''", "character constant must be escaped: `'`", 1, 2},
      {"b'\xC3\xA9'", "non-ASCII character in byte literal", 1, 3},
      {"b\"a\xC3\xA9\"", "non-ASCII character in byte string literal", 1, 4},
      {"br\"\xC3\xA9\"", "non-ASCII character in raw byte string literal", 1, 4},
      {"\"a\\q\"", "unknown character escape: `q`", 1, 4},
      {"'\\x80'", "out of range hex escape", 1, 2},
      {"\"\\x4\"", "numeric character escape is too short", 1, 2},
      {"\"\\u{D800}\"", "invalid unicode character escape", 1, 2},
      {"\"\\u{110000}\"", "invalid unicode character escape", 1, 2},
      {"\"\\u{0000041}\"", "overlong unicode escape", 1, 2},
      {"'\\u{}'", "empty unicode escape", 1, 2},
      {"\"\\u41\"", "incorrect unicode escape sequence", 1, 2},
      {"b\"\\u{41}\"", "unicode escape in byte string", 1, 3},
      {"c\"a\\0\"", "null characters in C string literals are not supported", 1, 4},
      {"c\"\\u{0}\"", "null characters in C string literals are not supported", 1, 3},
      {"\"a\rb\"", "bare CR not allowed in string, use \\r instead", 1, 3},
      {"///a\rb", "bare CR not allowed in doc-comment", 1, 5},
      {"0b12", "invalid digit for a base 2 literal", 1, 4},
      {"0o8", "invalid digit for a base 8 literal", 1, 3},
      {"0x", "no valid digits found for number", 1, 1},
      {"0b_", "no valid digits found for number", 1, 1},
      {"1e", "expected at least one digit in exponent", 1, 1},
      {"1.0e+", "expected at least one digit in exponent", 1, 1},
      {"0x1.5", "hexadecimal float literal is not supported", 1, 1},
      {"0o7.0", "octal float literal is not supported", 1, 1},
      {"0b1e5", "binary float literal is not supported", 1, 1},
      {"\"s\"_", "underscore literal suffix is not allowed", 1, 4},
      {"foo\"x\"", "prefix `foo` is unknown", 1, 1},
      {"k#x", "prefix `k` is unknown", 1, 1},
      {"x\xFF", "invalid UTF-8 in source", 1, 2},
      {"\xC3", "invalid UTF-8 in source", 1, 1},                      // truncated
      {"a\n\xC0\xAF", "invalid UTF-8 in source", 2, 1},               // overlong `/`
      {"\xED\xA0\x80", "invalid UTF-8 in source", 1, 1},              // surrogate
      {"\xC3\xA9\xF4\x90\x80\x80", "invalid UTF-8 in source", 1, 2},  // past U+10FFFF
  };
  for (const ErrorCase& c : cases) {
    LexResult r = lex(c.src);
    expect_well_formed(r);
    // Ends the whole test at the first source that lexes without error, since the lines below
    // dereference `r.error`.
    ASSERT_TRUE(r.error.has_value()) << c.src;
    EXPECT_EQ(r.error->message, c.message) << c.src;
    EXPECT_EQ(r.error->pos.line, c.line) << c.src;
    EXPECT_EQ(r.error->pos.column, c.column) << c.src;
  }
}

TEST(Lexer, TooManyRawStringHashes) {
  std::string src = "r" + std::string(256, '#') + "\"x\"" + std::string(256, '#');
  LexResult r = lex(src);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message,
            "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
  // One less than above: 255 is the last count accepted.
  std::string ok = "r" + std::string(255, '#') + "\"x\"" + std::string(255, '#');
  EXPECT_EQ(lex_ok(ok), "<" + ok + ">");
}

TEST(Lexer, ErrorKeepsOpenGroupsClosed) {
  LexResult r = lex("a (b [c \"unterminated");
  expect_well_formed(r);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message, "unterminated double quote string");
  // Both open groups end where the input broke off, with their lengths set, and the unterminated
  // string gives no token.
  EXPECT_EQ(tokens::to_debug_string(r.stream.cursor()), "a ( b [ c ] )");
}

TEST(Lexer, DeepNesting) {
  // Deep enough that one stack frame per level could exhaust the call stack, in the lexer as well
  // as in `to_debug_string`.
  constexpr std::size_t kDepth = 100000;
  std::string src(kDepth, '(');
  src += "x";
  src.append(kDepth, ')');
  LexResult r = lex(src);
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.stream.size(), kDepth + 1);
  // The outermost group contains the other `kDepth - 1` groups and `x`; the innermost has `x`
  // alone.
  EXPECT_EQ(r.stream.tokens[0].len, kDepth);
  EXPECT_EQ(r.stream.tokens[kDepth - 1].len, 1u);
  EXPECT_EQ(r.stream.tokens[kDepth].text, "x");
  EXPECT_EQ(r.map.at(r.stream.tokens[kDepth].span).column, kDepth + 1);
  // Each level prints a delimiter and a space on either side, 4 characters, and `x` adds the last
  // one.
  EXPECT_EQ(tokens::to_debug_string(r.stream.cursor()).size(), 4 * kDepth + 1);

  // The source is a temporary that is gone after this statement, so the checks on `open` must not
  // read a token's text; lengths, spans and the error are enough.
  LexResult open = lex(std::string(kDepth, '['));
  expect_well_formed(open);
  ASSERT_TRUE(open.error);
  EXPECT_EQ(open.error->message, "unclosed delimiter `[`");
  EXPECT_EQ(open.error->pos.column, kDepth);  // the innermost one
  // One less than in the closed case, as there is no `x` inside.
  EXPECT_EQ(open.stream.tokens[0].len, kDepth - 1);
}

TEST(UnicodeTables, XidProperties) {
  struct Prop {
    char32_t c;
    bool start;
    bool cont;
  };
  // `_` may continue an identifier but not start one by these properties, although the lexer
  // accepts `_` and `__x`; it has to allow the underscore itself.
  const Prop props[] = {
      {U'a', true, true},        {U'Z', true, true},          {U'_', false, true},
      {U'0', false, true},       {U'$', false, false},        {U' ', false, false},
      {U'\u00E9', true, true},   {U'\u00B7', false, true},    {U'\u0301', false, true},
      {U'\u2118', true, true},  // Other_ID_Start
      {U'\u540D', true, true},   {U'\U0001D538', true, true}, {U'\U0001F600', false, false},
      {U'\u20AC', false, false}, {U'\u0660', false, true},    {U'\U000E0100', false, true},
  };
  for (const Prop& p : props) {
    // Cast to an integer so that a failure prints the code point in hex.
    EXPECT_EQ(is_xid_start(p.c), p.start) << std::hex << static_cast<unsigned>(p.c);
    EXPECT_EQ(is_xid_continue(p.c), p.cont) << std::hex << static_cast<unsigned>(p.c);
  }
  EXPECT_TRUE(is_printable(U' '));
  EXPECT_FALSE(is_printable(U'\u00A0'));
  EXPECT_FALSE(is_printable(U'\u200B'));
  EXPECT_FALSE(is_printable(U'\uE000'));
  EXPECT_TRUE(is_printable(U'\u540D'));
  EXPECT_TRUE(is_grapheme_extend(U'\u0301'));
  EXPECT_FALSE(is_grapheme_extend(U'a'));
}

}  // namespace
}  // namespace velk::syntax
