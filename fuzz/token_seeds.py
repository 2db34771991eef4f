#!/usr/bin/env python3
"""Writes fuzz/seeds/tokens/: declarations in the bytecode of
fuzz/harness.h (tokens_from_bytes) with macro_rules! fragments in invisible
groups at the places a macro puts them, for fuzz_tokens to start from.
Usage: fuzz/token_seeds.py (rerun after changing the tables in harness.h)."""
import os, re

here = os.path.dirname(os.path.abspath(__file__))
src = open(os.path.join(here, "harness.h")).read()


def table(name):
    body = re.search(r"%s\[\] = \{(.*?)\};" % name, src, re.S).group(1)
    return [bytes(s, "utf-8").decode("unicode_escape") for s in re.findall(r'"((?:[^"\\]|\\.)*)"', body)]


VOCAB = table("kVocabulary")
FRAGMENTS = table("kFragments")
PUNCTS = re.search(r'kPuncts\[\] = "([^"]*)"', src).group(1)


def ident(name):
    i = VOCAB.index(name)
    if i < 31:
        return [i]  # op 0 (operand 31 would make it raw)
    assert i >= 32 and i - 32 < 31
    return [0x20 | (i - 32)]  # op 1


def punct(c, joint=False):
    k = PUNCTS.index(c)
    assert k < 16  # the operand reaches the first sixteen
    return [0x40 | (k << 1) | int(joint)]


def frag(text, twice=False):
    return [0x80 | 3 | (4 if twice else 0), FRAGMENTS.index(text)]


OPEN = {"(": 0xA0, "{": 0xA1, "[": 0xA2}
CLOSE = [0xC0]


def code(*parts):
    out = []
    for p in parts:
        if isinstance(p, list):
            out += p
        elif p in OPEN:
            out.append(OPEN[p])
        elif p in ")}]":
            out += CLOSE
        elif p in VOCAB:
            out += ident(p)
        elif p == "'a":
            out.append(0x60)
        elif p.startswith("#lit"):
            out.append(0xE0 | int(p[4:]))
        else:
            out += punct(p)
    return bytes(out)


SEEDS = {
    # struct T<$lt>(&$lt u8);
    "lifetime": code("struct", "T", "<", frag("'a"), ">", "(", "&", frag("'a"), "u8", ")", ";"),
    # #[$m] struct T<$lt, T> { x: $t, y: $t, $v U: $t }
    "manual_fragments": code("#", "[", frag("velk(prove_covariance_manually)"), "]", "struct", "T", "<",
                   frag("'a"), ",", "T", ">", "{", "x", ":", frag("Cow<'a, [T]>"), ",", "y", ":",
                   frag("&'a T"), ",", frag("pub(crate)"), "U", ":", frag("T"), "}"),
    # $v enum T { x = $e, y = $l }, through two macros
    "discriminants": code(frag("pub"), "enum", "T", "{", "x", "=", frag("1 + 1"), ",", "y", "=",
                          frag("-1", True), "}"),
    # struct T<$lt>(&$lt [u8; { $s $i $e }]);
    "block": code("struct", "T", "<", frag("'a"), ">", "(", "&", frag("'a"), "[", "u8", ";", "{",
                  frag("let x = 1"), frag("const X: u8 = 1;"), frag("N"), "}", "]", ")", ";"),
    # #[velk($p)] struct T<'a, U: $p + $lt>(&'a $t, Box<$t>);
    "bounds": code("#", "[", "velk", "(", frag("prove_covariance_manually"), ")", "]", "struct", "T",
                   "<", "'a", ",", "U", ":", frag("Clone"), "+", frag("'static"), ">", "(", "&", "'a",
                   frag("dyn A + Send"), ",", "Box", "<", frag("dyn A + Send"), ">", ")", ";"),
    # $v struct T<$lt, T: $p>([u8; $e * 2]) where $t: $p;
    "expressions": code(frag(""), "struct", "T", "<", frag("'a", True), ",", "T", ":", frag("velk"),
                        ">", "(", "&", "'a", "[", "u8", ";", frag("1 + 1"), "*", "#lit0", "]", ")",
                        "where", frag("T"), ":", frag("Clone"), ";"),
}

out_dir = os.path.join(here, "seeds", "tokens")
os.makedirs(out_dir, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)
