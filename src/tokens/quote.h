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
// it is (span, raw flag, origin), a syntax node is printed with its recorded
// spans, token trees are appended unchanged, and lists come in separator form
// (`,` before every element but the first) or terminator form (`,` after
// every element); an empty list adds nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "syntax/tree.h"
#include "tokens/fn_ref.h"
#include "tokens/token.h"

namespace velk::tokens {

// A new identifier token (its text must outlive the stream it goes into).
[[nodiscard]] inline Token make_ident(std::string_view text, SpanId span = kCallSite,
                                      bool raw = false) {
  Token t;
  t.kind = TokenKind::Ident;
  t.text = text;
  t.span = span;
  t.raw = raw;
  return t;
}

// One interpolated value. It refers to what it was made from, so it must not
// outlive the full expression of the quote() call (which is how it is used),
// and it must not refer into the stream being appended to.
class Interp {
 public:
  enum class Kind : std::uint8_t { Leaf, Node, Trees, LeafList, NodeList, StreamList, Emit };
  enum class Form : std::uint8_t { Separated, Terminated };

  // A leaf token (identifier, punctuation or literal), copied as it is.
  Interp(const Token& leaf) : kind_(Kind::Leaf), leaf_(&leaf) {}  // NOLINT
  // Whole token trees, appended unchanged.
  Interp(const TokenStream& trees) : kind_(Kind::Trees), trees_(trees.cursor()) {}  // NOLINT
  Interp(Cursor trees) : kind_(Kind::Trees), trees_(trees) {}                       // NOLINT

  friend Interp syntax_node(const syntax::Tree& tree, syntax::NodeId id);
  friend Interp separated(std::span<const Token> leaves);
  friend Interp terminated(std::span<const Token> leaves);
  friend Interp separated(const syntax::Tree& tree, std::span<const syntax::NodeId> nodes);
  friend Interp terminated(const syntax::Tree& tree, std::span<const syntax::NodeId> nodes);
  friend Interp separated(std::span<const TokenStream> streams);
  friend Interp terminated(std::span<const TokenStream> streams);
  friend Interp emitted(FnRef<void(TokenStream&)> emit);

  void append_to(TokenStream& out) const;

 private:
  Interp(Kind kind, Form form, const void* items, std::size_t count, const syntax::Tree* tree)
      : kind_(kind), form_(form), items_(items), count_(count), tree_(tree) {}

