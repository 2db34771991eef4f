#!/usr/bin/env python3
"""Generates the end-to-end workspace: 2,000 mixed declarations and the
derive variants (ours, no-op, walk, replay, spanreplay) plus a crate with the
expansion pasted in as source.
Usage: gen.py REPO OUT_DIR [--expansions FILE] [--recorded DIR]
(FILE: velk-expand's output for decls.rs; DIR: bench/e2e/record's.)"""
import os, random, re, shutil, sys

N = 2000


def option(name):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else None


if __name__ == "__main__":
    REPO, OUT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    EXPANSIONS = option("--expansions")
    RECORDED = option("--recorded")
rng = random.Random(7)

# Field types by outcome; the manual ones have impls in the test runtime.
PLAIN = ["u8", "u32", "u64", "i64", "f64", "bool", "char", "String", "usize",
         "Vec<u32>", "Option<String>", "Box<str>", "Vec<String>", "Option<u64>", "[u8; 16]",
         "(u32, bool)"]
COVARIANT = ["&'x str", "&'x [u8]", "Option<&'x str>", "Vec<&'x str>", "(u32, &'x str)",
             "&'x u64", "Cow<'x, str>", "Box<&'x str>", "[&'x str; 2]"]
MANUAL = ["&'x str", "&'x [u32]", "&'x u64", "Cow<'x, str>", "Cow<'x, [T]>", "&'x [T]"]
MANUAL_PLAIN = ["u32", "u64", "String", "bool", "Vec<u64>", "Option<String>", "Box<str>", "Vec<T>"]


def fields(kind, n, generic):
    out = []
    for i in range(n):
        if kind == "identity":
            t = rng.choice(PLAIN + (["T", "Vec<T>", "Option<T>"] if generic else []))
        elif kind == "covariant":
            t = rng.choice(COVARIANT) if i % 2 == 0 else rng.choice(PLAIN)
        else:
            pool = MANUAL if i % 2 == 0 else MANUAL_PLAIN
            t = rng.choice([p for p in pool if generic or "T" not in p.replace("Box<str>", "")])
        out.append(t)
    if generic:  # an unused type parameter does not compile
        out[1] = {"identity": "Vec<T>", "covariant": "Option<T>", "manual": "Vec<T>"}[kind]
    return out


def decl(i):
    kind = ("identity", "covariant", "manual")[i % 3]
    n = rng.randint(3, 8)
    generic = rng.random() < 0.4
    is_enum = rng.random() < 0.25
    tys = fields(kind, n, generic)
    params = []
    if kind != "identity":
        params.append("'x")
    if generic:
        params.append("T: Clone + 'static" if kind == "manual" else "T: 'static")
    gen = "<" + ", ".join(params) + ">" if params else ""
    attrs = "#[derive(Velkable)]\n"
    if kind == "manual":
        attrs += "#[velk(prove_covariance_manually)]\n"
    doc = f"/// Declaration {i}.\n"
    if is_enum:
        vs = []
        for j, t in enumerate(tys):
            vs.append(f"    V{j}({t}, u8)," if j % 2 else f"    V{j} {{ a: {t} }},")
        body = f"pub enum D{i}{gen} {{\n" + "\n".join(vs) + "\n    Empty,\n}\n"
    else:
        fs = "\n".join(f"    pub f{j}: {t}," for j, t in enumerate(tys))
        body = f"pub struct D{i}{gen} {{\n{fs}\n}}\n"
    return doc + attrs + body


