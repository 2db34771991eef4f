// Runs the parser and the derive over real Rust sources: every struct, enum and
// union found at any depth of every file given (files, or directories searched
// for *.rs), with and without `#[velk(prove_covariance_manually)]`.
//   velk_corpus [-v] PATH...
// Per item: the parsed declaration prints back to the very tokens it was cut
// from, and every answer of the derive passes the output checks of
// fuzz/harness.h. Prints counts and every failure; exits 1 on any failure.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "text/debug.h"

namespace fs = std::filesystem;
using namespace velk;
using namespace velk::harness;

namespace {

struct Candidate {
  const Token* begin;  // first outer attribute, visibility or keyword
  const Token* end;
};

bool is_outer_attr(const Token* p, const Token* end) {
  return p + 1 < end && p->is_punct('#') && p[1].is_group(Delimiter::Bracket);
}

// From the keyword at `kw`, the end of the declaration (one past its last
// sibling tree), or nullptr when it does not look like one.
const Token* declaration_end(Cursor kw) {
  Cursor c = kw.next();
  if (c.eof() || c->kind != TokenKind::Ident) return nullptr;
  c = c.next();
  if (is_punct(c.ptr(), '<')) {
    auto after = skip_angles(c);
    if (!after) return nullptr;
    c = *after;
  }
  bool is_struct = kw->is_ident("struct");
  if (is_struct && is_punct(c.ptr(), ';')) return c.next().ptr();
  if (is_struct && !c.eof() && c->is_group(Delimiter::Parenthesis)) {
    c = c.next();
    Cursor semi = scan(c, [](const Token& t) { return t.is_punct(';'); });
    return semi.eof() ? nullptr : semi.next().ptr();
  }
  if (is_ident(c.ptr(), "where")) {
    c = scan(c, [&](const Token& t) {
      return t.is_group(Delimiter::Brace) || (is_struct && t.is_punct(';'));
    });
    if (is_struct && is_punct(c.ptr(), ';')) return c.next().ptr();
  }
  if (c.eof() || !c->is_group(Delimiter::Brace)) return nullptr;
  return c.next().ptr();
}

// Every declaration at every depth, outer attributes and visibility included.
// Declarations that use macro metavariables (`$name`) are templates, not code.
void find_declarations(Cursor trees, std::vector<Candidate>& out) {
  std::vector<Cursor> work{trees};
  while (!work.empty()) {
    Cursor level = work.back();
    work.pop_back();
    const Token* item_start = nullptr;  // where attributes/visibility began
    for (Cursor c = level; !c.eof(); c = c.next()) {
      if (c->kind == TokenKind::Group) work.push_back(c.enter());
      if (is_outer_attr(c.ptr(), level.end())) {
        if (!item_start) item_start = c.ptr();
        c = c.next();  // the bracket: attribute arguments hold no items
        continue;
      }
      if (c->is_ident("pub")) {
        if (!item_start) item_start = c.ptr();
        if (c.peek(1) && c.peek(1)->is_group(Delimiter::Parenthesis)) c = c.next();
        continue;
      }
      bool keyword = c->is_ident("struct") || c->is_ident("enum") ||
                     (c->is_ident("union") && c.peek(1) && c.peek(1)->kind == TokenKind::Ident &&
                      !c.peek(1)->is_ident("in"));
      if (keyword) {
        if (const Token* end = declaration_end(c)) {
          const Token* begin = item_start ? item_start : c.ptr();
          bool templ = std::any_of(begin, end, [](const Token& t) { return t.is_punct('$'); });
          if (!templ) out.push_back({begin, end});
        }
      }
      item_start = nullptr;
    }
  }
  std::sort(out.begin(), out.end(),
            [](const Candidate& a, const Candidate& b) { return a.begin < b.begin; });
}

// A copy of the trees whose tokens are their own origins, as the compiler's
// tokens would be for a derive input.
TokenStream standalone(const TokenStream* prefix, const Token* begin, const Token* end) {
  TokenStream s;
  if (prefix) s.append(*prefix);
  s.append(Cursor(begin, end));
  for (std::size_t i = 0; i < s.tokens.size(); ++i)
    s.tokens[i].origin = static_cast<std::uint32_t>(i);
  return s;
}

struct Counts {
  std::size_t files = 0, lex_errors = 0, items = 0, parsed = 0, not_parsed = 0, failures = 0;
  std::map<std::string, std::size_t> outcomes;
  std::size_t by_lifetimes[3] = {0, 0, 0};  // 0, 1, 2 or more lifetime parameters
};

const char* outcome_name(const Checked& c, bool manual) {
  if (c.outcome == Outcome::UnionAbort) return "union abort (manual proof)";
  if (c.outcome == Outcome::PlusFieldType) return "unparsable: `dyn A + B` field";
  if (c.outcome == Outcome::CompileError)
    return manual ? "compile error (manual)" : "compile error";
  return manual ? "impl (manual attribute)" : "impl";
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-v") {
      verbose = true;
      continue;
    }
    std::error_code ec;
    if (fs::is_directory(a, ec)) {
      for (auto it = fs::recursive_directory_iterator(
               a, fs::directory_options::skip_permission_denied, ec);
           it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".rs") files.push_back(it->path());
      }
    } else {
      files.emplace_back(a);
    }
  }
  std::sort(files.begin(), files.end());

  syntax::LexResult attr = syntax::lex("#[velk(prove_covariance_manually)]");
  Counts n;
  for (const fs::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    std::string source = buf.str();
    ++n.files;
    syntax::LexResult lexed = syntax::lex(source);
    if (lexed.error) {
      ++n.lex_errors;
      std::printf("LEX ERROR %s:%u:%u: %s\n", path.c_str(), lexed.error->pos.line,
                  lexed.error->pos.column, lexed.error->message.c_str());
      continue;
    }
    std::vector<Candidate> found;
    find_declarations(lexed.stream.cursor(), found);
    for (const Candidate& cand : found) {
      ++n.items;
      syntax::SourcePos pos = lexed.map.at(cand.begin->span);
      std::string where = path.string() + ":" + std::to_string(pos.line);
      auto report = [&](const std::string& what) {
        ++n.failures;
        std::printf("FAIL %s: %s\n", where.c_str(), what.c_str());
      };

      Cursor item(cand.begin, cand.end);
      syntax::Tree tree;
      syntax::ParseResult r = syntax::parse_derive_input(item, tree);
      if (!r.ok()) {
        ++n.not_parsed;
        std::printf("NOT PARSED %s: %s\n  %s\n", where.c_str(),
                    std::string(r.error.messages[0].text).c_str(),
                    tokens::to_debug_string(item).substr(0, 300).c_str());
        continue;
      }
      ++n.parsed;
      syntax::NodeId generics = tree.child(r.root, syntax::NodeKind::Generics);
      std::size_t lifetimes =
          generics.valid() ? tree.children_of(generics, syntax::NodeKind::LifetimeParam).size() : 0;
      ++n.by_lifetimes[std::min<std::size_t>(lifetimes, 2)];
      TokenStream printed;
      syntax::print(tree, r.root, printed);
      if (auto d = diff_exact(item, printed.cursor(), true, true)) {
        report("print of the parsed declaration differs: " + *d);
        continue;
      }
      // Parsing the print again gives the same tokens once more.
      syntax::Tree again;
      syntax::ParseResult r2 = syntax::parse_derive_input(printed.cursor(), again);
      TokenStream printed2;
      if (r2.ok()) syntax::print(again, r2.root, printed2);
      if (!r2.ok() || diff_exact(printed.cursor(), printed2.cursor(), true)) {
        report("the printed declaration does not parse back to itself");
        continue;
      }

      for (bool manual : {false, true}) {
        TokenStream input = standalone(manual ? &attr.stream : nullptr, cand.begin, cand.end);
        Checked c = run_and_check(input.cursor(), true);
        ++n.outcomes[outcome_name(c, manual)];
        if (c.failure) {
          report(std::string(manual ? "[manual] " : "") + *c.failure);
        } else if (verbose) {
          std::printf("ok %s %s\n", where.c_str(), outcome_name(c, manual));
        }
      }
    }
  }
  std::printf("files: %zu (lex errors: %zu)\n", n.files, n.lex_errors);
  std::printf("declarations found: %zu, parsed: %zu, not parsed: %zu\n", n.items, n.parsed,
              n.not_parsed);
  std::printf(
      "lifetime parameters: none %zu, one %zu (covariant and manual proof), two or more %zu\n",
      n.by_lifetimes[0], n.by_lifetimes[1], n.by_lifetimes[2]);
  for (const auto& [name, count] : n.outcomes) std::printf("  %-32s %zu\n", name.c_str(), count);
  std::printf("failures: %zu\n", n.failures);
  return n.failures == 0 ? 0 : 1;
}
