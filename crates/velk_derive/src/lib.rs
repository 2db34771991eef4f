//! `#[derive(Velkable)]`: implements the trait `velk::Velkable<'a>` for a
//! struct, enum or union.
//!
//! An implementation relates the declared type at `'static` to the same type at
//! a shorter lifetime `'a` (a type without a lifetime parameter is its own
//! `Output`). `transform` and `transform_owned` hand the value out at `'a`,
//! `make` turns an `Output` back into the `'static` type, and `transform_mut`
//! lends a closure the value at `'a`. Such an implementation is sound only when
//! the type is covariant in its lifetime. The derive never decides that itself:
//! it writes the implementation so that *your* compiler proves it while
//! checking the emitted code.
//!
//! Depend on this crate and have the runtime crate `velk` in scope under that
//! name (the emitted code names `velk::Velkable`):
//!
//! ```
//! use velk::Velkable;
//! use velk_derive::Velkable;
//!
//! #[derive(Velkable)]
//! struct Point<T> { x: T, y: T }
//!
//! #[derive(Velkable)]
//! struct View<'x> { name: &'x str, len: usize }
//!
//! let v: View<'static> = View { name: "static text", len: 11 };
//! let short: &View<'_> = v.transform();
//! assert_eq!(short.name, "static text");
//! ```
//!
//! What the derive writes for each kind of declaration, its attribute and its
//! limitations: [`Velkable`](derive@Velkable).

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

#[repr(C)]
struct Record {
    kind: u8,
    delim: u8,
    joint: u8,
    raw: u8,
    span: u32,
    len: u32,
    origin: u32,
    text_offset: u32,
    text_len: u32,
}

#[repr(C)]
struct Output {
    status: i32,
    tokens: *const Record,
    token_count: usize,
    text: *const u8,
    text_len: usize,
    owner: *mut core::ffi::c_void,
    source: *const u8,
    source_len: usize,
}

const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const GROUP: u8 = 3;
const TEXT: u8 = 4;
const NO_ORIGIN: u32 = u32::MAX;
const ABORT: i32 = 1;

extern "C" {
    fn velk_derive_expand_runs(tokens: *const Record, token_count: usize, text: *const u8, text_len: usize) -> Output;
    fn velk_output_free(output: *mut Output);
}

/// Frees the core's output on every path out of the call.
struct OwnedOutput(Output);

impl Drop for OwnedOutput {
    fn drop(&mut self) {
        // SAFETY: the value came from velk_derive_expand and is freed once.
        unsafe { velk_output_free(&mut self.0) }
    }
}

impl OwnedOutput {
    fn records(&self) -> &[Record] {
        if self.0.token_count == 0 {
            return &[];
        }
        // SAFETY: the core hands out `token_count` records that live until free.
        unsafe { std::slice::from_raw_parts(self.0.tokens, self.0.token_count) }
    }
    fn text(&self) -> &[u8] {
        if self.0.text_len == 0 {
            return &[];
        }
        // SAFETY: as above, for the text buffer.
        unsafe { std::slice::from_raw_parts(self.0.text, self.0.text_len) }
    }
    fn source(&self) -> &[u8] {
        if self.0.source_len == 0 {
            return &[];
        }
        // SAFETY: as above, for the text runs.
        unsafe { std::slice::from_raw_parts(self.0.source, self.0.source_len) }
    }
}

/// The input flattened depth first: the records for the core and every tree
/// by record index (to hand unchanged copies back; span handle `1 + i` is the
/// span of tree `i`, handle 0 the call site).
struct Flat {
    records: Vec<Record>,
    text: Vec<u8>,
    trees: Vec<TokenTree>,
}

impl Flat {
    fn span(&self, handle: u32) -> Span {
        if handle == 0 {
            Span::call_site()
        } else {
            self.trees[handle as usize - 1].span()
        }
    }
}

/// Appends formatted text to the flat text buffer. A user's dev build compiles
/// this crate unoptimised, where `String`'s own `fmt::Write` and
/// `extend_from_slice` go through several checked layers per call (about 330
/// instructions), and even `ptr::copy_nonoverlapping` runs its precondition
/// checks (about 110); this is one capacity check and the C library's copy.
struct TextSink<'t>(&'t mut Vec<u8>);

extern "C" {
    fn memcpy(dest: *mut core::ffi::c_void, src: *const core::ffi::c_void, n: usize) -> *mut core::ffi::c_void;
}