  Kind kind_;
  Form form_ = Form::Separated;
  const Token* leaf_ = nullptr;
  Cursor trees_;
  const void* items_ = nullptr;
  std::size_t count_ = 0;
  const syntax::Tree* tree_ = nullptr;
  syntax::NodeId node_;
  // Emit only: writes the value straight into the stream, saving the copy
  // of a stream built apart (large for wide declarations).
  FnRef<void(TokenStream&)> emit_;
};

// A syntax node, printed with the spans and spacing it was parsed with.
inline Interp syntax_node(const syntax::Tree& tree, syntax::NodeId id) {
  Interp v(Interp::Kind::Node, Interp::Form::Separated, nullptr, 0, &tree);
  v.node_ = id;
  return v;
}
inline Interp separated(std::span<const Token> leaves) {
  return {Interp::Kind::LeafList, Interp::Form::Separated, leaves.data(), leaves.size(), nullptr};
}
inline Interp terminated(std::span<const Token> leaves) {
  return {Interp::Kind::LeafList, Interp::Form::Terminated, leaves.data(), leaves.size(), nullptr};
}
inline Interp separated(const syntax::Tree& tree, std::span<const syntax::NodeId> nodes) {
  return {Interp::Kind::NodeList, Interp::Form::Separated, nodes.data(), nodes.size(), &tree};
}
inline Interp terminated(const syntax::Tree& tree, std::span<const syntax::NodeId> nodes) {
  return {Interp::Kind::NodeList, Interp::Form::Terminated, nodes.data(), nodes.size(), &tree};
}
inline Interp separated(std::span<const TokenStream> streams) {
  return {Interp::Kind::StreamList, Interp::Form::Separated, streams.data(), streams.size(),
          nullptr};
}
inline Interp terminated(std::span<const TokenStream> streams) {
  return {Interp::Kind::StreamList, Interp::Form::Terminated, streams.data(), streams.size(),
          nullptr};
}

// A value written by `emit` into the stream at the placeholder's place, when
// the quote reaches it (holes run in template order).
inline Interp emitted(FnRef<void(TokenStream&)> emit) {
  Interp v(Interp::Kind::Emit, Interp::Form::Separated, nullptr, 0, nullptr);
  v.emit_ = emit;
  return v;
}

// The template text as a template argument.
template <std::size_t N>
struct TemplateText {
  char chars[N]{};
  consteval TemplateText(const char (&s)[N]) {  // NOLINT: implicit on purpose
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  [[nodiscard]] constexpr std::string_view view() const { return {chars, N - 1}; }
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
  [[nodiscard]] constexpr std::string_view view() const { return {chars, size}; }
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

enum class StepOp : std::uint8_t { Ident, RawIdent, Punct, Open, Close, Hole };

struct Step {
  StepOp op = StepOp::Ident;
  char ch = 0;            // Punct: the character; Open: the opening delimiter
  bool joint = false;     // Punct only
  std::uint16_t off = 0;  // Ident, Hole: the name's place in the template text
  std::uint16_t len = 0;
};

// Deepest group nesting a template may have (the runner keeps a fixed stack).
inline constexpr std::size_t kMaxDepth = 32;

// Not constexpr: reaching it during constant evaluation makes the template
// ill-formed, and the compiler's note shows the message.
void bad_template(const char* message);

struct ScanResult {
  std::size_t steps = 0;
  std::size_t holes = 0;
};

consteval bool is_word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
consteval bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }
consteval bool is_hole_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
consteval bool is_punct_char(char c) {
  for (char p : std::string_view("!#%&*+,-./:;<=>?@^|~"))
    if (p == c) return true;
  return false;
}
// Pairs that Rust lexes as one operator, and which of them templates support.
consteval int glued_pair(char a, char b) {
  constexpr std::string_view kSupported[] = {"::", "->", "=>", "==", ">>"};
  constexpr std::string_view kRejected[] = {"&&", "||", "<<", "+=", "-=", "*=", "/=", "%=",
                                            "^=", "&=", "|=", "!=", ">=", "<=", "..", "<-"};
  for (auto op : kSupported)
    if (op[0] == a && op[1] == b) return 1;
  for (auto op : kRejected)
    if (op[0] == a && op[1] == b) return -1;
  return 0;
}

// Tokenizes the template; with `out` null it only counts.
consteval ScanResult scan(std::string_view s, Step* out) {
  if (s.size() > UINT16_MAX) bad_template("template text too long");
  ScanResult r;
  char open[kMaxDepth]{};
  std::size_t depth = 0;
  auto emit = [&](Step st) {
    if (out) out[r.steps] = st;
    ++r.steps;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == 'r' && i + 2 < s.size() && s[i + 1] == '#' && is_word_start(s[i + 2])) {
      std::size_t b = i + 2, e = b;
      while (e < s.size() && is_word_char(s[e])) ++e;
      emit({StepOp::RawIdent, 0, false, static_cast<std::uint16_t>(b),
            static_cast<std::uint16_t>(e - b)});
      i = e;
    } else if (is_word_start(c)) {
      std::size_t e = i;
      while (e < s.size() && is_word_char(s[e])) ++e;
      emit({StepOp::Ident, 0, false, static_cast<std::uint16_t>(i),
            static_cast<std::uint16_t>(e - i)});
      i = e;
    } else if (c == '$') {
      std::size_t b = i + 1, e = b;
      while (e < s.size() && is_hole_char(s[e])) ++e;
      if (e == b) bad_template("`$` must start an UPPER_CASE placeholder");
      if (e < s.size() && is_word_char(s[e])) bad_template("placeholder names are UPPER_CASE");
      emit({StepOp::Hole, 0, false, static_cast<std::uint16_t>(b),
            static_cast<std::uint16_t>(e - b)});
      ++r.holes;
      i = e;
    } else if (c == '\'') {
      if (i + 1 >= s.size() || !is_word_start(s[i + 1]))
        bad_template("an apostrophe must start a lifetime");
      emit({StepOp::Punct, '\'', true, 0, 0});
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      if (depth == kMaxDepth) bad_template("template nests too deeply");
      open[depth++] = c;
      emit({StepOp::Open, c, false, 0, 0});
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      char want = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (depth == 0 || open[depth - 1] != want) bad_template("unbalanced delimiter");
      --depth;
      emit({StepOp::Close, c, false, 0, 0});
      ++i;
    } else if (is_punct_char(c)) {
      int pair = i + 1 < s.size() ? glued_pair(c, s[i + 1]) : 0;
      if (pair < 0) bad_template("glued operator not supported in templates; add a space");
      if (pair > 0) {
        emit({StepOp::Punct, c, true, 0, 0});
        emit({StepOp::Punct, s[i + 1], false, 0, 0});
        i += 2;
      } else {
        emit({StepOp::Punct, c, false, 0, 0});
        ++i;
      }
    } else {
      bad_template("character not allowed in templates (literals are not supported)");
      ++i;
    }
  }
  if (depth != 0) bad_template("unclosed delimiter");
  return r;
}

template <std::size_t Steps, std::size_t Holes>
struct Program {
  std::array<Step, Steps> steps{};
  std::array<std::uint16_t, Holes> hole_steps{};  // index of each hole's step
};

template <TemplateText Text>
consteval auto compile() {
  constexpr ScanResult size = scan(Text.view(), nullptr);
  Program<size.steps, size.holes> p;
  scan(Text.view(), p.steps.data());
  std::size_t h = 0;
  for (std::size_t i = 0; i < p.steps.size(); ++i)
    if (p.steps[i].op == StepOp::Hole) p.hole_steps[h++] = static_cast<std::uint16_t>(i);
  return p;
}

template <TemplateText Text>
inline constexpr auto kProgram = compile<Text>();

// The fixed tokens themselves, made once at compile time: at run time a
// stretch of fixed text (groups without placeholders included) is one copy.
enum class RunOp : std::uint8_t { Copy, Open, Close, Hole };

struct RunStep {
  RunOp op = RunOp::Copy;
  std::uint32_t first = 0;  // Copy, Open: index into the fixed tokens
  std::uint32_t count = 0;  // Copy: number of tokens
};

template <std::size_t Tokens, std::size_t Steps>
struct Prebuilt {
  std::array<Token, Tokens> tokens{};
  std::array<RunStep, Steps> steps{};
};

struct PrebuiltSize {
  std::size_t tokens = 0;
  std::size_t steps = 0;
};

// Walks the scanned steps; with `tokens`/`steps` null only counts them.
template <std::size_t N>
consteval PrebuiltSize prebuild(const std::array<Step, N>& scanned, const char* text, Token* tokens,
                                RunStep* steps) {
  PrebuiltSize size;
  std::size_t copy_from = 0;  // first fixed token not yet in a step
  auto flush = [&] {
    if (size.tokens > copy_from) {
      if (steps) {
        steps[size.steps] = {RunOp::Copy, static_cast<std::uint32_t>(copy_from),
                             static_cast<std::uint32_t>(size.tokens - copy_from)};
      }
      ++size.steps;
    }
    copy_from = size.tokens;
  };
  auto emit_step = [&](RunStep st) {
    flush();
    if (steps) steps[size.steps] = st;
    ++size.steps;
  };
  // Where each open group's token went, and whether it holds a placeholder.
  std::size_t open_token[kMaxDepth]{};
  bool open_dynamic[kMaxDepth]{};
  std::size_t depth = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const Step& st = scanned[i];
    Token t;
    switch (st.op) {
      case StepOp::Ident:
      case StepOp::RawIdent:
        t.kind = TokenKind::Ident;
        t.text = std::string_view(text + st.off, st.len);
        t.raw = st.op == StepOp::RawIdent;
        if (tokens) tokens[size.tokens] = t;
        ++size.tokens;
        break;
      case StepOp::Punct:
        t.kind = TokenKind::Punct;
        for (std::size_t k = 0; k + 1 < sizeof kPunctChars; ++k)
          if (kPunctChars[k] == st.ch) t.text = std::string_view(kPunctChars + k, 1);
        t.spacing = st.joint ? Spacing::Joint : Spacing::Alone;
        if (tokens) tokens[size.tokens] = t;
        ++size.tokens;
        break;
      case StepOp::Open: {
        // Whether a placeholder lies inside, up to the matching close.
        bool dynamic = false;
        for (std::size_t j = i + 1, d = 1; j < N && d > 0; ++j) {
          if (scanned[j].op == StepOp::Open) ++d;
          if (scanned[j].op == StepOp::Close) --d;
          if (scanned[j].op == StepOp::Hole) dynamic = true;
        }
        t.kind = TokenKind::Group;
        t.delimiter = st.ch == '('   ? Delimiter::Parenthesis
                      : st.ch == '[' ? Delimiter::Bracket
                                     : Delimiter::Brace;
        if (dynamic) flush();
        if (tokens) tokens[size.tokens] = t;
        open_token[depth] = size.tokens;
        open_dynamic[depth] = dynamic;
        ++depth;
        ++size.tokens;
        if (dynamic) {
          if (steps)
            steps[size.steps] = {RunOp::Open, static_cast<std::uint32_t>(size.tokens - 1), 0};
          ++size.steps;
          copy_from = size.tokens;
        }
        break;
      }
      case StepOp::Close:
        --depth;
        if (open_dynamic[depth]) {
          emit_step({RunOp::Close, 0, 0});
        } else if (tokens) {
          tokens[open_token[depth]].len =
              static_cast<std::uint32_t>(size.tokens - open_token[depth] - 1);
        }
        break;
      case StepOp::Hole:
        emit_step({RunOp::Hole, 0, 0});
        break;
    }
  }
  flush();
  return size;
}

