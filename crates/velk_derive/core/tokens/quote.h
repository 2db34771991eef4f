// Templates: Rust text with `$UPPER_CASE` placeholders, turned into tokens.
//
//   quote<"impl<'a, $PARAMS> velk::Velkable<'a> for $NAME { }">(
//       out, arg<"NAME">(name_token), arg<"PARAMS">(separated(params)));
//
// The fixed text is tokenized at compile time: words become identifiers,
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

#include <array>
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

// The fixed tokens themselves, made once at compile time: at run time a
// stretch of fixed text (groups without placeholders included) is one copy.
enum class RunOp : std::uint8_t { Copy, Open, Close, Hole };

struct RunStep {
  RunOp op = RunOp::Copy;
  std::uint32_t first = 0;  // Copy, Open: index into the fixed tokens
  std::uint32_t count = 0;  // Copy: number of tokens
};

// Character classes by switch: the tokenizer runs in the compiler's constant
// evaluator, where every loop iteration is costly.
consteval bool is_word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
consteval bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }
consteval bool is_hole_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// The place of a punctuation character in kPunctChars, or -1 for any other.
constexpr int punct_index(char c) {
  switch (c) {
    case '!':
      return 0;
    case '#':
      return 1;
    case '$':
      return 2;
    case '%':
      return 3;
    case '&':
      return 4;
    case '\'':
      return 5;
    case '*':
      return 6;
    case '+':
      return 7;
    case ',':
      return 8;
    case '-':
      return 9;
    case '.':
      return 10;
    case '/':
      return 11;
    case ':':
      return 12;
    case ';':
      return 13;
    case '<':
      return 14;
    case '=':
      return 15;
    case '>':
      return 16;
    case '?':
      return 17;
    case '@':
      return 18;
    case '^':
      return 19;
    case '|':
      return 20;
    case '~':
      return 21;
    default:
      return -1;
  }
}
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

// A template tokenized into room for the most it could take (a token or a
// run step per character); compile_prebuilt copies out what was used.
template <std::size_t N>
struct Built {
  Token tokens[N];
  RunStep steps[N];
  std::uint16_t hole_off[N]{};  // each placeholder's name in the text
  std::uint16_t hole_len[N]{};
  std::size_t token_count = 0;
  std::size_t step_count = 0;
  std::size_t hole_count = 0;
};

