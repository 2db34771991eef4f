// record DECLS.rs OUT_DIR | record DECLS.rs --input
//
// Records what the core hands the crate for every declaration of DECLS.rs
// that derives `Velkable`, for the span-keeping replay derive: the input as
// the crate's `flatten` builds it from the compiler's tokens (the item as the
// compiler hands it over, found as velk-expand finds it), run through
// velk_derive_expand_runs. Writes into OUT_DIR:
//   records.bin, text.bin, source.bin  the output records (as the C ABI lays
//                                      them out), texts and text runs, one
//                                      declaration after another
//   table.rs                           per declaration, by name: the number
//                                      of input trees and where its output lies
// With --input, prints the input records instead, to compare with what the
// compiler hands a derive: per declaration `item NAME`, then one line per
// record: kind delim joint raw span len text.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/records.h"
#include "find_items.h"
#include "lib/velk_abi.h"
#include "text/lexer.h"

namespace {

// The crate casts the output records to its own #[repr(C)] struct; the floor
// derive checks that its struct has this size.
static_assert(sizeof(velk_token) == 24);

struct Entry {
  std::string name;
  std::size_t inputs, first_record, records, text_at, text_len, source_at, source_len;
};

bool read_file(const char* path, std::string& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool write_file(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "record: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: record DECLS.rs OUT_DIR | record DECLS.rs --input");
  const bool input_only = std::string(argv[2]) == "--input";
  std::string source;
  if (!read_file(argv[1], source)) return fail(std::string("cannot read ") + argv[1]);
  velk::syntax::LexResult lexed = velk::syntax::lex(source);
  if (lexed.error) return fail(std::string(argv[1]) + ": " + lexed.error->message);

  std::vector<Entry> entries;
  std::string records, text, runs;
  for (const velk::expand::FoundItem& item : velk::expand::find_items(lexed.stream.cursor())) {
    std::string name = item.raw ? "r#" : "";
    name += item.name;
    Records in = flat_records(item.input.tokens.data(), item.input.tokens.size());
    if (input_only) {
      std::printf("item %s\n", name.c_str());
      for (const velk_token& r : in.recs) {
        std::printf("%u %u %u %u %u %u %.*s\n", r.kind, r.delim, r.joint, r.raw, r.span, r.len,
                    static_cast<int>(r.text_len), in.text.data() + r.text_offset);
      }
      continue;
    }
    velk_output out =
        velk_derive_expand_runs(in.recs.data(), in.recs.size(), in.text.data(), in.text.size());
    if (out.status != VELK_OK) {
      std::string message(out.text, out.text_len);
      velk_output_free(&out);
      return fail(name + ": the derive aborted: " + message);
    }
    Entry e{name,
            in.recs.size(),
            records.size() / sizeof(velk_token),
            out.token_count,
            text.size(),
            out.text_len,
            runs.size(),
            out.source_len};
    if (out.token_count != 0) {
      records.append(reinterpret_cast<const char*>(out.tokens),
                     out.token_count * sizeof(velk_token));
    }
    if (out.text_len != 0) text.append(out.text, out.text_len);
    if (out.source_len != 0) runs.append(out.source, out.source_len);
    velk_output_free(&out);
    entries.push_back(std::move(e));
  }
  if (input_only) return 0;
  if (entries.empty()) return fail(std::string(argv[1]) + ": no declaration derives Velkable");

  // Sorted as Rust orders &str (bytewise), for a binary search by name.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].name == entries[i - 1].name)
      return fail("two declarations named " + entries[i].name);
  }
  std::string dir = argv[2];
  std::string rs =
      "// Written by bench/e2e/record.cpp: what the core hands the crate for each\n"
      "// declaration. (name, input trees, first record, records, text start,\n"
      "// text length, text-run start, text-run length), sorted by name.\n"
      "const RECORD_SIZE: usize = " +
      std::to_string(sizeof(velk_token)) +
      ";\n"
      "static RECORDED: &[(&str, usize, usize, usize, usize, usize, usize, usize)] = &[\n";
  for (const Entry& e : entries) {
    rs += "    (\"" + e.name + "\", " + std::to_string(e.inputs) + ", " +
          std::to_string(e.first_record) + ", " + std::to_string(e.records) + ", " +
          std::to_string(e.text_at) + ", " + std::to_string(e.text_len) + ", " +
          std::to_string(e.source_at) + ", " + std::to_string(e.source_len) + "),\n";
  }
  rs += "];\n";
  if (!write_file(dir + "/records.bin", records.data(), records.size()) ||
      !write_file(dir + "/text.bin", text.data(), text.size()) ||
      !write_file(dir + "/source.bin", runs.data(), runs.size()) ||
      !write_file(dir + "/table.rs", rs.data(), rs.size())) {
    return fail("cannot write into " + dir);
  }
  std::printf("record: %zu declarations, %zu records, %zu bytes of text, %zu of text runs\n",
              entries.size(), records.size() / sizeof(velk_token), text.size(), runs.size());
  return 0;
}