impl std::fmt::Write for TextSink<'_> {
    #[inline(always)]
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        if s.is_empty() {
            return Ok(()); // the C copy wants valid pointers even for no bytes
        }
        let v = &mut *self.0;
        let len = v.len();
        if v.capacity() - len < s.len() {
            v.reserve(s.len());
        }
        // SAFETY: there is room for `s.len()` more bytes past `len`, and `s`
        // cannot lie inside the vector's spare capacity.
        unsafe {
            memcpy(v.as_mut_ptr().wrapping_add(len).cast(), s.as_ptr().cast(), s.len());
            v.set_len(len + s.len());
        }
        Ok(())
    }
    // The default, instantiated here for the vtable, would bring its shortcut
    // for plain strings, which the calls below never take.
    fn write_fmt(&mut self, args: std::fmt::Arguments<'_>) -> std::fmt::Result {
        std::fmt::write(self, args)
    }
}

fn flatten(input: TokenStream) -> Flat {
    // Sized for a typical declaration, so that growing rarely copies.
    let mut records: Vec<Record> = Vec::with_capacity(256);
    let mut text: Vec<u8> = Vec::with_capacity(2048);
    let mut trees: Vec<TokenTree> = Vec::with_capacity(256);
    // One iterator per open group, with the index of that group's record.
    let mut stack: Vec<(proc_macro::token_stream::IntoIter, usize)> = Vec::with_capacity(16);
    let mut iter = input.into_iter();
    let mut open = usize::MAX;
    loop {
        // `match` rather than `let ... else`, which Rust 1.63 lacks.
        let tree = match iter.next() {
            Some(tree) => tree,
            None => {
                let (parent, at) = match stack.pop() {
                    Some(frame) => frame,
                    None => break,
                };
                records[open].len = (records.len() - open - 1) as u32;
                iter = parent;
                open = at;
                continue;
            }
        };
        let index = records.len();
        let start = text.len();
        // Made in place, a leaf's kind and text set below: one push for all
        // kinds.
        let mut r = Record {
            kind: GROUP,
            delim: 0,
            joint: 0,
            raw: 0,
            span: index as u32 + 1,
            len: 0,
            origin: NO_ORIGIN,
            text_offset: start as u32,
            text_len: 0,
        };
        match &tree {
            TokenTree::Ident(ident) => {
                // Written straight into the text buffer: no String per token.
                // `fmt::write` with the value itself, not `write!` with a
                // reference: no `write_fmt` layer and no `Display` for `&T`
                // instantiated here.
                let _ = std::fmt::write(&mut TextSink(&mut text), format_args!("{}", *ident));
                r.kind = IDENT;
                if text.len() - start > 2 && text[start] == b'r' && text[start + 1] == b'#' {
                    r.raw = 1;
                    r.text_offset += 2;
                }
                r.text_len = (text.len() - r.text_offset as usize) as u32;
            }
            TokenTree::Punct(punct) => {
                // Punctuation characters are ASCII.
                text.push(punct.as_char() as u8);
                r.kind = PUNCT;
                r.joint = matches!(punct.spacing(), Spacing::Joint) as u8;
                r.text_len = 1;
            }
            TokenTree::Literal(lit) => {
                let _ = std::fmt::write(&mut TextSink(&mut text), format_args!("{}", *lit));
                r.kind = LITERAL;
                r.text_len = (text.len() - start) as u32;
            }
            TokenTree::Group(group) => {
                r.delim = match group.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                let inner = group.stream().into_iter();
                stack.push((std::mem::replace(&mut iter, inner), open));
                open = index;
            }
        }
        records.push(r);
        trees.push(tree);
    }
    Flat { records, text, trees }
}

/// The panic of a broken agreement between the core and this crate. Out of
/// line, and the callers match instead of calling `expect`, `unwrap` or
/// `map`: no formatting code or generic helper instantiated per call site.
#[cold]
#[inline(never)]
fn internal_error(what: &str) -> ! {
    panic!("derive(Velkable) internal error: {}", what)
}

fn delimiter(code: u8) -> Delimiter {
    match code {
        0 => Delimiter::Parenthesis,
        1 => Delimiter::Brace,
        2 => Delimiter::Bracket,
        _ => Delimiter::None,
    }
}

