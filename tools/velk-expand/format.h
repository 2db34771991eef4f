// The text form through rustfmt, for the layout readers of expansions expect.
#pragma once

#include <string>

namespace velk::expand {

enum class Formatted {
  Yes,     // `out` holds rustfmt's layout of the text
  NoTool,  // no rustfmt on PATH (or no way to run one here)
  Failed,  // rustfmt ran and failed; `why` says how
};

// Runs `rustfmt --edition 2021` on `text` (whole items) and collects its
// standard output; rustfmt's own diagnostics go to our standard error.
Formatted rustfmt(const std::string& text, std::string& out, std::string& why);

}  // namespace velk::expand
