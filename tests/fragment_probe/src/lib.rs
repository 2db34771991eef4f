//! `#[derive(Probe)]` writes down the token trees the compiler handed it, as
//! `const PROBE_<Name>: &str`, so that a test can see which `macro_rules!`
//! fragments arrive inside invisible groups (delimiter `None`).
//!
//! The text: token trees separated by one space; an identifier or literal as
//! written, a punctuation character as itself, a group as its delimiters
//! around its contents, `«` and `»` for an invisible group.

use proc_macro::{Delimiter, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

fn dump(stream: TokenStream, out: &mut String) {
    for tree in stream {
        if !out.is_empty() && !out.ends_with(['(', '[', '{', '«']) {
            out.push(' ');
        }
        match tree {
            TokenTree::Group(g) => {
                let (open, close) = match g.delimiter() {
                    Delimiter::Parenthesis => ('(', ')'),
                    Delimiter::Brace => ('{', '}'),
                    Delimiter::Bracket => ('[', ']'),
                    Delimiter::None => ('«', '»'),
                };
                out.push(open);
                dump(g.stream(), out);
                out.push(close);
            }
            other => out.push_str(&other.to_string()),
        }
    }
}

/// The first identifier after `struct`, `enum` or `union`, at any depth of
/// invisible groups.
fn name(stream: TokenStream, after_keyword: &mut bool) -> Option<Ident> {
    for tree in stream {
        match tree {
            TokenTree::Ident(i) if *after_keyword => return Some(i),
            TokenTree::Ident(i) => {
                let s = i.to_string();
                *after_keyword = s == "struct" || s == "enum" || s == "union";
            }
            TokenTree::Group(g) if g.delimiter() == Delimiter::None => {
                if let Some(i) = name(g.stream(), after_keyword) {
                    return Some(i);
                }
            }
            _ => *after_keyword = false,
        }
    }
    None
}

#[proc_macro_derive(Probe, attributes(probe))]
pub fn probe(input: TokenStream) -> TokenStream {
    let mut text = String::new();
    dump(input.clone(), &mut text);
    let name = name(input, &mut false).expect("probe: no declaration name");
    let konst = Ident::new(&format!("PROBE_{name}"), Span::call_site());
    // `#[allow(non_upper_case_globals)] pub const PROBE_<Name>: &str = "...";`
    let mut out: Vec<TokenTree> = Vec::new();
    out.push(Punct::new('#', Spacing::Alone).into());
    out.push(proc_macro::Group::new(Delimiter::Bracket, "allow(non_upper_case_globals)".parse().unwrap()).into());
    out.push(Ident::new("pub", Span::call_site()).into());
    out.push(Ident::new("const", Span::call_site()).into());
    out.push(konst.into());
    out.push(Punct::new(':', Spacing::Alone).into());
    out.push(Punct::new('&', Spacing::Alone).into());
    out.push(Ident::new("str", Span::call_site()).into());
    out.push(Punct::new('=', Spacing::Alone).into());
    out.push(Literal::string(&text).into());
    out.push(Punct::new(';', Spacing::Alone).into());
    out.into_iter().collect()
}

/// `with_none!(...)`: the tokens given, with every `@(...)` made an
/// invisible group of its contents. It shows how the compiler reads an
/// invisible group that a macro hands back.
#[proc_macro]
pub fn with_none(input: TokenStream) -> TokenStream {
    let mut out = Vec::new();
    let mut trees = input.into_iter();
    while let Some(tree) = trees.next() {
        match tree {
            TokenTree::Punct(p) if p.as_char() == '@' => match trees.next() {
                Some(TokenTree::Group(g)) => out.push(TokenTree::Group(proc_macro::Group::new(Delimiter::None, with_none(g.stream())))),
                _ => panic!("with_none: `@` must be followed by a group"),
            },
            TokenTree::Group(g) => {
                let mut copy = proc_macro::Group::new(g.delimiter(), with_none(g.stream()));
                copy.set_span(g.span());
                out.push(TokenTree::Group(copy));
            }
            other => out.push(other),
        }
    }
    out.into_iter().collect()
}