template <std::size_t N>
consteval Built<N> build(const char (&s)[N]) {
  constexpr std::size_t n = N - 1;
  if (n > UINT16_MAX) bad_template("template text too long");
  // First, which groups hold a placeholder (at any depth): those are opened
  // and closed at run time, the others are copied whole.
  bool dynamic[N]{};
  {
    std::size_t open[kMaxDepth]{};
    std::size_t depth = 0, groups = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = s[i];
      if (c == '(' || c == '[' || c == '{') {
        if (depth == kMaxDepth) bad_template("template nests too deeply");
        open[depth++] = groups++;
      } else if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) bad_template("unbalanced delimiter");
        --depth;
        if (depth > 0 && dynamic[open[depth]]) dynamic[open[depth - 1]] = true;
      } else if (c == '$' && depth > 0) {
        dynamic[open[depth - 1]] = true;
      }
    }
  }
  Built<N> b;
  std::size_t copy_from = 0;  // first fixed token not yet in a step
  auto flush = [&] {
    if (b.token_count > copy_from) {
      b.steps[b.step_count++] = {RunOp::Copy, static_cast<std::uint32_t>(copy_from),
                                 static_cast<std::uint32_t>(b.token_count - copy_from)};
    }
    copy_from = b.token_count;
  };
  auto ident = [&](std::size_t from, std::size_t to, bool raw) {
    Token& t = b.tokens[b.token_count++];
    t.kind = TokenKind::Ident;
    t.text = Str(s + from, to - from);
    t.raw = raw;
    t.ascii_word = !raw;  // a word of is_word_start and is_word_char bytes
  };
  auto punct = [&](int at, bool joint) {
    Token& t = b.tokens[b.token_count++];
    t.kind = TokenKind::Punct;
    t.text = Str(kPunctChars + at, 1);
    t.spacing = joint ? Spacing::Joint : Spacing::Alone;
  };
  // Per open group: its delimiter, its token, and whether it is dynamic.
  char open_char[kMaxDepth]{};
  std::size_t open_token[kMaxDepth]{};
  bool open_dynamic[kMaxDepth]{};
  std::size_t depth = 0, groups = 0;
  std::size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == 'r' && i + 2 < n && s[i + 1] == '#' && is_word_start(s[i + 2])) {
      std::size_t e = i + 2;
      while (e < n && is_word_char(s[e])) ++e;
      ident(i + 2, e, true);
      i = e;
    } else if (is_word_start(c)) {
      std::size_t e = i;
      while (e < n && is_word_char(s[e])) ++e;
      ident(i, e, false);
      i = e;
    } else if (c == '$') {
      std::size_t e = i + 1;
      while (e < n && is_hole_char(s[e])) ++e;
      if (e == i + 1) bad_template("`$` must start an UPPER_CASE placeholder");
      if (e < n && is_word_char(s[e])) bad_template("placeholder names are UPPER_CASE");
      flush();
      b.steps[b.step_count++] = {RunOp::Hole, 0, 0};
      b.hole_off[b.hole_count] = static_cast<std::uint16_t>(i + 1);
      b.hole_len[b.hole_count++] = static_cast<std::uint16_t>(e - i - 1);
      i = e;
    } else if (c == '\'') {
      if (i + 1 >= n || !is_word_start(s[i + 1])) {
        bad_template("an apostrophe must start a lifetime");
      }
      punct(5, true);
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      const bool dyn = dynamic[groups++];
      if (dyn) flush();
      Token& t = b.tokens[b.token_count];
      t.kind = TokenKind::Group;
      t.delimiter = c == '('   ? Delimiter::Parenthesis
                    : c == '[' ? Delimiter::Bracket
                               : Delimiter::Brace;
      open_char[depth] = c;
      open_token[depth] = b.token_count;
      open_dynamic[depth] = dyn;
      ++depth;
      ++b.token_count;
      if (dyn) {
        b.steps[b.step_count++] = {RunOp::Open, static_cast<std::uint32_t>(b.token_count - 1), 0};
        copy_from = b.token_count;
      }
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (depth == 0 || open_char[depth - 1] != want) bad_template("unbalanced delimiter");
      --depth;
      if (open_dynamic[depth]) {
        flush();
        b.steps[b.step_count++] = {RunOp::Close, 0, 0};
      } else {
        b.tokens[open_token[depth]].len =
            static_cast<std::uint32_t>(b.token_count - open_token[depth] - 1);
      }
      ++i;
    } else if (const int at = punct_index(c); at >= 0 && c != '$') {
      const int pair = i + 1 < n ? glued_pair(c, s[i + 1]) : 0;
      if (pair < 0) bad_template("glued operator not supported in templates; add a space");
      if (pair > 0) {
        punct(at, true);
        punct(punct_index(s[i + 1]), false);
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
  flush();
  return b;
}

template <TemplateText Text>
inline constexpr Built<sizeof Text.chars> kBuilt = build(Text.chars);

template <std::size_t Tokens, std::size_t Steps, std::size_t Holes>
struct Prebuilt {
  std::array<Token, Tokens> tokens{};
  std::array<RunStep, Steps> steps{};
  std::array<std::uint16_t, Holes> hole_off{};
  std::array<std::uint16_t, Holes> hole_len{};
};

template <TemplateText Text>
consteval auto compile_prebuilt() {
  constexpr auto& b = kBuilt<Text>;
  Prebuilt<b.token_count, b.step_count, b.hole_count> p;
  for (std::size_t i = 0; i < b.token_count; ++i) p.tokens[i] = b.tokens[i];
  for (std::size_t i = 0; i < b.step_count; ++i) p.steps[i] = b.steps[i];
  for (std::size_t i = 0; i < b.hole_count; ++i) {
    p.hole_off[i] = b.hole_off[i];
    p.hole_len[i] = b.hole_len[i];
  }
  return p;
}

template <TemplateText Text>
inline constexpr auto kPrebuilt = compile_prebuilt<Text>();

// For each hole of the template, the index of its argument.
template <TemplateText Text, std::size_t NArgs>
consteval auto bind_holes(std::array<Str, NArgs> names) {
  constexpr auto& p = kPrebuilt<Text>;
  std::array<std::uint8_t, p.hole_off.size()> slots{};
  std::array<bool, NArgs> used{};
  for (std::size_t a = 0; a < NArgs; ++a)
    for (std::size_t b = a + 1; b < NArgs; ++b)
      if (names[a] == names[b]) bad_template("placeholder given two arguments");
  for (std::size_t h = 0; h < p.hole_off.size(); ++h) {
    Str name = Text.view().substr(p.hole_off[h], p.hole_len[h]);
    std::size_t found = NArgs;
    for (std::size_t a = 0; a < NArgs; ++a)
      if (names[a] == name) found = a;
    if (found == NArgs) bad_template("placeholder without an argument");
    slots[h] = static_cast<std::uint8_t>(found);
    used[found] = true;
  }
  for (std::size_t a = 0; a < NArgs; ++a)
    if (!used[a]) bad_template("argument for a placeholder the template does not have");
  return slots;
}

// Appends the template's tokens; holes take values[slots[hole ordinal]].
void run(TokenStream& out, const Token* tokens, const RunStep* steps, std::size_t count,
         const std::uint8_t* slots, const Interp* const* values);

}  // namespace detail

// Appends the template's tokens to `out`.
template <TemplateText Text, HoleName... Names>
void quote(TokenStream& out, const Arg<Names>&... args) {
  static_assert(sizeof...(Names) < 256, "too many placeholders");
  static constexpr auto& program = detail::kPrebuilt<Text>;
  static constexpr auto slots =
      detail::bind_holes<Text>(std::array<Str, sizeof...(Names)>{Names.view()...});
  const Interp* values[sizeof...(Names) + 1] = {&args.value..., nullptr};
  detail::run(out, program.tokens.data(), program.steps.data(), program.steps.size(), slots.data(),
              values);
}

}  // namespace velk::tokens