/// Rebuilds the compiler's stream from the core's records. The core has
/// checked span handles, origins and nesting, so lookups here are direct.
/// Runs of tokens the core made at the call site come as source text: one
/// parse for all of them (a token parsed from a string has the call-site
/// span, as those do), one group per run.
///
/// The trees between two runs of one group (a segment) go to the compiler in
/// one call, made on the fly from their records: a user's dev build compiles
/// this crate unoptimised, where collecting them into a `Vec` first costs
/// more than making them.
fn build(out: &OwnedOutput, flat: &Flat) -> TokenStream {
    let records = out.records();
    // One check of the whole buffer instead of one per token.
    let text = match std::str::from_utf8(out.text()) {
        Ok(text) => text,
        Err(_) => internal_error("output text is not UTF-8"),
    };
    let source = match std::str::from_utf8(out.source()) {
        Ok(source) => source,
        Err(_) => internal_error("text runs are not UTF-8"),
    };
    let mut runs = if source.is_empty() {
        TokenStream::new().into_iter()
    } else {
        match source.parse::<TokenStream>() {
            Ok(runs) => runs.into_iter(),
            Err(_) => internal_error("text runs do not lex"),
        }
    };
    /// The trees of records `at..end` of one group. A group the core made
    /// comes finished from `done`, in order: `next..last` of its buffer; a
    /// copy is the input's own tree.
    struct Segment<'b> {
        records: &'b [Record],
        text: &'b str,
        flat: &'b Flat,
        /// Its length cut to where the segment's groups start: those past it,
        /// from `next` on, are the segment's to move out, each once.
        done: &'b mut Vec<TokenTree>,
        next: usize,
        last: usize,
        at: usize,
        end: usize,
        left: usize,
    }
    impl Iterator for Segment<'_> {
        type Item = TokenTree;
        fn next(&mut self) -> Option<TokenTree> {
            if self.at == self.end {
                return None;
            }
            let r = &self.records[self.at];
            self.left -= 1;
            if r.origin != NO_ORIGIN {
                self.at += if r.kind == GROUP { 1 + r.len as usize } else { 1 };
                // Called as a path: the method form has rustc's lints look
                // it up among all implementations of `Clone` (about 3 ms).
                return Some(TokenTree::clone(&self.flat.trees[r.origin as usize]));
            }
            if r.kind == GROUP {
                self.at += 1 + r.len as usize;
                if self.next == self.last {
                    internal_error("a group went missing");
                }
                // SAFETY: `done` held `last` initialised trees when its length
                // was cut to at most `next`, and nothing else reads or drops
                // those past its length; each is read once as `next` moves on.
                let group = unsafe { std::ptr::read(self.done.as_ptr().wrapping_add(self.next)) };
                self.next += 1;
                return Some(group);
            }
            self.at += 1;
            let span = self.flat.span(r.span);
            let start = r.text_offset as usize;
            Some(match r.kind {
                PUNCT => {
                    // The core checked: one character, so one ASCII byte.
                    let c = self.text.as_bytes()[start] as char;
                    let mut p = Punct::new(c, if r.joint != 0 { Spacing::Joint } else { Spacing::Alone });
                    p.set_span(span);
                    TokenTree::Punct(p)
                }
                IDENT => {
                    let s = &self.text[start..start + r.text_len as usize];
                    TokenTree::Ident(if r.raw != 0 { Ident::new_raw(s, span) } else { Ident::new(s, span) })
                }
                _ => {
                    let mut l = Literal::string(&self.text[start..start + r.text_len as usize]);
                    l.set_span(span);
                    TokenTree::Literal(l)
                }
            })
        }
        fn size_hint(&self) -> (usize, Option<usize>) {
            (self.left, Some(self.left))
        }
    }
    /// The finished parts of the open groups, `parts[at..]` of one group
    /// taken out in order. Moving a stream out leaves an empty one, which
    /// holds no handle: nothing to make or to drop.
    struct Parts<'b> {
        parts: &'b mut Vec<TokenStream>,
        at: usize,
    }
    impl Iterator for Parts<'_> {
        type Item = TokenStream;
        fn next(&mut self) -> Option<TokenStream> {
            if self.at == self.parts.len() {
                return None;
            }
            self.at += 1;
            Some(std::mem::replace(&mut self.parts[self.at - 1], TokenStream::new()))
        }
        fn size_hint(&self) -> (usize, Option<usize>) {
            let left = self.parts.len() - self.at;
            (left, Some(left))
        }
    }
    /// A group in the making: where its finished parts start in `parts`, and
    /// the segment since. Plain data, so that the stack of open groups has
    /// no drop code.
    struct Frame {
        end: usize,
        delim: Delimiter,
        span: Span,
        first_part: usize,
        /// First record of the segment and its number of trees.
        at: usize,
        trees: usize,
        /// Where this group's finished subgroups start in `done`.
        base: usize,
    }
    /// The segment of `frame` up to record `to`, as one stream; `None` when
    /// it is empty.
    fn segment(
        frame: &mut Frame,
        to: usize,
        records: &[Record],
        text: &str,
        flat: &Flat,
        done: &mut Vec<TokenTree>,
    ) -> Option<TokenStream> {
        let (at, count) = (frame.at, frame.trees);
        frame.at = to;
        frame.trees = 0;
        if count == 0 {
            return None;
        }
        // The segment's groups are moved out of `done` in place: `drain`
        // would instantiate its iterator and drop guard here, and costs more
        // per group unoptimised. Trees a panic leaves behind are forgotten,
        // not dropped twice.
        let last = done.len();
        if frame.base > last {
            internal_error("a group's subgroups went missing");
        }
        // SAFETY: shortens, and trees past a vector's length are not dropped.
        unsafe { done.set_len(frame.base) };
        let mut trees = Segment { records, text, flat, done, next: frame.base, last, at, end: to, left: count };
        if count == 1 {
            // Mostly a single copy between two runs: one direct conversion is
            // cheaper than the collecting path.
            if let Some(tree) = trees.next() {
                return Some(TokenStream::from(tree));
            }
            return None;
        }
        Some(TokenStream::from_iter(trees))
    }
    /// The stream of `frame`, whose last segment ends at record `to`.
    fn finish(
        frame: &mut Frame,
        to: usize,
        records: &[Record],
        text: &str,
        flat: &Flat,
        done: &mut Vec<TokenTree>,
        parts: &mut Vec<TokenStream>,
    ) -> TokenStream {
        let last = segment(frame, to, records, text, flat, done);
        let first = frame.first_part;
        if parts.len() == first {
            return match last {
                Some(last) => last,
                None => TokenStream::new(),
            };
        }
        if let Some(last) = last {
            parts.push(last);
        }
        let mut all = Parts { parts: &mut *parts, at: first };
        let stream = if all.parts.len() == first + 1 {
            match all.next() {
                Some(only) => only,
                None => TokenStream::new(),
            }
        } else {
            // Concatenates all parts in one call.
            TokenStream::from_iter(all)
        };
        parts.truncate(first);
        stream
    }
    // Finished groups not yet handed to their parent's segment, in order,
    // and the finished parts of all open groups, one group's after its
    // parent's: a buffer each for all groups rather than one per group.
    let mut done: Vec<TokenTree> = Vec::with_capacity(16);
    let mut parts: Vec<TokenStream> = Vec::with_capacity(16);
    // The frame being filled is a local; the stack holds its open ancestors.
    let mut cur = Frame {
        end: records.len(),
        delim: Delimiter::None,
        span: Span::call_site(),
        first_part: 0,
        at: 0,
        trees: 0,
        base: 0,
    };
    let mut stack: Vec<Frame> = Vec::with_capacity(16);
    let mut i = 0;
    loop {
        while i == cur.end {
            let parent = match stack.pop() {
                Some(parent) => parent,
                None => break,
            };
            let mut group = Group::new(cur.delim, finish(&mut cur, i, records, text, flat, &mut done, &mut parts));
            group.set_span(cur.span);
            done.push(TokenTree::Group(group));
            cur = parent;
            cur.trees += 1;
        }
        if i == records.len() {
            break;
        }
        let r = &records[i];
        if r.origin != NO_ORIGIN {
            cur.trees += 1;
            i += if r.kind == GROUP { 1 + r.len as usize } else { 1 };
            continue;
        }
        if r.kind == TEXT {
            let run = match runs.next() {
                Some(TokenTree::Group(run)) => run,
                _ => internal_error("fewer text runs than records"),
            };
            if let Some(part) = segment(&mut cur, i, records, text, flat, &mut done) {
                parts.push(part);
            }
            parts.push(run.stream());
            // Dropping the run's group is one more call to the compiler, for
            // a handle that it frees anyway when this call returns (and whose
            // stream lives on in the clone just taken).
            std::mem::forget(run);
            i += 1;
            cur.at = i;
            continue;
        }
        if r.kind == GROUP {
            let inner = Frame {
                end: i + 1 + r.len as usize,
                delim: delimiter(r.delim),
                span: flat.span(r.span),
                first_part: parts.len(),
                at: i + 1,
                trees: 0,
                base: done.len(),
            };
            stack.push(cur);
            cur = inner;
            i += 1;
            continue;
        }
        cur.trees += 1;
        i += 1;
    }
    finish(&mut cur, records.len(), records, text, flat, &mut done, &mut parts)
}

