/* The one C boundary between the Rust bridge and the C++ core.
 *
 * Both directions use the same flat token form: an array of `lantern_token`
 * in source order, where a group is one entry followed by its `len` inner
 * entries, and one text blob that identifier and literal texts point into.
 * Spans are handles: the bridge keeps a table of the compiler's spans and
 * passes indices into it; handle 0 is the call-site span. The core returns
 * only handles it was given (or 0), possibly with one of two bits set, and
 * is reported at the span of the handle without it: with 0x80000000 the
 * token resolves names as at the call site, with 0x40000000 as at the mixed
 * site (local variables and labels visible to the generated code alone).
 * Input handles stay below 0x40000000.
 *
 * The output may hand an input token tree back unchanged as one entry of
 * kind LANTERN_INPUT whose `span` is the handle of that input tree (a group's
 * whole span, never one with either bit above): the bridge then returns the
 * compiler's own tree, contents and all, and no entries of it follow. That
 * saves rebuilding the user's tokens. Likewise a new group whose contents are
 * those of an input group is one entry of kind LANTERN_GROUP_OF_INPUT, its
 * own delimiter and span as for a group, `open` the handle of that input
 * group, and no entries inside: the bridge gives it the compiler's own
 * stream of that group. That is the one way invisible groups inside (what a
 * declarative macro substituted, `$e:expr`) keep their meaning: the compiler
 * looks through every invisible group it did not hand over itself, so a
 * function body goes back like this.
 *
 * Output identifiers are numbered: entries with the same text and rawness
 * share one number and one text range, and numbers count from 0 in the
 * order of first appearance, so the bridge checks and builds each distinct
 * identifier once and copies it for the others.
 *
 * Nothing is thrown across this boundary: every failure inside the core
 * becomes a `compile_error!` in the returned tokens.
 */
#ifndef LANTERN_FFI_H
#define LANTERN_FFI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LANTERN_IDENT = 0,
  LANTERN_PUNCT = 1,
  LANTERN_LITERAL = 2,
  LANTERN_GROUP = 3,
  LANTERN_INPUT = 4,          /* output only: an input token tree, unchanged */
  LANTERN_GROUP_OF_INPUT = 5, /* output only: a group holding an input group's contents */
};

enum {
  LANTERN_PARENTHESIS = 0,
  LANTERN_BRACE = 1,
  LANTERN_BRACKET = 2,
  LANTERN_NONE = 3,
};

typedef struct lantern_token {
  uint8_t kind; /* LANTERN_IDENT ... LANTERN_GROUP */
  /* GROUP: the delimiter; PUNCT: 1 when joint; IDENT: 1 when raw (the text
   * then lacks the `r#`); LITERAL: 1 when the literal is a string literal
   * made from a value, the text then being the unescaped value. */
  uint8_t detail;
  uint8_t ch; /* PUNCT: the character */
  uint8_t reserved;
  uint32_t text_offset; /* IDENT, LITERAL: the text in the blob */
  uint32_t text_size;
  uint32_t span; /* the token's span; a group's whole span */
  /* GROUP: opening delimiter span (input only); GROUP_OF_INPUT: the input
   * group; IDENT (output only): the identifier's number, see below */
  uint32_t open;
  uint32_t close; /* GROUP: closing delimiter span (input only) */
  uint32_t len;   /* GROUP: number of entries inside, at any depth */
} lantern_token;

typedef struct lantern_stream {
  const lantern_token* tokens;
  size_t count;
  const char* text;
  size_t text_size;
} lantern_stream;

/* The expansion of one `#[instrument(args)] item`. `span_count` is the size
 * of the bridge's span table. The output stays valid until
 * `lantern_output_free`. Returns 0; a non-zero result means the core could
 * not even produce error tokens, and `out` is left empty. */
int32_t lantern_instrument(lantern_stream args, lantern_stream item, uint32_t span_count,
                           lantern_stream* out, void** out_handle);

void lantern_output_free(void* out_handle);

#ifdef __cplusplus
}
#endif

#endif /* LANTERN_FFI_H */
