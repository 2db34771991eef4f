// Core benchmarks: the derive's entry on token buffers made by the lexer, one
// declaration per outcome plus growth series, reported per input and per
// output token. With a file argument (`--corpus=FILE`), also the whole
// end-to-end corpus, declaration by declaration, through the C ABI.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/inputs.h"
#include "bench/records.h"
#include "lib/entry.h"
#include "lib/velk_abi.h"
#include "text/lexer.h"
#include "syntax/parser.h"
#include "tokens/buffer.h"

namespace {

using velk::bench::deep_field;
using velk::bench::wide_enum;
using velk::bench::wide_struct;

using velk::tokens::TokenStream;

// A lexed declaration; the lexer's tokens point into `source`.
struct Input {
  std::string source;
  velk::syntax::LexResult lexed;
};

std::unique_ptr<Input> lex_input(std::string source) {
  auto in = std::make_unique<Input>();
  in->source = std::move(source);
  in->lexed = velk::syntax::lex(in->source);
  if (in->lexed.error) {
    std::fprintf(stderr, "bench: lex error: %s\n", in->lexed.error->message.c_str());
    std::abort();
  }
  return in;
}

// Runs the entry once; false when the output is a compile error or an abort.
bool derives(const Input& in, std::size_t* out_tokens = nullptr) {
  velk::DeriveResult r;
  velk::velkable_derive(in.lexed.stream.cursor(), r);
  if (out_tokens) *out_tokens = r.output.size();
  if (r.aborted || r.output.empty()) return false;
  for (std::size_t i = 0; i < r.output.size() && i < 8; ++i) {
    if (r.output.tokens[i].is_ident("compile_error")) return false;
  }
  return true;
}

// Time per input and per output token of one iteration.
void per_token_counters(benchmark::State& state, std::size_t in, std::size_t out) {
  using C = benchmark::Counter;
  const double in_tokens = static_cast<double>(in);
  const double out_tokens = static_cast<double>(out);
  state.counters["in_tokens"] = in_tokens;
  state.counters["out_tokens"] = out_tokens;
  state.counters["ns/in_token"] = C(in_tokens * 1e-9, C::kIsIterationInvariantRate | C::kInvert);
  state.counters["ns/out_token"] = C(out_tokens * 1e-9, C::kIsIterationInvariantRate | C::kInvert);
}

void run_entry(benchmark::State& state, const Input& in) {
  std::size_t out_tokens = 0;
  if (!derives(in, &out_tokens)) {
    state.SkipWithError("the declaration does not derive");
    return;
  }
  for (auto _ : state) {
    velk::DeriveResult r;
    velk::velkable_derive(in.lexed.stream.cursor(), r);
    benchmark::DoNotOptimize(r.output.tokens.data());
  }
  per_token_counters(state, in.lexed.stream.size(), out_tokens);
}

const char* kIdentity =
    "#[derive(Velkable)]\n"
    "pub struct Config<T: Clone, const N: usize> {\n"
    "    pub name: String,\n    id: u64,\n    values: Vec<T>,\n"
    "    extra: Option<Box<[u8; N]>>,\n    flags: (bool, char),\n}\n";
const char* kCovariant =
    "#[derive(Velkable)]\n"
    "pub struct View<'x, T: 'static> {\n"
    "    pub name: &'x str,\n    items: &'x [T],\n    len: usize,\n"
    "    parts: Vec<&'x str>,\n    pair: (u32, &'x u64),\n}\n";
const char* kManual =
    "#[derive(Velkable)]\n#[velk(prove_covariance_manually)]\n"
    "pub enum Doc<'x, T: Clone + 'static> {\n"
    "    Text { body: Cow<'x, [T]>, title: &'x str, n: u32 },\n"
    "    Pair(&'x str, Option<String>),\n    Empty,\n}\n";

// Deepest Option<...> nesting the parser accepts (searched, since the limit
// counts syntax levels rather than angle brackets).
std::size_t max_accepted_depth() {
  std::size_t lo = 1, hi = 4 * static_cast<std::size_t>(velk::syntax::kMaxNesting) + 8;
  while (lo + 1 < hi) {
    std::size_t mid = (lo + hi) / 2;
    (derives(*lex_input(deep_field(mid))) ? lo : hi) = mid;
  }
  return lo;
}

// Keeps the inputs alive for the registered benchmarks.
std::vector<std::unique_ptr<Input>> g_inputs;

void add(const std::string& name, std::string source) {
  g_inputs.push_back(lex_input(std::move(source)));
  const Input* in = g_inputs.back().get();
  benchmark::RegisterBenchmark(name.c_str(), [in](benchmark::State& s) {
    run_entry(s, *in);
  })->Unit(benchmark::kMicrosecond);
}

// The memory system's share: as many tokens as the derive writes for `in`,
// stored one by one into a fresh buffer reserved as the derive reserves its
// output, and nothing else. Per input token of `in`, like the series.
void add_floor(const std::string& name, std::string source) {
  g_inputs.push_back(lex_input(std::move(source)));
  const Input* in = g_inputs.back().get();
  benchmark::RegisterBenchmark(name.c_str(), [in](benchmark::State& state) {
    velk::DeriveResult r;
    velk::velkable_derive(in->lexed.stream.cursor(), r);
    const std::size_t out_tokens = r.output.size();
    const std::size_t reserved = r.output.tokens.capacity();
    velk::tokens::Token t;
    t.text = "x";
    for (auto _ : state) {
      TokenStream s;
      velk::tokens::reserve_tokens(s, reserved);
      for (std::size_t i = 0; i < out_tokens; ++i) {
        t.len = static_cast<std::uint32_t>(i);  // a different token each time
        s.tokens.push_back(t);
      }
      benchmark::DoNotOptimize(s.tokens.data());
      benchmark::ClobberMemory();
    }
    per_token_counters(state, in->lexed.stream.size(), out_tokens);
  })->Unit(benchmark::kMicrosecond);
}

// The end-to-end corpus: declarations separated by lines "// ---", each run
// through the C ABI the way the proc-macro crate calls it.
std::vector<Records> g_corpus;

// `Runs`: the entry the plug-in calls (text runs); else the records-only one.
template <bool Runs>
void corpus(benchmark::State& state) {
  auto* entry = Runs ? velk_derive_expand_runs : velk_derive_expand;
  std::size_t in_tokens = 0, out_tokens = 0;
  for (const auto& d : g_corpus) {
    velk_output o = velk_derive_expand(d.recs.data(), d.recs.size(), d.text.data(), d.text.size());
    if (o.status != VELK_OK) {
      state.SkipWithError("a corpus declaration aborts");
      velk_output_free(&o);
      return;
    }
    in_tokens += d.recs.size();
    out_tokens += o.token_count;
    velk_output_free(&o);
  }
  for (auto _ : state) {
    for (const auto& d : g_corpus) {
      velk_output o = entry(d.recs.data(), d.recs.size(), d.text.data(), d.text.size());
      benchmark::DoNotOptimize(o.tokens);
      velk_output_free(&o);
    }
  }
  using C = benchmark::Counter;
  state.counters["decls"] = static_cast<double>(g_corpus.size());
  state.counters["ns/in_token"] =
      C(static_cast<double>(in_tokens) * 1e-9, C::kIsIterationInvariantRate | C::kInvert);
  state.counters["ns/out_token"] =
      C(static_cast<double>(out_tokens) * 1e-9, C::kIsIterationInvariantRate | C::kInvert);
}

bool load_corpus(const char* path) {
  std::ifstream f(path);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string all = ss.str();
  const std::string sep = "// ---\n";
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t next = all.find(sep, at);
    std::string piece = all.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next == std::string::npos ? all.size() : next + sep.size();
    if (piece.find("derive(Velkable)") == std::string::npos) continue;
    auto in = lex_input(piece);
    g_corpus.push_back(
        flat_records(in->lexed.stream.tokens.data(), in->lexed.stream.tokens.size()));
  }
  return !g_corpus.empty();
}

}  // namespace

