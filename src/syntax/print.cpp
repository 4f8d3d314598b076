// Printing walks the flat token vector once, with a stack of the ends of the
// groups it is inside, so nesting depth costs no native stack.
#include "syntax/print.h"

#include <vector>

namespace syntax {

namespace {

const char* open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "(";
    case Delimiter::Brace:
      return "{";
    case Delimiter::Bracket:
      return "[";
    case Delimiter::None:
      // An invisible group has no delimiter text. Both printers test for `None` before calling,
      // since one skips such groups and the other prints marks of its own.
      return "";
  }
  return "";
}

const char* close_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return ")";
    case Delimiter::Brace:
      return "}";
    case Delimiter::Bracket:
      return "]";
    case Delimiter::None:
      return "";
  }
  return "";
}

// `end` is the index just past the group's contents, so the group closes before the token at that
// index is printed. `token` points into the stream's buffer.
struct OpenGroup {
  uint32_t end;
  const Token* token;
};

}  // namespace

std::string to_string(const TokenStream& stream) {
  std::string out;
  if (stream.empty()) return out;
  const TokenBuffer& b = *stream.buffer();
  // What was written last decides the next space: `Start` and `Glue` suppress it, `Open`
  // suppresses it only before a closing delimiter, `Other` asks for it. So `f()` gives `f ()` and
  // `f(x)` gives `f ( x )`.
  enum class Prev { Start, Open, Other, Glue } prev = Prev::Start;
  const auto separate = [&](bool closing) {
    if (prev == Prev::Other || (prev == Prev::Open && !closing)) out += ' ';
  };
  std::vector<OpenGroup> open;
  const auto close_until = [&](uint32_t i) {
    // A loop, because nested groups can end at the same index: in `((a))` both end at 3, and the
    // inner one, on top of the stack, closes first.
    while (!open.empty() && open.back().end == i) {
      const Delimiter d = open.back().token->delimiter;
      open.pop_back();
      if (d == Delimiter::None) continue;
      separate(true);
      out += close_text(d);
      prev = Prev::Other;
    }
  };
  for (uint32_t i = stream.begin_index(); i < stream.end_index(); ++i) {
    close_until(i);
    const Token& t = b.tokens[i];
    switch (t.kind) {
      case TokenKind::Group:
        open.push_back({t.end, &t});
        // `prev` stays as it was, so a space still due is written before the group's first visible
        // token, and an empty invisible group leaves no double space.
        if (t.delimiter == Delimiter::None) break;
        separate(false);
        out += open_text(t.delimiter);
        prev = Prev::Open;
        break;
      case TokenKind::Ident:
      case TokenKind::Literal:
        separate(false);
        out += b.text_of(t);
        prev = Prev::Other;
        break;
      case TokenKind::Punct: {
        separate(false);
        out += t.punct;
        prev = Prev::Other;
        // Gluing stops at the enclosing group's end, because the entry at `i + 1` may already lie
        // outside it.
        const uint32_t end = open.empty() ? stream.end_index() : open.back().end;
        if (t.spacing == Spacing::Joint && i + 1 < end) {
          const Token& next = b.tokens[i + 1];
          // `/` before `/` or `*` stays apart even when joint, as the pair would read back as a
          // comment.
          const bool glue = (next.kind == TokenKind::Punct &&
                             !(t.punct == '/' && (next.punct == '/' || next.punct == '*'))) ||
                            (t.punct == '\'' && next.kind == TokenKind::Ident);
          if (glue) prev = Prev::Glue;
        }
        break;
      }
    }
  }
  // Groups that end with the stream have no later token to trigger their closing.
  close_until(stream.end_index());
  // Text starting with `#!` and no `[` after it would read as a shebang line.
  if (out.compare(0, 2, "#!") == 0) {
    // `#! [ a ]` is left alone, while `#! a` gets a leading space.
    const size_t next = out.find_first_not_of(' ', 2);
    if (next == std::string::npos || out[next] != '[') out.insert(out.begin(), ' ');
  }
  return out;
}

std::string to_debug_string(const TokenStream& stream, const SourceMap& map) {
  std::string out;
  if (stream.empty()) return out;
  const TokenBuffer& b = *stream.buffer();
  const auto separate = [&] {
    if (!out.empty()) out += ' ';
  };
  std::vector<OpenGroup> open;
  const auto close_until = [&](uint32_t i) {
    while (!open.empty() && open.back().end == i) {
      // The reference outlives the pop because it refers to the buffer's token, not to the stack
      // entry.
      const Token& g = *open.back().token;
      open.pop_back();
      separate();
      out += g.delimiter == Delimiter::None ? "»" : close_text(g.delimiter);
      out += '@';
      out += map.describe(g.close);
    }
  };
  for (uint32_t i = stream.begin_index(); i < stream.end_index(); ++i) {
    close_until(i);
    const Token& t = b.tokens[i];
    separate();
    switch (t.kind) {
      case TokenKind::Group: {
        open.push_back({t.end, &t});
        out += t.delimiter == Delimiter::None ? "«" : open_text(t.delimiter);
        out += '@';
        const std::string at = map.describe(t.open);
        out += at;
        const std::string whole = map.describe(t.span);
        // The descriptions are compared, not the handles, so different spans that read alike print
        // once.
        if (whole != at) {
          out += '~';
          out += whole;
        }
        // Skips the span written after the switch, since a group has already written its own.
        continue;
      }
      case TokenKind::Ident:
      case TokenKind::Literal:
        out += b.text_of(t);
        break;
      case TokenKind::Punct:
        out += t.punct;
        // Shows the stored spacing whatever follows, even where the plain form would not glue.
        if (t.spacing == Spacing::Joint) out += '+';
        break;
    }
    out += '@';
    out += map.describe(t.span);
  }
  close_until(stream.end_index());
  return out;
}

}  // namespace syntax
