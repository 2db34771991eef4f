// Templates: Rust text with `$UPPER_CASE` placeholders, turned into tokens.
//
//   quote<"impl<'a, $PARAMS> velk::Velkable<'a> for $NAME { }">(
//       out, arg<"NAME">(name_token), arg<"PARAMS">(separated(params)));
//
// The fixed text is checked at compile time and tokenized when the quote
// first runs (once per template and process): words become identifiers,
// `'x` an apostrophe (joint) and an identifier, `::` `->` `=>` `==` `>>`
// written without a space become a joint and an alone character, any other
// punctuation character is one alone token, and (), [], {} become groups.
// Every fixed token carries the call-site span. Other glued operators (`&&`,
// `..`, `!=`, ...), literals, unbalanced delimiters, placeholders without an
// argument and arguments without a placeholder do not compile.
//
// Interpolated values are never turned into text: a leaf token is copied as
// it is (span, raw flag, origin), token trees are appended unchanged, and
// lists come in separator form (`,` before every element but the first) or
// terminator form (`,` after every element); an empty list adds nothing.
// This layer knows only tokens: values of the layers above write themselves
// into the stream through an emitter (syntax nodes: syntax/quote_nodes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tokens/fn_ref.h"
#include "tokens/slice.h"
#include "tokens/str.h"
#include "tokens/token.h"

namespace velk::tokens {

// A new identifier token (its text must outlive the stream it goes into).
[[nodiscard]] inline Token make_ident(Str text, SpanId span = kCallSite, bool raw = false) {
  Token t;
  t.kind = TokenKind::Ident;
  t.text = text;
  t.span = span;
  t.raw = raw;
  return t;
}

// A new identifier whose text is known to be an ASCII word (letters, digits
// and `_`, not a digit first; see Token::ascii_word).
[[nodiscard]] inline Token make_word(Str text) {
  Token t = make_ident(text);
  t.ascii_word = true;
  return t;
}

// One interpolated value. It refers to what it was made from, so it must not
// outlive the full expression of the quote() call (which is how it is used),
// and it must not refer into the stream being appended to.
class Interp {
 public:
  enum class Kind : std::uint8_t { Leaf, Trees, LeafList, StreamList, Emit };
  enum class Form : std::uint8_t { Separated, Terminated };

  // A leaf token (identifier, punctuation or literal), copied as it is.
  Interp(const Token& leaf) : kind_(Kind::Leaf), leaf_(&leaf) {}  // NOLINT
  // Whole token trees, appended unchanged.
  Interp(const TokenStream& trees)  // NOLINT
      : kind_(Kind::Trees), trees_{trees.tokens.data(), trees.tokens.data() + trees.size()} {}
  Interp(Cursor trees) : kind_(Kind::Trees), trees_{trees.ptr(), trees.end()} {}  // NOLINT

  friend Interp separated(Slice<const Token> leaves);
  friend Interp terminated(Slice<const Token> leaves);
  friend Interp separated(Slice<const TokenStream> streams);
  friend Interp terminated(Slice<const TokenStream> streams);
  friend Interp emitted(FnRef<void(TokenStream&)> emit);

  void append_to(TokenStream& out) const {
    // The kinds nearly every placeholder takes are handled here, inline in
    // the template runner.
    if (kind_ == Kind::Leaf && leaf_->kind != TokenKind::Group) {
      out.push(*leaf_);
    } else if (kind_ == Kind::Emit) {
      emit_(out);
    } else if (kind_ == Kind::Trees) {
      out.tokens.append(trees_.first, trees_.last);
    } else {
      append_other(out);
    }
  }

 private:
  void append_other(TokenStream& out) const;

  struct Range {
    const Token* first;
    const Token* last;
  };
  struct List {
    const void* items;
    std::size_t count;
  };

  Interp(Kind kind, Form form, const void* items, std::size_t count)
      : kind_(kind), form_(form), list_{items, count} {}
  explicit Interp(FnRef<void(TokenStream&)> emit) : kind_(Kind::Emit), emit_(emit) {}

