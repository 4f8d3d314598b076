#include "expand/async.h"

namespace lantern::expand {

std::optional<AsyncInfo> AsyncInfo::from_fn(const syntax::SyntaxNode& /*item_fn*/) {
  return std::nullopt;
}

syntax::TokenStream AsyncInfo::gen_async(attr::InstrumentArgs /*args*/,
                                         std::string_view /*fn_name*/) && {
  // Unreachable while `from_fn` recognises nothing: the function unchanged.
  return item_fn_.valid() ? item_fn_.tokens() : syntax::TokenStream();
}

}  // namespace lantern::expand
