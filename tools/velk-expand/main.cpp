// velk-expand [--tokens | --input | --no-format] FILE.rs
//
// Runs the derive on every declaration in FILE that derives `Velkable`, the
// way the compiler would, and prints what it writes: as Rust text laid out by
// rustfmt when there is one on PATH, else (and with --no-format) in the
// tool's own compact layout.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "find_items.h"
#include "format.h"
#include "lib/entry.h"
#include "render.h"
#include "text/lexer.h"

namespace {

constexpr const char* kUsage =
    "usage: velk-expand [--tokens | --input | --no-format] FILE.rs\n"
    "  Prints what derive(Velkable) writes for each declaration in FILE that\n"
    "  derives it (FILE - reads standard input), as Rust text formatted by\n"
    "  rustfmt when rustfmt is on PATH.\n"
    "  --tokens     one line per token tree, with spans, instead of Rust text\n"
    "  --input      the tokens handed to the derive, in the --tokens form\n"
    "  --no-format  the text as the tool lays it out, without rustfmt\n";

// Tokens and Input print item by item as they go; Text gathers everything first, because rustfmt
// is run once over the whole.
enum class Mode { Text, Tokens, Input };

// fread returns 0 both at the end and on an error, so ferror decides which it was; an empty file
// is a success with nothing appended.
bool read_all(std::FILE* f, std::string& out) {
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return std::ferror(f) == 0;
}

// An unreadable file: `FILE: error: reason`.
int file_error(const std::string& name, int err) {
  std::fprintf(stderr, "%s: error: %s\n", name.c_str(), std::strerror(err));
  return 1;
}

void write(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

}  // namespace

// Returns 2 for a bad command line, 1 for unreadable input, a lexing error, an aborted derive or a
// failed flush, and 0 otherwise. A missing or failing rustfmt does not change the status.
int main(int argc, char** argv) {
  Mode mode = Mode::Text;
  bool format = true;
  const char* path = nullptr;
  bool options_done = false;
  // Options and the file may come in any order, and of --tokens and --input the last one wins. A
  // lone `-` is too short to count as an option and becomes the path; after `--` even `--tokens`
  // is taken as a file name.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!options_done && arg == "--tokens") {
      mode = Mode::Tokens;
    } else if (!options_done && arg == "--input") {
      mode = Mode::Input;
    } else if (!options_done && arg == "--no-format") {
      format = false;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "velk-expand: error: unknown option '%s'\n%s", argv[i], kUsage);
      return 2;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      std::fprintf(stderr, "velk-expand: error: more than one file\n%s", kUsage);
      return 2;
    }
  }
  if (path == nullptr) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::string name = path;
  std::string source;
  if (name == "-") {
    name = "<stdin>";
    if (!read_all(stdin, source)) return file_error(name, errno);
  } else {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return file_error(name, errno);
    bool ok = read_all(f, source);
    // Saved before fclose, which may overwrite errno.
    int err = errno;
    std::fclose(f);
    // A directory opens but does not read.
    if (!ok) return file_error(name, err != 0 ? err : EIO);
  }

  velk::syntax::LexResult lexed = velk::syntax::lex(source);
  if (lexed.error) {
    std::fprintf(stderr, "%s:%u:%u: error: %s\n", name.c_str(), lexed.error->pos.line,
                 lexed.error->pos.column, lexed.error->message.c_str());
    return 1;
  }

  // An aborted derive sets this to 1 but the loop goes on, so the remaining items are still
  // printed.
  int status = 0;
  std::string text;  // the text form, written at the end (through rustfmt)
  for (const velk::expand::FoundItem& item : velk::expand::find_items(lexed.stream.cursor())) {
    std::string item_name = item.raw ? "r#" : "";
    item_name += item.name;
    // Input mode stops short of running the derive, so it shows the tokens even for a declaration
    // the derive would reject.
    if (mode == Mode::Input) {
      write("item " + item_name + "\n");
      write(velk::expand::render_tokens(item.input.cursor(), lexed.map));
      continue;
    }
    // A fresh result for each item keeps one item's output or abort out of the next.
    velk::DeriveResult result;
    velk::velkable_derive(item.input.cursor(), result);
    if (mode == Mode::Tokens) {
      write("item " + item_name + "\n");
      if (result.aborted) {
        write("abort " + std::string(result.abort_message) + "\n");
      } else {
        write(velk::expand::render_tokens(result.output.cursor(), lexed.map));
      }
    } else {
      text += "// " + item_name + "\n";
      // In the text form an abort becomes a Rust comment under the item's name, so the other items
      // can still go through rustfmt.
      if (result.aborted) {
        text += "// error: " + std::string(result.abort_message) + "\n";
      } else {
        text += velk::expand::render_text(result.output.cursor());
      }
    }
    if (result.aborted) status = 1;
  }
  // In the token modes text stays empty, so rustfmt is not started for them even though format is
  // true by default.
  if (format && !text.empty()) {
    // The result is collected apart from text, so the compact layout is still there to print when
    // rustfmt is absent or fails halfway.
    std::string formatted, why;
    switch (velk::expand::rustfmt(text, formatted, why)) {
      case velk::expand::Formatted::Yes:
        text = std::move(formatted);
        break;
      case velk::expand::Formatted::NoTool:
        break;
      case velk::expand::Formatted::Failed:
        std::fprintf(stderr, "velk-expand: note: rustfmt failed (%s); the text is unformatted\n",
                     why.c_str());
        break;
    }
  }
  write(text);
  // Buffered output may reach its destination only now, so a failure here gives 1 even if status
  // is still 0.
  if (std::fflush(stdout) != 0) return 1;
  return status;
}