template <TemplateText Text>
consteval auto compile_prebuilt() {
  constexpr auto& scanned = kProgram<Text>.steps;
  constexpr PrebuiltSize size = prebuild(scanned, Text.chars, nullptr, nullptr);
  Prebuilt<size.tokens, size.steps> p;
  prebuild(scanned, Text.chars, p.tokens.data(), p.steps.data());
  return p;
}

template <TemplateText Text>
inline constexpr auto kPrebuilt = compile_prebuilt<Text>();

// For each hole of the template, the index of its argument.
template <TemplateText Text, std::size_t NArgs>
consteval auto bind_holes(std::array<std::string_view, NArgs> names) {
  constexpr auto& p = kProgram<Text>;
  std::array<std::uint8_t, p.hole_steps.size()> slots{};
  std::array<bool, NArgs> used{};
  for (std::size_t a = 0; a < NArgs; ++a)
    for (std::size_t b = a + 1; b < NArgs; ++b)
      if (names[a] == names[b]) bad_template("placeholder given two arguments");
  for (std::size_t h = 0; h < p.hole_steps.size(); ++h) {
    const Step& st = p.steps[p.hole_steps[h]];
    std::string_view name = Text.view().substr(st.off, st.len);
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
      detail::bind_holes<Text>(std::array<std::string_view, sizeof...(Names)>{Names.view()...});
  const Interp* values[sizeof...(Names) + 1] = {&args.value..., nullptr};
  detail::run(out, program.tokens.data(), program.steps.data(), program.steps.size(), slots.data(),
              values);
}

}  // namespace velk::tokens