  // One member per kind, the one `kind_` names: a value is built and copied
  // for every placeholder of every quote, so it is kept to three words.
  Kind kind_;
  Form form_ = Form::Separated;
  union {
    const Token* leaf_;
    Range trees_;
    List list_;
    // Emit only: writes the value straight into the stream, saving the copy
    // of a stream built apart (large for wide declarations).
    FnRef<void(TokenStream&)> emit_;
  };
};

inline Interp separated(Slice<const Token> leaves) {
  return {Interp::Kind::LeafList, Interp::Form::Separated, leaves.data(), leaves.size()};
}
inline Interp terminated(Slice<const Token> leaves) {
  return {Interp::Kind::LeafList, Interp::Form::Terminated, leaves.data(), leaves.size()};
}
inline Interp separated(Slice<const TokenStream> streams) {
  return {Interp::Kind::StreamList, Interp::Form::Separated, streams.data(), streams.size()};
}
inline Interp terminated(Slice<const TokenStream> streams) {
  return {Interp::Kind::StreamList, Interp::Form::Terminated, streams.data(), streams.size()};
}

// A value written by `emit` into the stream at the placeholder's place, when
// the quote reaches it (holes run in template order). This is how a layer
// above hands in values this one does not know.
inline Interp emitted(FnRef<void(TokenStream&)> emit) { return Interp(emit); }

// The template text as a template argument.
template <std::size_t N>
struct TemplateText {
  char chars[N]{};
  consteval TemplateText(const char (&s)[N]) {  // NOLINT: implicit on purpose
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  [[nodiscard]] constexpr Str view() const { return {chars, N - 1}; }
};

// A placeholder name as a template argument.
struct HoleName {
  static constexpr std::size_t kMax = 40;
  char chars[kMax]{};
  std::size_t size = 0;
  template <std::size_t N>
  consteval HoleName(const char (&s)[N]) : size(N - 1) {  // NOLINT: implicit on purpose
    static_assert(N - 1 <= kMax, "placeholder name too long");
    for (std::size_t i = 0; i + 1 < N; ++i) chars[i] = s[i];
  }
  [[nodiscard]] constexpr Str view() const { return {chars, size}; }
};

template <HoleName Name>
struct Arg {
  Interp value;
};

// The value for placeholder `$Name`.
template <HoleName Name>
[[nodiscard]] Arg<Name> arg(Interp value) {
  return {value};
}

namespace detail {

// Deepest group nesting a template may have (the runner keeps a fixed stack).
inline constexpr std::size_t kMaxDepth = 32;

// Not constexpr: reaching it during constant evaluation makes the template
// ill-formed, and the compiler's note shows the message.
void bad_template(const char* message);

// How a template runs: a stretch of fixed text (groups without placeholders
// included) is one copy of its tokens.
enum class RunOp : std::uint8_t { Copy, Open, Close, Hole };

struct RunStep {
  RunOp op = RunOp::Copy;
  std::uint32_t first = 0;  // Copy, Open: index into the fixed tokens
  std::uint32_t count = 0;  // Copy: number of tokens
};

// What a template is made of, counted.
struct Tally {
  std::size_t tokens = 0;
  std::size_t steps = 0;
  std::size_t holes = 0;
};

// Character classes, looked up: the tokenizer runs in the compilers'
// constant evaluators, where a lookup costs less than the comparisons and
// far less than a function call. `punct` is a punctuation character's place
// in kPunctChars plus one, or 0.
enum : std::uint8_t { kWordStart = 1, kWordChar = 2, kHoleChar = 4, kSpace = 8 };
struct CharTable {
  std::uint8_t of[256] = {};
  std::uint8_t punct[256] = {};
  constexpr CharTable() {
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kWordStart | kWordChar;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kWordStart | kWordChar | kHoleChar;
    for (int c = '0'; c <= '9'; ++c) of[c] = kWordChar | kHoleChar;
    of[static_cast<unsigned char>('_')] = kWordStart | kWordChar | kHoleChar;
    for (const char c : {' ', '\n', '\t', '\r'}) of[static_cast<unsigned char>(c)] = kSpace;
    for (std::size_t i = 0; i + 1 < sizeof kPunctChars; ++i) {
      punct[static_cast<unsigned char>(kPunctChars[i])] = static_cast<std::uint8_t>(i + 1);
    }
  }
};
inline constexpr CharTable kChars;

// Pairs that Rust lexes as one operator: 1 for those templates support, -1
// for the others, 0 for two separate characters.
constexpr int glued_pair(char a, char b) {
  switch (a) {
    case ':':
      return b == ':' ? 1 : 0;
    case '-':
      return b == '>' ? 1 : b == '=' ? -1 : 0;
    case '=':
      return b == '>' || b == '=' ? 1 : 0;
    case '>':
      return b == '>' ? 1 : b == '=' ? -1 : 0;
    case '<':
      return b == '<' || b == '=' || b == '-' ? -1 : 0;
    case '&':
      return b == '&' || b == '=' ? -1 : 0;
    case '|':
      return b == '|' || b == '=' ? -1 : 0;
    case '.':
      return b == '.' ? -1 : 0;
    case '+':
    case '*':
    case '/':
    case '%':
    case '^':
    case '!':
      return b == '=' ? -1 : 0;
    default:
      return 0;
  }
}

// Tokenizes a template into its fixed tokens and the steps that run them.
// With null arrays it only counts them (and checks the text): that is all
// the compiler evaluates, once per template. The quote's first run fills
// arrays of exactly that size (see program()): building the tokens in the
// constant evaluators took the compilers several times as long as checking
// the text, and one function serves every template, where a template of
// the text's length was instantiated anew for nearly every quote() call.
//
// A group that holds a placeholder (at any depth) is opened and closed at
// run time, any other is copied whole with the tokens around it. Whether a
// group holds one is known at its first placeholder; until then it and the
// groups inside it are in the pending copy, which is split there.
constexpr Tally tokenize(Str text, Token* tokens, RunStep* steps) {
  const char* const s = text.data();
  const std::size_t n = text.size();
  const std::uint8_t* const of = kChars.of;
  Tally t;
  std::size_t copy_from = 0;  // first fixed token not yet in a step
  auto step = [&](RunOp op, std::size_t first, std::size_t count) {
    if (steps != nullptr) {
      steps[t.steps] = {op, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)};
    }
    ++t.steps;
  };
  auto copy_to = [&](std::size_t end) {
    if (end > copy_from) step(RunOp::Copy, copy_from, end - copy_from);
    copy_from = end;
  };
  auto punct = [&](std::uint8_t at, bool joint) {
    if (tokens != nullptr) {
      Token& p = tokens[t.tokens];
      p.kind = TokenKind::Punct;
      p.text = Str(kPunctChars + at - 1, 1);
      p.spacing = joint ? Spacing::Joint : Spacing::Alone;
    }
    ++t.tokens;
  };
  // The open groups, outermost first: delimiter, token, and whether it holds
  // a placeholder (then so do all around it).
  struct Open {
    std::size_t token;
    char c;
    bool dynamic;
  };
  Open open[kMaxDepth]{};
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < n) {
    const char c = s[i];
    const std::uint8_t cls = of[static_cast<unsigned char>(c)];
    if ((cls & kSpace) != 0) {
      ++i;
    } else if ((cls & kWordStart) != 0) {
      // A word, or `r#` and a word.
      const bool raw = c == 'r' && i + 2 < n && s[i + 1] == '#' &&
                       (of[static_cast<unsigned char>(s[i + 2])] & kWordStart) != 0;
      const std::size_t from = raw ? i + 2 : i;
      std::size_t e = from + 1;
      while (e < n && (of[static_cast<unsigned char>(s[e])] & kWordChar) != 0) ++e;
      if (tokens != nullptr) {
        Token& p = tokens[t.tokens];
        p.kind = TokenKind::Ident;
        p.text = Str(s + from, e - from);
        p.raw = raw;
        p.ascii_word = !raw;  // a word of kWordStart and kWordChar bytes
      }
      ++t.tokens;
      i = e;
    } else if (c == '$') {
      std::size_t e = i + 1;
      while (e < n && (of[static_cast<unsigned char>(s[e])] & kHoleChar) != 0) ++e;
      if (e == i + 1) bad_template("`$` must start an UPPER_CASE placeholder");
      if (e < n && (of[static_cast<unsigned char>(s[e])] & kWordChar) != 0) {
        bad_template("placeholder names are UPPER_CASE");
      }
      // The groups around it not yet known to hold one: the innermost few.
      std::size_t k = depth;
      while (k > 0 && !open[k - 1].dynamic) --k;
      for (; k < depth; ++k) {
        copy_to(open[k].token);
        step(RunOp::Open, open[k].token, 0);
        copy_from = open[k].token + 1;
        open[k].dynamic = true;
      }
      copy_to(t.tokens);
      step(RunOp::Hole, 0, 0);
      ++t.holes;
      i = e;
    } else if (c == '\'') {
      if (i + 1 >= n || (of[static_cast<unsigned char>(s[i + 1])] & kWordStart) == 0) {
        bad_template("an apostrophe must start a lifetime");
      }
      punct(kChars.punct[static_cast<unsigned char>(c)], true);
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      if (depth == kMaxDepth) bad_template("template nests too deeply");
      open[depth++] = {t.tokens, c, false};
      if (tokens != nullptr) {
        Token& p = tokens[t.tokens];
        p.kind = TokenKind::Group;
        p.delimiter = c == '('   ? Delimiter::Parenthesis
                      : c == '[' ? Delimiter::Bracket
                                 : Delimiter::Brace;
      }
      ++t.tokens;
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (depth == 0 || open[depth - 1].c != want) bad_template("unbalanced delimiter");
      const Open& g = open[--depth];
      if (g.dynamic) {
        copy_to(t.tokens);
        step(RunOp::Close, 0, 0);
      } else if (tokens != nullptr) {
        tokens[g.token].len = static_cast<std::uint32_t>(t.tokens - g.token - 1);
      }
      ++i;
    } else if (const std::uint8_t at = kChars.punct[static_cast<unsigned char>(c)]; at != 0) {
      const int pair = i + 1 < n ? glued_pair(c, s[i + 1]) : 0;
      if (pair < 0) bad_template("glued operator not supported in templates; add a space");
      if (pair > 0) {
        punct(at, true);
        punct(kChars.punct[static_cast<unsigned char>(s[i + 1])], false);
        i += 2;
      } else {
        punct(at, false);
        ++i;
      }
    } else {
      bad_template("character not allowed in templates (literals are not supported)");
      ++i;
    }
  }
  if (depth != 0) bad_template("unclosed delimiter");
  copy_to(t.tokens);
  return t;
}

// N elements, none for N = 0.
template <typename T, std::size_t N>
struct Array {
  T items[N];
  [[nodiscard]] constexpr T* data() { return items; }
  [[nodiscard]] constexpr const T* data() const { return items; }
};
template <typename T>
struct Array<T, 0> {
  [[nodiscard]] constexpr T* data() { return nullptr; }
  [[nodiscard]] constexpr const T* data() const { return nullptr; }
};

// A template's fixed tokens and steps, in arrays of exactly their size.
template <TemplateText Text>
struct Program {
  static constexpr Tally kSize = tokenize(Text.view(), nullptr, nullptr);
  Array<Token, kSize.tokens> tokens;
  Array<RunStep, kSize.steps> steps;
};

// tokenize() at run time, out of line: compiled once, in the template
// runner's own file, rather than in every file with a template.
void fill(Str text, Token* tokens, RunStep* steps);

// The template's program, made at its first run.
template <TemplateText Text>
const Program<Text>& program() {
  static Program<Text> p;  // constant-initialized: no run-time work until filled
  static const bool made = (fill(Text.view(), p.tokens.data(), p.steps.data()), true);
  (void)made;
  return p;
}

// Writes, for each placeholder of `text` in order, the index of its
// argument among `names` (`n` of them).
consteval void bind_holes(Str text, const Str* names, std::size_t n, std::uint8_t* slots) {
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (names[a] == names[b]) bad_template("placeholder given two arguments");
    }
  }
  bool used[256]{};
  const char* const s = text.data();
  std::size_t hole = 0;
  // Every `$` starts a placeholder (tokenize has checked the text).
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (s[i] != '$') continue;
    std::size_t e = i + 1;
    while (e < text.size() && (kChars.of[static_cast<unsigned char>(s[e])] & kHoleChar) != 0) ++e;
    const Str name(s + i + 1, e - i - 1);
    std::size_t found = n;
    for (std::size_t a = 0; a < n; ++a) {
      if (names[a] == name) found = a;
    }
    if (found == n) bad_template("placeholder without an argument");
    slots[hole++] = static_cast<std::uint8_t>(found);
    used[found] = true;
    i = e - 1;
  }
  for (std::size_t a = 0; a < n; ++a) {
    if (!used[a]) bad_template("argument for a placeholder the template does not have");
  }
}

// For each placeholder of the template, the index of its argument.
template <TemplateText Text, HoleName... Names>
consteval auto slots() {
  Array<std::uint8_t, Program<Text>::kSize.holes> out{};
  const Str names[] = {Names.view()..., Str()};
  bind_holes(Text.view(), names, sizeof...(Names), out.data());
  return out;
}

// Appends the template's tokens; holes take values[slots[hole ordinal]].
void run(TokenStream& out, const Token* tokens, const RunStep* steps, std::size_t count,
         const std::uint8_t* slots, const Interp* const* values);

}  // namespace detail

// Appends the template's tokens to `out`.
template <TemplateText Text, HoleName... Names>
void quote(TokenStream& out, const Arg<Names>&... args) {
  static_assert(sizeof...(Names) < 256, "too many placeholders");
  static constexpr auto slots = detail::slots<Text, Names...>();
  const auto& program = detail::program<Text>();
  const Interp* values[sizeof...(Names) + 1] = {&args.value..., nullptr};
  detail::run(out, program.tokens.data(), program.steps.data(), program.kSize.steps, slots.data(),
              values);
}

}  // namespace velk::tokens
