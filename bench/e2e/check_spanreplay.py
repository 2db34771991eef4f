#!/usr/bin/env python3
"""Checks that the span-keeping replay derive hands back exactly what ours
does: the recorder must have seen the very input records the compiler hands a
derive (then the recorded core output, origins and span handles included, is
our derive's), and the two crates must expand to the same code.
Usage: check_spanreplay.py WS_DIR RECORDER (gen.py's workspace, bench/e2e/record)."""
import os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rustc_cmd import ENV  # noqa: E402

WS, RECORDER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# The input records as the crate's `flatten` builds them, in the recorder's
# --input form. Written independently of the crate: it checks the recorder's
# model of the compiler, not the crate.
DUMP = r'''
extern crate proc_macro;
use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};
use std::io::Write;

#[proc_macro_derive(Velkable, attributes(velk))]
pub fn velkable(input: TokenStream) -> TokenStream {
    // kind delim joint raw span len text
    let mut rows: Vec<(u8, u8, u8, u8, usize, usize, String)> = Vec::new();
    let (mut name, mut after_keyword) = (None, false);
    let mut stack: Vec<(proc_macro::token_stream::IntoIter, Option<usize>)> = vec![(input.into_iter(), None)];
    while let Some((iter, _)) = stack.last_mut() {
        let Some(tree) = iter.next() else {
            if let (_, Some(at)) = stack.pop().unwrap() {
                rows[at].5 = rows.len() - at - 1;
            }
            continue;
        };
        let top = stack.len() == 1;
        let span = rows.len() + 1;
        match tree {
            TokenTree::Ident(i) => {
                let s = i.to_string();
                if top && name.is_none() {
                    if after_keyword {
                        name = Some(s.clone());
                    }
                    after_keyword = s == "struct" || s == "enum" || s == "union";
                }
                match s.strip_prefix("r#") {
                    Some(bare) => rows.push((0, 0, 0, 1, span, 0, bare.to_string())),
                    None => rows.push((0, 0, 0, 0, span, 0, s)),
                }
            }
            TokenTree::Punct(p) => {
                rows.push((1, 0, (p.spacing() == Spacing::Joint) as u8, 0, span, 0, p.as_char().to_string()))
            }
            TokenTree::Literal(l) => rows.push((2, 0, 0, 0, span, 0, l.to_string())),
            TokenTree::Group(g) => {
                let d = match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                rows.push((3, d, 0, 0, span, 0, String::new()));
                stack.push((g.stream().into_iter(), Some(rows.len() - 1)));
            }
        }
    }
    let mut out = format!("item {}\n", name.expect("a declaration name"));
    for (k, d, j, r, s, l, t) in rows {
        out += &format!("{k} {d} {j} {r} {s} {l} {t}\n");
    }
    let path = std::env::var("VELK_INPUT_DUMP").expect("VELK_INPUT_DUMP");
    let mut f = std::fs::OpenOptions::new().append(true).create(true).open(path).expect("the dump file");
    f.write_all(out.as_bytes()).expect("the dump file");
    TokenStream::new()
}
'''


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def first_difference(a, b, what):
    la, lb = a.splitlines(), b.splitlines()
    for k, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            return f"{what}: line {k + 1} differs:\n  {x}\n  {y}"
    return f"{what}: {len(la)} lines against {len(lb)}"


def check_input():
    ws = f"{WS}/check_input"
    write(f"{ws}/Cargo.toml", '[workspace]\nresolver = "2"\nmembers = ["derive_dump", "user_dump"]\n')
    write(f"{ws}/derive_dump/Cargo.toml", '[package]\nname = "derive_dump"\nversion = "0.0.0"\n'
          'edition = "2021"\n\n[lib]\nproc-macro = true\n')
    write(f"{ws}/derive_dump/src/lib.rs", DUMP)
    write(f"{ws}/user_dump/Cargo.toml", '[package]\nname = "user_dump"\nversion = "0.0.0"\n'
          f'edition = "2021"\n\n[dependencies]\nvelk = {{ path = "{REPO}/tests/velk" }}\n'
          'vd = { path = "../derive_dump", package = "derive_dump" }\n')
    write(f"{ws}/user_dump/src/lib.rs", open(f"{WS}/decls.rs").read())
    dump = f"{ws}/input.txt"
    if os.path.exists(dump):
        os.remove(dump)
    subprocess.run(["cargo", "check", "--offline", "-q", "-p", "user_dump"], cwd=ws,
                   env=dict(ENV, VELK_INPUT_DUMP=dump), check=True)
    compiler = open(dump).read()
    recorded = subprocess.run([RECORDER, f"{WS}/decls.rs", "--input"], capture_output=True, text=True,
                              check=True).stdout
    if compiler != recorded:
        sys.exit("check_spanreplay.py: the recorder's input is not the compiler's; " +
                 first_difference(compiler, recorded, "compiler vs recorder"))
    return sum(line.startswith("item ") for line in compiler.splitlines())


def expanded(crate):
    r = subprocess.run(["cargo", "rustc", "--offline", "-q", "-p", crate, "--", "-Zunpretty=expanded"],
                       cwd=WS, env=ENV, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"check_spanreplay.py: expanding {crate} failed:\n" + r.stderr[-3000:])
    return r.stdout


items = check_input()
ours, floor = expanded("user_ours"), expanded("user_spanreplay")
if ours != floor:
    sys.exit("check_spanreplay.py: the span-keeping replay does not expand as ours; " +
             first_difference(ours, floor, "user_ours vs user_spanreplay"))
print(f"check_spanreplay.py: the compiler's input records of {items} declarations are the recorder's, "
      f"and user_spanreplay expands as user_ours ({len(ours)} bytes)")
