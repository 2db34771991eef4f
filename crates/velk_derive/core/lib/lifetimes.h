// Lifetimes made by the generator, and copies of a type with every written
// lifetime replaced by one of them.
#pragma once

#include <cstdint>

#include "syntax/tree.h"
#include "tokens/str.h"
#include "tokens/token.h"

namespace velk {

// A lifetime made here: the apostrophe and `ident` both carry the call-site
// span. `ident` is the name after the apostrophe and must outlive every token
// made from it (the generator passes literals).
struct Lifetime {
  tokens::Str ident;
  // `ident` is known to be an ASCII word (see tokens::Token::ascii_word).
  bool ascii_word = false;
};

Lifetime static_lt();
// `text` is the lifetime as written, apostrophe included ("'a").
Lifetime custom_lt(tokens::Str text);

// Appends the lifetime's two tokens: `'` joint, then the identifier.
void append_lifetime(const Lifetime& lt, tokens::TokenStream& out);

// Replaces every lifetime the traversal reaches with a fresh copy of the
// replacement; everything else is copied with its spans.
class ReplaceLifetime : public syntax::Folder {
 public:
  explicit ReplaceLifetime(Lifetime lt) : lifetime_(lt) {}
  bool fold_lifetime(const syntax::Tree& src, syntax::NodeId id, syntax::TreeBuilder& out) override;

 private:
  Lifetime lifetime_;
};

// Deep copy of `type` from `src` into `out` (a different tree) with every
// written lifetime, 'static and '_ included, made `lt`. Elided lifetimes have
// no token and stay elided; macro bodies are left alone.
syntax::NodeId replace_lifetime(const syntax::Tree& src, syntax::NodeId type, Lifetime lt,
                                syntax::Tree& out);

// Appends exactly the tokens that printing replace_lifetime's copy would,
// without building the copy: the proof prints a few such types per field, and
// a scratch tree each time was most of its per-field cost. Reuse one printer
// for many types; its traversal stack is kept between calls.
class LifetimePrinter {
 public:
  LifetimePrinter() = default;
  // The inline frames are scratch, never meant to be copied.
  LifetimePrinter(const LifetimePrinter&) = delete;
  LifetimePrinter& operator=(const LifetimePrinter&) = delete;
  void print(const syntax::Tree& src, syntax::NodeId type, Lifetime lt, tokens::TokenStream& out);
  // Where the last print wrote each replacement's identifier, counted from
  // its first token: the same type with another lifetime differs only there.
  [[nodiscard]] const tokens::Vec<std::uint32_t>& replaced() const { return replaced_; }

 private:
  struct Frame {
    const syntax::Element* next;  // the node's children not yet printed
    const syntax::Element* end;
    std::size_t group;  // handle of the open group, or SIZE_MAX
  };
  // Used through a local pointer and depth while printing: the frames held
  // inline for the usual shallow type (no allocation per printer), the heap
  // stack, doubled as needed, once a type is deeper than that.
  static constexpr std::size_t kFirstFrames = 16;
  Frame first_frames_[kFirstFrames];
  tokens::Vec<Frame> stack_;
  tokens::Vec<std::uint32_t> replaced_;
};

}  // namespace velk
