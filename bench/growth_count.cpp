// Instructions the derive's entry spends per input token on the growth
// series (run under callgrind, which counts only run_derive): a figure the
// machine's load and memory system leave alone, so it shows whether the code
// itself stays linear while the wall clock also feels page faults and caches.
//   growth_count struct|enum N
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/inputs.h"
#include "lib/entry.h"
#include "text/lexer.h"

__attribute__((noinline)) std::size_t run_derive(const velk::syntax::LexResult& lexed) {
  velk::DeriveResult r;
  velk::velkable_derive(lexed.stream.cursor(), r);
  return r.output.size();
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::size_t n = std::strtoul(argv[2], nullptr, 10);
  const bool is_enum = std::strcmp(argv[1], "enum") == 0;
  const std::string src = is_enum ? velk::bench::wide_enum(n) : velk::bench::wide_struct(n);
  const velk::syntax::LexResult lexed = velk::syntax::lex(src);
  if (lexed.error || n == 0) return 1;
  // About the same work at every size, so fixed costs weigh alike.
  const std::size_t reps = n >= 100000 ? 1 : 100000 / n;
  std::size_t out = 0;
  for (std::size_t i = 0; i < reps; ++i) out += run_derive(lexed);
  std::printf("%zu %zu %zu\n", lexed.stream.size(), reps, out / reps);
  return 0;
}
