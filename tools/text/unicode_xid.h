// Unicode character properties the lexer needs, from generated tables
// (tools/gen_unicode_tables.py writes unicode_xid.cpp).
#pragma once

namespace velk::syntax {

// XID_Start / XID_Continue as Unicode derives them (`_` is not XID_Start;
// the lexer adds it).
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

// Grapheme_Extend: combining marks and the like, which escape_debug escapes.
bool is_grapheme_extend(char32_t c);
// Printed as is by escape_debug (not a control, format, private-use,
// unassigned or non-space separator code point).
bool is_printable(char32_t c);

}  // namespace velk::syntax
