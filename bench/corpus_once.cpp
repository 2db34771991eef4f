// Runs every declaration of the end-to-end corpus (declarations separated by
// lines "// ---") once through the entry the plug-in calls, for an
// instruction count of the core alone: see bench/corpus_instructions.sh.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/records.h"
#include "lib/velk_abi.h"
#include "text/lexer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corpus_once DECLS.rs\n");
    return 2;
  }
  std::ifstream f(argv[1]);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string all = ss.str();
  const std::string sep = "// ---\n";
  // Lexed first, so the count below holds the core's work only.
  std::vector<std::string> sources;
  std::vector<Records> decls;
  for (std::size_t at = 0; at < all.size();) {
    std::size_t next = all.find(sep, at);
    std::string piece = all.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next == std::string::npos ? all.size() : next + sep.size();
    if (piece.find("derive(Velkable)") != std::string::npos) sources.push_back(std::move(piece));
  }
  for (const std::string& s : sources) {
    velk::syntax::LexResult lexed = velk::syntax::lex(s);
    if (lexed.error) {
      std::fprintf(stderr, "corpus_once: lex error: %s\n", lexed.error->message.c_str());
      return 1;
    }
    decls.push_back(flat_records(lexed.stream.tokens.data(), lexed.stream.tokens.size()));
  }
  std::size_t out_tokens = 0;
  for (const Records& d : decls) {
    velk_output o =
        velk_derive_expand_runs(d.recs.data(), d.recs.size(), d.text.data(), d.text.size());
    if (o.status != VELK_OK) {
      std::fprintf(stderr, "corpus_once: a declaration aborts\n");
      return 1;
    }
    out_tokens += o.token_count;
    velk_output_free(&o);
  }
  std::printf("%zu declarations, %zu output records\n", decls.size(), out_tokens);
  return 0;
}
