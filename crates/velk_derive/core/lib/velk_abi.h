/* The C ABI between the proc-macro crate and the core. Plain C so both sides
 * read the same layout; nothing here may throw or unwind.
 *
 * Input: the compiler's token stream flattened depth first. A group record is
 * followed by its contents and gives their count in `len`. Span handles are
 * chosen by the caller: 0 must be the call site; the crate uses 1 + the
 * record's index. `origin` of an output record that is an unchanged copy of
 * input record i is i, and the crate then hands back its own object for it.
 *
 * Text runs (velk_derive_expand_runs only): a VELK_TEXT record stands for a
 * maximal run of sibling trees the core made itself at the call site; a run
 * of only a few leaves, which costs the compiler more as text, comes as their
 * own records instead. Its text is source (in `source`, not `text`) that
 * lexes back to exactly those trees with the same spacing; `len` gives how
 * many records it replaces. The
 * runs lie in `source` in record order, each wrapped in parentheses, so one
 * parse of `source` yields one group per run. A copied record (origin set)
 * comes without its contents there: its `len` is 0.
 */
#ifndef VELK_ABI_H
#define VELK_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VELK_NOEXCEPT noexcept
extern "C" {
#else
#define VELK_NOEXCEPT
#endif

enum velk_kind {
  VELK_IDENT = 0,
  VELK_PUNCT = 1,
  VELK_LITERAL = 2,
  VELK_GROUP = 3,
  VELK_TEXT = 4 /* output of velk_derive_expand_runs only */
};
enum velk_delim { VELK_PAREN = 0, VELK_BRACE = 1, VELK_BRACKET = 2, VELK_NONE = 3 };
#define VELK_NO_ORIGIN UINT32_MAX

typedef struct velk_token {
  uint8_t kind;    /* enum velk_kind */
  uint8_t delim;   /* groups: enum velk_delim */
  uint8_t joint;   /* punct: 1 joint, 0 alone */
  uint8_t raw;     /* ident: written with r# */
  uint32_t span;   /* span handle */
  uint32_t len;    /* groups: number of records inside */
  uint32_t origin; /* output: input record index or VELK_NO_ORIGIN */
  /* Text in the accompanying text buffer: identifier without r#, the punct
   * character, a literal as written; for an output literal without origin,
   * the value of a new string literal. */
  uint32_t text_offset;
  uint32_t text_len;
} velk_token;

enum velk_status { VELK_OK = 0, VELK_ABORT = 1 };

typedef struct velk_output {
  int32_t status;           /* enum velk_status */
  const velk_token* tokens; /* VELK_OK: the output stream */
  size_t token_count;
  const char* text; /* text buffer of the output records; VELK_ABORT: message */
  size_t text_len;
  void* owner;        /* released by velk_output_free */
  const char* source; /* text runs, see above; empty from velk_derive_expand */
  size_t source_len;
} velk_output;

/* Runs the derive on one declaration. Never throws; any failure inside the
 * core comes back as VELK_ABORT with a message. */
velk_output velk_derive_expand(const velk_token* tokens, size_t token_count, const char* text,
                               size_t text_len) VELK_NOEXCEPT;
/* The same, with runs of call-site tokens handed over as source text: the
 * caller turns them into tokens with one parse instead of one call each. */
velk_output velk_derive_expand_runs(const velk_token* tokens, size_t token_count, const char* text,
                                    size_t text_len) VELK_NOEXCEPT;
void velk_output_free(velk_output* output) VELK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