/// Implements `velk::Velkable<'a>` for a struct, enum or union: the type at
/// `'static` viewed at a shorter lifetime `'a`. The runtime crate `velk` must
/// be a dependency of yours, under that name.
///
/// ```
/// use velk::Velkable;
/// use velk_derive::Velkable;
///
/// #[derive(Velkable)]
/// struct Entry<'x> { key: &'x str, hits: u32 }
///
/// #[derive(Velkable)]
/// #[velk(prove_covariance_manually)]
/// struct Batch<'x, T> { name: &'x str, items: Vec<T> }
///
/// let entry: Entry<'static> = Entry { key: "id", hits: 1 };
/// let local = String::from("local");
/// // The 'static entry, lent out at a shorter lifetime, sits with a local one.
/// let both = [entry.transform(), &Entry { key: &local, hits: 2 }];
/// assert_eq!(both[0].key, "id");
///
/// let batch: Batch<'static, u8> = Batch { name: "b", items: vec![1, 2] };
/// let mut short = batch.transform_owned();
/// short.name = &local;
/// assert_eq!((short.name, short.items.len()), ("local", 2));
/// ```
///
/// # What it writes
///
/// - **No lifetime parameter**: the identity (`Output = Self`). Every type
///   parameter must be `'static`.
/// - **One lifetime parameter**: `Output` is the type at `'a`. The compiler
///   accepts this only for a type covariant in that lifetime: a **lifetime
///   error** in the derived code (in `transform` or `transform_owned`) means
///   the type is not covariant and must not implement the trait. Do not work
///   around it.
/// - **One lifetime parameter and `#[velk(prove_covariance_manually)]`**: the
///   implementation converts field by field instead. Use it when the compiler
///   cannot see the type's covariance because of a field type's own type
///   parameters, such as `Cow<'x, [Token<'x>]>` (`Cow` uses its second
///   parameter through `ToOwned`, so the lifetime inside it counts as
///   invariant). Each field whose type uses a type parameter or a lifetime
///   other than `'static` goes through that type's own `Velkable`
///   implementation, which must exist with the field type at `'a` as its
///   `Output`; the implementation's `where` clause asks for it where a type
///   parameter is involved. Other fields are moved over as they are.
/// - **Two or more lifetime parameters**: the compile error
///   "derive(Velkable) cannot have multiple lifetime parameters".
///
/// The attribute counts only as `#[velk(prove_covariance_manually)]` with
/// that one word inside; other `#[velk(...)]` contents are ignored, and
/// without exactly one lifetime parameter it changes nothing.
///
/// # Limitations
///
/// - At most one lifetime parameter, and every type parameter `'static`.
/// - The declaration's `where` clause is not copied into the implementation:
///   write such bounds on the parameters (`struct S<T: Clone>`), which are
///   copied as written. A bound that names the declaration's own lifetime
///   (`T: 'x`) compiles only if that lifetime is called `'a`.
/// - Const parameters are carried into the implementation as declared,
///   without their defaults.
/// - A union gets the identity or the covariant implementation, but not the
///   field-by-field one: with the attribute the derive fails ("unexpected
///   unsupported untagged union").
#[proc_macro_derive(Velkable, attributes(velk))]
pub fn velkable_derive(input: TokenStream) -> TokenStream {
    let flat = flatten(input);
    // SAFETY: records and text are valid for the call; the core copies what it keeps.
    let out = OwnedOutput(unsafe {
        velk_derive_expand_runs(flat.records.as_ptr(), flat.records.len(), flat.text.as_ptr(), flat.text.len())
    });
    if out.0.status == ABORT {
        // Formatted from the borrowed text; unwinding then frees the output.
        panic!("{}", String::from_utf8_lossy(out.text()));
    }
    build(&out, &flat)
}

#[cfg(test)]
mod tests {
    use super::TextSink;
    use std::fmt::Write;

    /// Formatting code reaches the sink through all three entries (padding,
    /// for one, comes through `write_char`); each must append exactly the
    /// UTF-8 text after what the buffer holds, growing it when full (as it
    /// starts here).
    #[test]
    fn text_sink_appends_utf8() {
        let mut text = b"ab".to_vec();
        let mut sink = TextSink(&mut text);
        sink.write_str("").unwrap();
        sink.write_str("cd").unwrap();
        for c in ['e', '\u{e9}', '\u{20ac}', '\u{1d11e}'] {
            sink.write_char(c).unwrap();
        }
        let (plain, right, left) = ('x', 'y', '\u{e9}');
        write!(sink, "{plain}{right:>3}{left:-<2}").unwrap();
        assert_eq!(String::from_utf8(text).unwrap(), "abcde\u{e9}\u{20ac}\u{1d11e}x  y\u{e9}-");
    }
}
