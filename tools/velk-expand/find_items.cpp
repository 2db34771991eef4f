#include "find_items.h"

#include <algorithm>
#include <optional>

namespace velk::expand {

using tokens::Cursor;
using tokens::Delimiter;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenKind;

namespace {

// `#` followed by a bracket group: an outer attribute (`#!` is inner).
bool at_outer_attribute(Cursor c) {
  if (c.eof() || !c->is_punct('#')) return false;
  const Token* next = c.peek(1);
  return next != nullptr && next->is_group(Delimiter::Bracket);
}

// Where the one derive entry to take out lies inside an attribute.
struct DeriveEdit {
  const Token* hash = nullptr;     // the attribute's `#`
  const Token* bracket = nullptr;  // its bracket group
  const Token* paren = nullptr;    // the derive list's group
  const Token* cut_begin = nullptr;
  const Token* cut_end = nullptr;
  bool list_becomes_empty = false;
};

bool ends_with_ident(const Token* begin, const Token* end, std::string_view name) {
  if (begin == end) return false;
  const Token& last = *(end - 1);
  if (last.kind != TokenKind::Ident || last.text != name) return false;
  // Only a path: identifiers and the colons of `::`.
  for (const Token* p = begin; p != end; ++p) {
    if (p->kind != TokenKind::Ident && !p->is_punct(':')) return false;
  }
  return true;
}

// `#[derive(A, path::B, ...)]` naming `derive_name`: where to cut it out.
std::optional<DeriveEdit> derive_edit(Cursor hash, std::string_view derive_name) {
  Cursor bracket = hash.next();
  Cursor inner = bracket.enter();
  // The attribute's path, then exactly one parenthesised list.
  Cursor c = inner;
  while (!c.eof() && !c->is_group(Delimiter::Parenthesis)) c = c.next();
  if (c.eof() || !c.next().eof()) return std::nullopt;
  if (!ends_with_ident(inner.ptr(), c.ptr(), "derive") || (c.ptr() - 1)->raw) return std::nullopt;

  Cursor list = c.enter();
  struct Entry {
    const Token* begin;
    const Token* end;
    const Token* comma;  // the `,` after it, or nullptr
  };
  std::vector<Entry> entries;
  const Token* begin = list.ptr();
  for (Cursor e = list; !e.eof(); e = e.next()) {
    if (e->is_punct(',')) {
      if (begin != e.ptr()) entries.push_back({begin, e.ptr(), e.ptr()});
      begin = e.next().ptr();
    }
  }
  if (begin != list.end()) entries.push_back({begin, list.end(), nullptr});

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (!ends_with_ident(e.begin, e.end, derive_name)) continue;
    DeriveEdit edit;
    edit.hash = hash.ptr();
    edit.bracket = bracket.ptr();
    edit.paren = c.ptr();
    edit.list_becomes_empty = entries.size() == 1;
    if (e.comma != nullptr) {
      // `A, B` -> `B`: the entry and the comma after it.
      edit.cut_begin = e.begin;
      edit.cut_end = e.comma + 1;
    } else if (i > 0) {
      // `A, B` -> `A`: the comma before it, so no comma is left dangling.
      edit.cut_begin = entries[i - 1].comma;
      edit.cut_end = e.end;
    } else {
      edit.cut_begin = e.begin;
      edit.cut_end = e.end;
    }
    return edit;
  }
  return std::nullopt;
}

// One past the end of the item whose name is at `after_name`'s left: the
// first `{...}` body or `;` outside the generics' angle brackets, or the end of
// the enclosing range if there is none.
const Token* item_end(Cursor after_name) {
  int angle = 0;
  const Token* prev = nullptr;
  for (Cursor c = after_name; !c.eof(); c = c.next()) {
    const Token& t = *c;
    if (t.is_punct('<')) {
      ++angle;
    } else if (t.is_punct('>')) {
      // `->` (and `=>`) are not closing brackets.
      bool arrow = prev != nullptr && prev->kind == TokenKind::Punct &&
                   prev->spacing == Spacing::Joint && (prev->is_punct('-') || prev->is_punct('='));
      if (!arrow && angle > 0) --angle;
    } else if (angle == 0 && (t.is_group(Delimiter::Brace) || t.is_punct(';'))) {
      return c.next().ptr();
    }
    prev = c.ptr();
  }
  return after_name.end();
}

struct ItemHead {
  const Token* name;
  Cursor after_name;
};

// Visibility, then `struct`, `enum` or `union`, then the name.
std::optional<ItemHead> item_head(Cursor c) {
  if (!c.eof() && c->is_ident("pub")) {
    c = c.next();
    if (!c.eof() && c->is_group(Delimiter::Parenthesis)) c = c.next();
  }
  if (c.eof()) return std::nullopt;
  if (!c->is_ident("struct") && !c->is_ident("enum") && !c->is_ident("union")) return std::nullopt;
  Cursor name = c.next();
  if (name.eof() || name->kind != TokenKind::Ident) return std::nullopt;
  return ItemHead{name.ptr(), name.next()};
}

tokens::TokenStream cut_item(const Token* begin, const Token* end, const DeriveEdit& edit) {
  tokens::TokenStream out;
  out.tokens.reserve(static_cast<std::size_t>(end - begin));
  out.append(Cursor(begin, edit.hash));
  const Token* attr_end = edit.bracket + 1 + edit.bracket->len;
  if (!edit.list_becomes_empty) {
    out.push(*edit.hash);
    std::size_t bracket = out.open_group(Delimiter::Bracket, edit.bracket->span);
    out.append(Cursor(edit.bracket + 1, edit.paren));
    std::size_t paren = out.open_group(Delimiter::Parenthesis, edit.paren->span);
    out.append(Cursor(edit.paren + 1, edit.cut_begin));
    out.append(Cursor(edit.cut_end, edit.paren + 1 + edit.paren->len));
    out.close_group(paren);
    out.close_group(bracket);
  }
  out.append(Cursor(attr_end, end));
  // As handed over by the compiler: every token is an input token.
  for (std::size_t i = 0; i < out.tokens.size(); ++i) {
    out.tokens[i].origin = static_cast<std::uint32_t>(i);
  }
  return out;
}

}  // namespace

std::vector<FoundItem> find_items(Cursor file, std::string_view derive_name) {
  struct Found {
    const Token* begin;
    FoundItem item;
  };
  std::vector<Found> found;
  std::vector<Cursor> ranges{file};
  while (!ranges.empty()) {
    Cursor c = ranges.back();
    ranges.pop_back();
    while (!c.eof()) {
      if (!at_outer_attribute(c)) {
        if (c->kind == TokenKind::Group) ranges.push_back(c.enter());
        c = c.next();
        continue;
      }
      Cursor first = c;
      std::optional<DeriveEdit> edit;
      while (at_outer_attribute(c)) {
        if (!edit) edit = derive_edit(c, derive_name);
        c = c.next().next();
      }
      // Scanning goes on at the item itself, so that its groups are searched.
      if (!edit) continue;
      std::optional<ItemHead> head = item_head(c);
      if (!head) continue;
      FoundItem item;
      item.name = head->name->text;
      item.raw = head->name->raw;
      item.name_span = head->name->span;
      item.input = cut_item(first.ptr(), item_end(head->after_name), *edit);
      found.push_back({first.ptr(), std::move(item)});
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.begin < b.begin; });
  std::vector<FoundItem> out;
  out.reserve(found.size());
  for (Found& f : found) out.push_back(std::move(f.item));
  return out;
}

}  // namespace velk::expand
