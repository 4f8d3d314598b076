// Unrecognized argument input as compiler warnings: each recorded error
// becomes a use of a constant marked deprecated, so the deprecation lint
// prints the error's message at the error's span. The code does nothing at
// run time, and it sets off nothing else: no `since` (clippy wants a version
// there, and any version would change the message) and a use by a `()`
// pattern (binding a unit value to `_` is a clippy lint of its own). The
// `warn` keeps the warning visible where the crate allows deprecation.
#include <string>

#include "attr/args.h"

namespace lantern::attr {

using syntax::Delimiter;
using syntax::Span;
using syntax::TokenBuilder;

syntax::TokenStream InstrumentArgs::warnings() const {
  // Every token of an item, its groups included, sits at the recorded span.
  static const syntax::Template kWarning(
      "#[warn(deprecated)] {"
      "  #[deprecated(note = $note)]"
      "  const LANTERN_INSTRUMENT_WARNING: () = ();"
      "  let () = LANTERN_INSTRUMENT_WARNING;"
      "}");

  TokenBuilder b;
  b.open(Delimiter::Brace);
  for (const syntax::Error& error : unrecognized_input) {
    const Span at = error.span();
    TokenBuilder note;
    note.at(at);
    note.string_literal("found unrecognized input, " + error.message());
    const syntax::TokenStream note_literal = note.finish();
    b.at(at);
    b.quote(kWarning, {{"note", note_literal}});
  }
  b.at(Span::call_site());
  b.close();
  return b.finish();
}

}  // namespace lantern::attr