int main(int argc, char** argv) {
  // Our own flag first, so Google Benchmark does not reject it.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--corpus=", 9) == 0) {
      if (!load_corpus(argv[i] + 9)) {
        std::fprintf(stderr, "bench: cannot read corpus %s\n", argv[i] + 9);
        return 1;
      }
    } else {
      args.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(args.size());

  add("outcome/identity", kIdentity);
  add("outcome/covariant", kCovariant);
  add("outcome/manual", kManual);
  for (std::size_t k : {10, 100, 1000, 10000, 100000}) {
    add("struct_fields/" + std::to_string(k), wide_struct(k));
  }
  for (std::size_t k : {10, 100, 1000, 10000, 100000}) {
    add_floor("floor_struct_fields/" + std::to_string(k), wide_struct(k));
  }
  for (std::size_t k : {10, 100, 1000, 10000, 100000}) {
    add("enum_variants/" + std::to_string(k), wide_enum(k));
  }
  const std::size_t max_depth = max_accepted_depth();
  std::fprintf(stderr, "bench: kMaxNesting %d; deepest Option<..> field accepted: %zu\n",
               velk::syntax::kMaxNesting, max_depth);
  for (std::size_t d : {std::size_t{10}, std::size_t{100}, std::size_t{1000}}) {
    if (d < max_depth) add("nested_type/" + std::to_string(d), deep_field(d));
  }
  add("nested_type/" + std::to_string(max_depth) + "_max", deep_field(max_depth));
  if (!g_corpus.empty()) {
    benchmark::RegisterBenchmark("corpus_abi/all", corpus<true>)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("corpus_abi_records/all", corpus<false>)
        ->Unit(benchmark::kMillisecond);
  }

  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
