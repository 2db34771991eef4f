#!/usr/bin/env python3
"""Generates the end-to-end workspace: 2,000 mixed declarations and the
derive variants (ours, no-op, walk, replay) plus a crate with the expansion
pasted in as source. Usage: gen.py REPO OUT_DIR [--expansions FILE]."""
import os, random, sys

N = 2000
REPO, OUT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
EXPANSIONS = sys.argv[sys.argv.index("--expansions") + 1] if "--expansions" in sys.argv else None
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


def main():
    decls = [decl(i) for i in range(N)]
    # Declarations are separated by "// ---" lines (the core benchmark splits on them).
    source = HEADER + "use velk::Velkable;\nuse vd::Velkable;\n// ---\n" + "// ---\n".join(decls)
    write(f"{OUT}/decls.rs", source)
    crates = ["user_ours", "user_noop", "user_walk", "user_replay", "user_pasted"]
    write(f"{OUT}/Cargo.toml", "[workspace]\nresolver = \"2\"\nmembers = [" +
          ", ".join(f'"{c}"' for c in crates + ["derive_noop", "derive_walk", "derive_replay"]) + "]\n")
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
    derives = {"user_ours": f'{{ path = "{REPO}/crates/velk_derive", package = "velk_derive" }}',
               "user_noop": '{ path = "../derive_noop", package = "derive_noop" }',
               "user_walk": '{ path = "../derive_walk", package = "derive_walk" }',
               "user_replay": '{ path = "../derive_replay", package = "derive_replay" }'}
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


main()
