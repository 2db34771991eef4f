// The debug form of token trees, for tests and tools (the plug-in does not
// link it): tokens separated by spaces, groups with their delimiters (an
// invisible group as « »), a joint punct glued to what follows. Spans are not
// shown.
#pragma once

#include <iosfwd>
#include <string>

#include "tokens/str.h"
#include "tokens/token.h"

namespace velk::tokens {

std::string to_debug_string(Cursor trees);

// A token's text on a stream (test messages, tool output).
std::ostream& operator<<(std::ostream& os, Str text);

}  // namespace velk::tokens
