#!/usr/bin/env python3
"""Tests of gen.py's reading of the crate's source, which the span-keeping
replay derive is made from. Run: python3 bench/e2e/test_gen.py"""
import os, sys, tempfile, unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402


class RustItems(unittest.TestCase):
    def test_items(self):
        # (source, expected [(kind, name, text)]); brackets in literals,
        # comments and lifetimes must not end or open an item.
        cases = [
            ('fn a() { let s = "}"; let c = \'}\'; let r = r#"}"#; /* } /* } */ */ // }\n}\nfn b() {}',
             [("fn", "a", 'fn a() { let s = "}"; let c = \'}\'; let r = r#"}"#; /* } /* } */ */ // }\n}'),
              ("fn", "b", "fn b() {}")]),
            ("fn l<'a>(x: &'a str) -> char { '{' }\nconst C: char = '\\'';",
             [("fn", "l", "fn l<'a>(x: &'a str) -> char { '{' }"), ("const", "C", "const C: char = '\\'';")]),
            ('fn q() { let b = b"}"; let c = b\'{\'; let u = \'\\u{7d}\'; }',
             [("fn", "q", 'fn q() { let b = b"}"; let c = b\'{\'; let u = \'\\u{7d}\'; }')]),
            ("use a::{b, c};\nconst X: u32 = { 1 };\nstatic Y: [u8; 2] = [1, 2];",
             [("use", "a", "use a::{b, c};"), ("const", "X", "const X: u32 = { 1 };"),
              ("static", "Y", "static Y: [u8; 2] = [1, 2];")]),
            ("/// doc\n#[repr(C)]\n#[derive(Clone)]\nstruct R { a: u8 }\nstruct O(Output);",
             [("struct", "R", "#[repr(C)]\n#[derive(Clone)]\nstruct R { a: u8 }"), ("struct", "O", "struct O(Output);")]),
            ("#![allow(x)]\n//! crate doc\npub(crate) fn v() {}\nconst fn k() -> u8 { 0 }",
             [("fn", "v", "pub(crate) fn v() {}"), ("fn", "k", "const fn k() -> u8 { 0 }")]),
            ('impl Flat { fn span(&self) {} }\nimpl Drop for X { fn drop(&mut self) {} }\nextern "C" { fn f(); }',
             [("impl", "Flat", "impl Flat { fn span(&self) {} }"),
              ("impl", "Drop for X", "impl Drop for X { fn drop(&mut self) {} }"),
              ("extern", '"C"', 'extern "C" { fn f(); }')]),
        ]
        for src, want in cases:
            with self.subTest(src=src):
                got = [(it["kind"], it["name"], it["text"]) for it in gen.rust_items(src)]
                self.assertEqual(got, want)

    def test_body(self):
        impl = gen.rust_items("impl Flat {\n    fn span(&self) -> u32 { 1 }\n    fn other() {}\n}")[0]
        self.assertEqual([(it["kind"], it["name"]) for it in gen.rust_items(impl["body"])],
                         [("fn", "span"), ("fn", "other")])

    def test_malformed_fails(self):
        for src in ["fn a() { /* never closed }", "fn a() { {", 'fn a() { r#"x }', "struct S { a: u8"]:
            with self.subTest(src=src), self.assertRaises(SystemExit):
                gen.rust_items(src)


CRATE = """
use proc_macro::{Span, TokenStream, TokenTree};
#[repr(C)]
struct Record { kind: u8 }
struct Output { n: usize }
struct OwnedOutput(Output);
struct Flat { records: Vec<Record>, trees: Vec<TokenTree> }
impl Flat {
    fn span(&self, handle: u32) -> Span { self.trees[handle as usize - 1].span() }
}
const IDENT: u8 = 0;
const LIMIT: usize = 8;
fn helper(r: &Record) -> bool { r.kind == IDENT }
fn unused() {}
fn flatten(input: TokenStream) -> Flat { todo!() }
fn delimiter(code: u8) -> u8 { code }
fn build(out: &OwnedOutput, flat: &Flat) -> TokenStream { helper(&out.records()[0]); "helper unused"; todo!() }
"""


class FromCrate(unittest.TestCase):
    def take(self, src):
        with tempfile.NamedTemporaryFile("w", suffix=".rs") as f:
            f.write(src)
            f.flush()
            return gen.from_crate(f.name)

    def test_takes_what_build_needs(self):
        code, span = self.take(CRATE)
        names = {(it["kind"], it["name"]) for it in gen.rust_items(code)}
        self.assertEqual(names, {("use", "proc_macro"), ("struct", "Record"), ("const", "IDENT"),
                                 ("const", "LIMIT"), ("fn", "helper"), ("fn", "delimiter"), ("fn", "build")})
        self.assertEqual(span, "fn span(&self, handle: u32) -> Span { self.trees[handle as usize - 1].span() }")

    def test_missing_or_doubled_item_fails(self):
        for src in [CRATE.replace("fn build(", "fn built("), CRATE.replace("struct Record", "struct Rec"),
                    CRATE.replace("fn span(", "fn spans("), CRATE + "fn delimiter() {}\n"]:
            with self.subTest(src=src), self.assertRaises(SystemExit):
                self.take(src)

    def test_product_crate(self):
        # The crate as it stands: the derive is made from it on every run.
        repo = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
        code, span = gen.from_crate(f"{repo}/crates/velk_derive/src/lib.rs")
        kinds = {(it["kind"], it["name"]) for it in gen.rust_items(code)}
        for item in [("struct", "Record"), ("fn", "build"), ("fn", "delimiter"), ("const", "TEXT")]:
            self.assertIn(item, kinds)
        self.assertFalse(kinds & {("fn", "flatten"), ("struct", "Flat"), ("struct", "OwnedOutput")})
        self.assertTrue(span.startswith("fn span("))


if __name__ == "__main__":
    unittest.main()