HEADER = "#![allow(dead_code, unused_imports)]\nuse std::borrow::Cow;\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def derive_crate(name, body):
    write(f"{OUT}/{name}/Cargo.toml",
          f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2021"\n\n[lib]\nproc-macro = true\n')
    write(f"{OUT}/{name}/src/lib.rs", "extern crate proc_macro;\n#[allow(unused_imports)]\nuse proc_macro::{TokenStream, TokenTree};\n" + body)


WALK = """
// Reads every token of the input, at every depth.
fn walk(s: TokenStream, n: &mut usize) -> Option<String> {
    let mut name = None;
    let mut after_kw = false;
    for t in s {
        *n += 1;
        match t {
            TokenTree::Group(g) => { walk(g.stream(), n); }
            TokenTree::Ident(i) => {
                let s = i.to_string();
                if after_kw && name.is_none() { name = Some(s.clone()); }
                after_kw = s == "struct" || s == "enum" || s == "union";
            }
            _ => after_kw = false,
        }
    }
    name
}
"""


# --- Items of the crate's source, for the span-keeping replay derive ---------

def rust_tokens(src):
    """(start, end, kind, text) of each token of Rust source, comments and
    whitespace skipped; kind is 'word', 'lit', 'open', 'close' or 'punct'.
    Enough of the lexer to match brackets: strings, raw strings, chars and
    lifetimes hide their contents."""
    toks, i, n = [], 0, len(src)
    while i < n:
        c = src[i]
        if c.isspace():
            i += 1
        elif src.startswith("//", i):
            j = src.find("\n", i)
            i = n if j < 0 else j + 1
        elif src.startswith("/*", i):
            depth, j = 1, i + 2
            while depth and j < n:
                if src.startswith("/*", j):
                    depth, j = depth + 1, j + 2
                elif src.startswith("*/", j):
                    depth, j = depth - 1, j + 2
                else:
                    j += 1
            if depth:
                sys.exit("gen.py: unterminated block comment in the crate's source")
            i = j
        elif m := re.compile(r'(?:b|c)?r(#*)"').match(src, i):
            close = '"' + m.group(1)
            j = src.find(close, m.end())
            if j < 0:
                sys.exit("gen.py: unterminated raw string in the crate's source")
            toks.append((i, j + len(close), "lit", src[i:j + len(close)]))
            i = j + len(close)
        elif m := re.compile(r'(?:b|c)?"(?:[^"\\]|\\.)*"', re.S).match(src, i):
            toks.append((i, m.end(), "lit", m.group(0)))
            i = m.end()
        elif m := re.compile(r"b?'(?:[^'\\]|\\(?:x[0-9a-fA-F]{2}|u\{[0-9a-fA-F]*\}|.))'").match(src, i):
            toks.append((i, m.end(), "lit", m.group(0)))
            i = m.end()
        elif m := re.compile(r"'?(?:r#)?[A-Za-z_0-9][A-Za-z_0-9]*").match(src, i):
            toks.append((i, m.end(), "word", m.group(0)))
            i = m.end()
        else:
            kind = "open" if c in "([{" else "close" if c in ")]}" else "punct"
            toks.append((i, i + 1, kind, c))
            i += 1
    return toks


KINDS = {"fn", "struct", "enum", "union", "const", "static", "impl", "trait", "type", "mod", "use",
         "extern", "macro_rules"}


def rust_items(src):
    """The top-level items of Rust source: dicts with kind, name, text (outer
    attributes included, doc comments not) and body (the text inside the
    item's braces, if any)."""
    toks, items, i = rust_tokens(src), [], 0

    def skip_group(k):  # index after the group opening at k
        depth = 0
        for j in range(k, len(toks)):
            depth += {"open": 1, "close": -1}.get(toks[j][2], 0)
            if depth == 0:
                return j + 1
        sys.exit("gen.py: unbalanced brackets in the crate's source")

    while i < len(toks):
        if toks[i][3] == "#" and i + 2 < len(toks) and toks[i + 1][3] == "!":
            i = skip_group(i + 2)  # an inner attribute belongs to no item
            continue
        start = i
        while toks[i][3] == "#" and i + 1 < len(toks) and toks[i + 1][3] == "[":
            i = skip_group(i + 1)
        # The head: visibility and qualifiers, the kind, the name.
        words, j = [], i
        while j < len(toks) and toks[j][2] in ("word", "lit"):
            words.append(toks[j][3])
            j += 1
            if words[-1] == "pub" and j < len(toks) and toks[j][3] == "(":
                j = skip_group(j)
        kind = next((w for w in words if w in KINDS), None)
        if kind == "const" and "fn" in words:
            kind = "fn"
        if kind is None:
            sys.exit(f"gen.py: cannot read the item at {src[toks[i][0]:toks[i][0] + 40]!r}")
        rest = words[words.index(kind) + 1:]
        name = rest[0] if rest else ""
        # Its end: a `;` outside brackets, or the close of its first brace
        # (not for items whose `;` may follow a brace: `use a::{b};`).
        depth, body = 0, None
        while True:
            if j >= len(toks):
                sys.exit("gen.py: the crate's source ends inside an item")
            _, end, k, t = toks[j]
            if k == "open" and depth == 0 and t == "{" and body is None:
                body = [end, None]
            depth += {"open": 1, "close": -1}.get(k, 0)
            j += 1
            if depth == 0 and t == ";":
                break
            if depth == 0 and t == "}" and kind not in ("const", "static", "use"):
                body[1] = toks[j - 1][0]
                break
        if kind == "impl":
            name = " ".join(src[toks[i][1]:body[0] - 1].split())
        items.append({"kind": kind, "name": name, "text": src[toks[start][0]:toks[j - 1][1]],
                      "body": src[body[0]:body[1]] if body and body[1] is not None else None})
        i = j
    return items


def the_item(items, kind, name, where):
    found = [it for it in items if it["kind"] == kind and it["name"] == name]
    if len(found) != 1:
        sys.exit(f"gen.py: expected one `{kind} {name}` in {where}, found {len(found)}: "
                 "the span-keeping replay derive takes it from there")
    return found[0]


# Provided by the span-keeping replay derive itself, not taken from the crate.
STAND_INS = {"Flat", "OwnedOutput", "Output", "flatten", "velkable_derive"}


def from_crate(path):
    """Our crate's code (lib.rs at `path`) that rebuilds the compiler's stream
    from the core's output: `build`, `delimiter`, `Record`, every constant and
    `use`, each item the taken code names, and `Flat::span`."""
    with open(path) as f:
        items = rust_items(f.read())
    named = {it["name"]: it for it in items if it["kind"] in ("fn", "struct", "enum", "const", "static", "type")
             and it["name"] not in STAND_INS}
    taken = [the_item(items, "struct", "Record", path), the_item(items, "fn", "delimiter", path),
             the_item(items, "fn", "build", path)]
    taken += [it for it in items if it["kind"] == "const" and it not in taken]
    todo = list(taken)
    while todo:
        for _, _, k, word in rust_tokens(todo.pop()["text"]):
            it = named.get(word)
            if k == "word" and it is not None and it not in taken:
                taken.append(it)
                todo.append(it)
    flat = the_item(items, "impl", "Flat", path)
    span = the_item(rust_items(flat["body"]), "fn", "span", f"`impl Flat` of {path}")
    taken.sort(key=lambda it: items.index(it))  # as they stand in the crate
    uses = [it["text"] for it in items if it["kind"] == "use"]
    return "\n".join(uses) + "\n\n" + "\n\n".join(it["text"] for it in taken), span["text"]


SPANREPLAY = """
/// Our crate's stand-in: the input trees by record index.
struct Flat {
    trees: Vec<TokenTree>,
}

impl Flat {
SPAN
}

/// Our crate's stand-in: the core's recorded output for one declaration.
struct OwnedOutput {
    records: &'static [Record],
    text: &'static [u8],
    source: &'static [u8],
}

impl OwnedOutput {
    fn records(&self) -> &[Record] {
        self.records
    }
    fn text(&self) -> &[u8] {
        self.text
    }
    fn source(&self) -> &[u8] {
        self.source
    }
}

// Recorded by bench/e2e/record: what velk_derive_expand_runs returned for each
// declaration, as the C ABI lays it out.
include!("table.rs");

#[repr(C, align(8))]
struct Aligned<T: ?Sized>(T);
static RECORDED_RECORDS: &Aligned<[u8]> = &Aligned(*include_bytes!("records.bin"));
static RECORDED_TEXT: &[u8] = include_bytes!("text.bin");
static RECORDED_SOURCE: &[u8] = include_bytes!("source.bin");
const _: () = assert!(std::mem::size_of::<Record>() == RECORD_SIZE && std::mem::align_of::<Record>() <= 8);

fn all_records() -> &'static [Record] {
    let bytes = &RECORDED_RECORDS.0;
    assert!(bytes.len() % RECORD_SIZE == 0, "derive_spanreplay: records.bin is not whole records");
    // SAFETY: aligned for Record, whole records, and a Record is plain integers.
    unsafe { std::slice::from_raw_parts(bytes.as_ptr().cast::<Record>(), bytes.len() / RECORD_SIZE) }
}

/// The input's trees depth first, a group before its contents: the order of
/// our crate's `flatten`, so that record origins and span handles find the
/// same trees. Also the declaration's name (the top-level identifier after
/// `struct`, `enum` or `union`; only the words up to it are read as text).
fn collect(input: TokenStream) -> (Flat, Option<String>) {
    let mut trees: Vec<TokenTree> = Vec::with_capacity(256);
    let mut stack: Vec<proc_macro::token_stream::IntoIter> = Vec::with_capacity(16);
    let mut iter = input.into_iter();
    let mut name = None;
    let mut after_keyword = false;
    loop {
        let Some(tree) = iter.next() else {
            let Some(parent) = stack.pop() else { break };
            iter = parent;
            continue;
        };
        match &tree {
            TokenTree::Group(group) => {
                let inner = group.stream().into_iter();
                stack.push(std::mem::replace(&mut iter, inner));
            }
            TokenTree::Ident(ident) if stack.is_empty() && name.is_none() => {
                let word = ident.to_string();
                if after_keyword {
                    name = Some(word);
                } else {
                    after_keyword = matches!(word.as_str(), "struct" | "enum" | "union");
                }
            }
            _ => {}
        }
        trees.push(tree);
    }
    (Flat { trees }, name)
}

/// Hands back our derive's recorded output with our crate's own `build`: the
/// cost of keeping the user's spans, without the core and without reading the
/// input into records.
#[proc_macro_derive(Velkable, attributes(velk))]
pub fn velkable(input: TokenStream) -> TokenStream {
    let (flat, name) = collect(input);
    let name = name.expect("derive_spanreplay: no declaration name in the input");
    let Ok(at) = RECORDED.binary_search_by(|e| e.0.cmp(name.as_str())) else {
        panic!("derive_spanreplay: nothing recorded for {name}; record decls.rs again");
    };
    let (_, inputs, first, count, text_at, text_len, source_at, source_len) = RECORDED[at];
    // Origins and span handles are indices into the input: with another
    // input they would hand back the wrong trees.
    if flat.trees.len() != inputs {
        panic!(
            "derive_spanreplay: {name} comes with {} input trees, but {inputs} were recorded; \\
             the recording does not match the compiler's input",
            flat.trees.len()
        );
    }
    let out = OwnedOutput {
        records: &all_records()[first..first + count],
        text: &RECORDED_TEXT[text_at..text_at + text_len],
        source: &RECORDED_SOURCE[source_at..source_at + source_len],
    };
    build(&out, &flat)
}
"""

RECORDING = ["table.rs", "records.bin", "text.bin", "source.bin"]


def spanreplay_crate():
    """The span-keeping replay derive: our recorded output (records, texts,
    text runs) rebuilt into the compiler's stream by our crate's own code."""
    crate_code, span = from_crate(f"{REPO}/crates/velk_derive/src/lib.rs")
    src = f"{OUT}/derive_spanreplay/src"
    write(f"{OUT}/derive_spanreplay/Cargo.toml", '[package]\nname = "derive_spanreplay"\nversion = "0.0.0"\n'
          'edition = "2021"\n\n[lib]\nproc-macro = true\n')
    write(f"{src}/lib.rs", "#![allow(dead_code, unused_imports)]\nextern crate proc_macro;\n\n"
          "// Taken from crates/velk_derive/src/lib.rs by bench/e2e/gen.py.\n" + crate_code + "\n" +
          SPANREPLAY.replace("SPAN", "    " + span))
    if RECORDED:
        names = set(re.findall(r'^\s*\("([^"]*)",', open(f"{RECORDED}/table.rs").read(), re.M))
        missing = [f"D{i}" for i in range(N) if f"D{i}" not in names]
        if missing:
            sys.exit(f"gen.py: nothing recorded for {missing[:5]}")
        for f in RECORDING:
            shutil.copyfile(f"{RECORDED}/{f}", f"{src}/{f}")
    else:  # no recording yet: any call panics with "nothing recorded"
        write(f"{src}/table.rs", "const RECORD_SIZE: usize = 24;\n"
              "static RECORDED: &[(&str, usize, usize, usize, usize, usize, usize, usize)] = &[];\n")
        for f in RECORDING[1:]:
            write(f"{src}/{f}", "")


def main():
    decls = [decl(i) for i in range(N)]
    # Declarations are separated by "// ---" lines (the core benchmark splits on them).
    source = HEADER + "use velk::Velkable;\nuse vd::Velkable;\n// ---\n" + "// ---\n".join(decls)
    write(f"{OUT}/decls.rs", source)
    crates = ["user_ours", "user_noop", "user_walk", "user_replay", "user_spanreplay", "user_pasted"]
    write(f"{OUT}/Cargo.toml", "[workspace]\nresolver = \"2\"\nmembers = [" +
          ", ".join(f'"{c}"' for c in crates + ["derive_noop", "derive_walk", "derive_replay",
                                                "derive_spanreplay"]) + "]\n")
    derive_crate("derive_noop", """
#[proc_macro_derive(Velkable, attributes(velk))]
pub fn velkable(_input: TokenStream) -> TokenStream { TokenStream::new() }
""")
    derive_crate("derive_walk", WALK + """
#[proc_macro_derive(Velkable, attributes(velk))]
pub fn velkable(input: TokenStream) -> TokenStream {
    let mut n = 0;
    std::hint::black_box(walk(input, &mut n));
    std::hint::black_box(n);
    TokenStream::new()
}
""")
    table = {}
    if EXPANSIONS:
        cur = None
        for line in open(EXPANSIONS):
            if line.startswith("// D") and line[4:].strip().isdigit():
                cur = line[3:].strip()
                table[cur] = []
            elif cur is not None:
                table[cur].append(line)
        missing = [f"D{i}" for i in range(N) if f"D{i}" not in table]
        if missing:
            sys.exit(f"gen.py: no expansion for {missing[:5]}")
    entries = sorted((k, "".join(v)) for k, v in table.items())
    rows = "\n".join(f"    ({k!r}, r####\"{v}\"####),".replace("'", '"', 2) for k, v in entries)
    derive_crate("derive_replay", WALK + f"""
// Our derive's expansion of each declaration, recorded beforehand, by name.
static TABLE: &[(&str, &str)] = &[
{rows}
];

#[proc_macro_derive(Velkable, attributes(velk))]
pub fn velkable(input: TokenStream) -> TokenStream {{
    let mut n = 0;
    let name = walk(input, &mut n).expect("a declaration name");
    let at = TABLE.binary_search_by(|e| e.0.cmp(name.as_str())).expect("a recorded expansion");
    TABLE[at].1.parse().unwrap()
}}
""")
    spanreplay_crate()
    derives = {"user_ours": f'{{ path = "{REPO}/crates/velk_derive", package = "velk_derive" }}',
               "user_noop": '{ path = "../derive_noop", package = "derive_noop" }',
               "user_walk": '{ path = "../derive_walk", package = "derive_walk" }',
               "user_replay": '{ path = "../derive_replay", package = "derive_replay" }',
               "user_spanreplay": '{ path = "../derive_spanreplay", package = "derive_spanreplay" }'}
    for c in crates:
        deps = f'velk = {{ path = "{REPO}/tests/velk" }}\n'
        if c in derives:
            deps += f"vd = {derives[c]}\n"
        write(f"{OUT}/{c}/Cargo.toml",
              f'[package]\nname = "{c}"\nversion = "0.0.0"\nedition = "2021"\n\n[dependencies]\n{deps}')
        if c != "user_pasted":
            write(f"{OUT}/{c}/src/lib.rs", source)
    pasted = HEADER + "use velk::Velkable;\n" + "".join(
        "".join(l for l in d.splitlines(True) if not l.startswith(("#[derive(Velkable)]", "#[velk(")))
        for d in decls) + "".join(v for _, v in entries)
    write(f"{OUT}/user_pasted/src/lib.rs", pasted)


if __name__ == "__main__":
    main()
