#include "layout.h"

#include <cctype>
#include <vector>

namespace tools {

namespace {

using syntax::Delimiter;
using syntax::LitKind;
using syntax::TokenRef;

// One printed piece: a token, or a group's opening or closing delimiter.
struct Piece {
  enum Kind { Leaf, Open, Close } kind;
  TokenRef token;
};

bool is(const Piece* p, Piece::Kind kind, Delimiter d) {
  return p && p->kind == kind && p->token.delimiter() == d;
}
bool is_punct(const Piece* p, char c) {
  return p && p->kind == Piece::Leaf && p->token.is_punct(c);
}
bool is_leaf_punct(const Piece* p) {
  return p && p->kind == Piece::Leaf && p->token.is_punct();
}
bool is_ident(const Piece* p) {
  return p && p->kind == Piece::Leaf && p->token.is_ident();
}
bool is_open_or_close_of(const Piece* p, Piece::Kind kind) {
  return p && p->kind == kind &&
         (p->token.delimiter() == Delimiter::Parenthesis ||
          p->token.delimiter() == Delimiter::Bracket);
}

// Words after which `(` starts no call and an operator no binary operation.
bool is_keyword_word(const Piece* p) {
  if (!is_ident(p)) return false;
  const std::string_view text = p->token.text();
  return syntax::is_keyword(text) && text != "self" && text != "Self" && text != "super" &&
         text != "crate";
}

// The end of an operand: what a binary operator may follow.
bool ends_operand(const Piece* p) {
  if (!p) return false;
  if (p->kind == Piece::Leaf) {
    return p->token.is_literal() || (p->token.is_ident() && !is_keyword_word(p)) ||
           p->token.is_punct('?');
  }
  return is_open_or_close_of(p, Piece::Close);
}

const char* delimiter_text(Delimiter d, bool open) {
  switch (d) {
    case Delimiter::Parenthesis:
      return open ? "(" : ")";
    case Delimiter::Bracket:
      return open ? "[" : "]";
    case Delimiter::Brace:
      return open ? "{" : "}";
    case Delimiter::None:
      break;
  }
  return "";
}

// Whether `b` is written right after `a`, without a space. `z` comes before
// `a`, `c` after `b`.
bool glued(const Piece* z, const Piece* a, const Piece* b, const Piece* c) {
  if (!a) return true;
  if (is_leaf_punct(a) && is_leaf_punct(b)) {
    // Joint punctuation must stay joint, and nothing else may become so;
    // `/` `/` and `/` `*` would read as a comment.
    return a->token.is_joint() && !(is_punct(a, '/') && (is_punct(b, '/') || is_punct(b, '*')));
  }
  if (is_leaf_punct(a) && a->token.is_joint()) return true;  // `'` of a lifetime
  if (is_open_or_close_of(a, Piece::Open) || is_open_or_close_of(b, Piece::Close)) return true;
  if (is(a, Piece::Open, Delimiter::Brace) && is(b, Piece::Close, Delimiter::Brace)) return true;
  if (is_punct(b, ':') && b->token.is_joint()) {
    // A path separator after a name; not after `if` or `=`.
    return is_ident(a) && !is_keyword_word(a);
  }
  if (is_punct(b, ',') || is_punct(b, ';') || is_punct(b, ':') || is_punct(b, '?')) {
    return !is_leaf_punct(a) && !is(a, Piece::Open, Delimiter::Brace) &&
           !(is_punct(b, ':') && is(a, Piece::Close, Delimiter::Brace));
  }
  if (is_punct(b, '.')) {
    if (is_ident(a) || is_open_or_close_of(a, Piece::Close)) return true;
    // `1.` would lex as a float; `1.f` is an integer, a dot and a name.
    if (a->kind == Piece::Leaf && a->token.is_literal()) {
      const bool bare_integer =
          a->token.lit_kind() == LitKind::Integer && a->token.suffix().empty();
      return !bare_integer || is_ident(c);
    }
    return false;
  }
  if (is_punct(a, '.')) return b->kind == Piece::Leaf && !b->token.is_punct();
  // The second `:` of a path separator.
  if (is_punct(a, ':') && z && z->kind == Piece::Leaf && z->token.is_punct(':') &&
      z->token.is_joint()) {
    return is_ident(b) || is(b, Piece::Open, Delimiter::Brace);
  }
  if (is_open_or_close_of(b, Piece::Open)) {
    return (is_ident(a) && !is_keyword_word(a)) || is_open_or_close_of(a, Piece::Close) ||
           is_punct(a, '!') || is_punct(a, '#');
  }
  // A macro's `!`.
  if (is_punct(b, '!') && is_ident(a) && c && c->kind == Piece::Open) return true;
  if (is_punct(a, '!') && b->kind == Piece::Open && is_ident(z)) return true;
  // A prefix operator (`%` and `?` are the field formats of the macros).
  if ((is_punct(a, '&') || is_punct(a, '*') || is_punct(a, '!') || is_punct(a, '-') ||
       is_punct(a, '%') || is_punct(a, '?')) &&
      !is_leaf_punct(b) && b->kind != Piece::Close && !ends_operand(z)) {
    return true;
  }
  return false;
}

// A brace group short enough for one line: `{ x }`, `{ self.0 }`,
// `{ a + b }`; nothing that holds a statement, an attribute or a group.
// Only the branches of `if ... else` are kept so: a one-line block in other
// places sets off the compiler's `unused_braces` lint, which a block spread
// over lines does not.
bool short_block(TokenRef group) {
  if (group.end() - group.index() - 1 > 4) return false;
  for (uint32_t i = group.index() + 1; i < group.end(); ++i) {
    TokenRef t(group.buffer(), i);
    if (t.is_group() || t.is_punct(';') || t.is_punct(',') || t.is_punct('#')) return false;
  }
  return true;
}

}  // namespace

std::string layout(const syntax::TokenStream& stream, const std::string& indent) {
  std::vector<Piece> pieces;
  std::vector<size_t> close_of;  // for an opening piece, its closing one
  if (!stream.empty()) {
    const syntax::TokenBuffer& buffer = *stream.buffer();
    std::vector<uint32_t> open_ends;
    std::vector<TokenRef> open_groups;
    std::vector<size_t> open_pieces;
    uint32_t i = stream.begin_index();
    while (i < stream.end_index() || !open_ends.empty()) {
      if (!open_ends.empty() && i == open_ends.back()) {
        if (open_groups.back().delimiter() != Delimiter::None) {
          close_of[open_pieces.back()] = pieces.size();
          open_pieces.pop_back();
          pieces.push_back({Piece::Close, open_groups.back()});
          close_of.push_back(0);
        }
        open_ends.pop_back();
        open_groups.pop_back();
        continue;
      }
      TokenRef t(&buffer, i);
      if (t.is_group()) {
        if (t.delimiter() != Delimiter::None) {
          open_pieces.push_back(pieces.size());
          pieces.push_back({Piece::Open, t});
          close_of.push_back(0);
        }
        open_ends.push_back(t.end());
        open_groups.push_back(t);
      } else {
        pieces.push_back({Piece::Leaf, t});
        close_of.push_back(0);
      }
      ++i;
    }
  }

  // One frame per open delimited group, and one for the stream itself.
  struct Frame {
    bool brace_level;       // its entries are statements, items or fields
    bool one_line = false;  // a short brace group kept on one line
    int angles = 0;         // `<` not yet closed by `>`, roughly
    int generics = 0;       // of those, the ones written as `Name<`
  };
  std::vector<Frame> frames{{true}};
  int depth = 0;  // open non-empty braces
  std::string out;
  bool line_start = true;
  bool newline = false;
  size_t attribute_close = SIZE_MAX;  // where an attribute on its own line ends
  size_t generic_open = SIZE_MAX;     // the last `Name<`
  size_t generic_close = SIZE_MAX;    // the last `>` that closed one

  auto at = [&](size_t k) { return k < pieces.size() ? &pieces[k] : nullptr; };
  for (size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    const Piece* prev = k > 0 ? &pieces[k - 1] : nullptr;
    const Piece* next = at(k + 1);
    const bool closes_brace = p.kind == Piece::Close && p.token.delimiter() == Delimiter::Brace;
    if (p.kind == Piece::Close) {
      const bool one_line = frames.back().one_line;
      frames.pop_back();
      if (closes_brace && !one_line) {
        --depth;
        newline = true;
      }
    }
    if (newline && !line_start) {
      out += '\n';
      out += indent;
      for (int d = 0; d < depth; ++d) out += "    ";
      line_start = true;
    }
    newline = false;
    // `Name<...>`, `fn name<...>` and `::<...>`: generic arguments after a
    // capitalised name, a function's name or a path separator read as one
    // word.
    const Piece* before_prev = k > 1 ? &pieces[k - 2] : nullptr;
    const bool opens_generics =
        is_punct(&p, '<') &&
        ((!p.token.is_joint() && is_ident(prev) &&
          std::isupper(static_cast<unsigned char>(prev->token.text()[0]))) ||
         (is_ident(prev) && is_ident(before_prev) && before_prev->token.is_ident("fn")) ||
         (is_punct(prev, ':') && is_punct(before_prev, ':') && before_prev->token.is_joint()));
    const bool closes_generics = is_punct(&p, '>') && frames.back().generics > 0 &&
                                 !(is_punct(prev, '-') && prev->token.is_joint());
    bool glue = glued(before_prev, prev, &p, next);
    if (opens_generics || (closes_generics && !is_leaf_punct(prev)) ||
        (is_punct(prev, '<') && generic_open == k - 1 && !is_leaf_punct(&p)) ||
        (generic_close == k - 1 && is(&p, Piece::Open, Delimiter::Parenthesis))) {
      glue = true;
    }
    if (opens_generics) {
      ++frames.back().generics;
      generic_open = k;
    } else if (closes_generics) {
      --frames.back().generics;
      generic_close = k;
    }
    if (!line_start && !glue) out += ' ';
    Frame& frame = frames.back();
    switch (p.kind) {
      case Piece::Open:
        out += delimiter_text(p.token.delimiter(), true);
        if (p.token.delimiter() != Delimiter::Brace) {
          frames.push_back({false});
        } else if (p.token.end() == p.token.index() + 1 ||
                   (short_block(p.token) && ((is_ident(prev) && prev->token.is_ident("else")) ||
                                             (is_ident(at(close_of[k] + 1)) &&
                                              at(close_of[k] + 1)->token.is_ident("else"))))) {
          frames.push_back({false, true});
        } else {
          frames.push_back({true});
          ++depth;
          newline = true;
        }
        break;
      case Piece::Close:
        out += delimiter_text(p.token.delimiter(), false);
        if (k == attribute_close) {
          newline = true;
        } else if (closes_brace && frames.back().brace_level) {
          // Statements and items end at their block; an expression goes on.
          newline =
              !next || is_punct(next, '#') ||
              !(is_leaf_punct(next) || next->kind == Piece::Close ||
                (is_ident(next) && (next->token.is_ident("else") || next->token.is_ident("as"))));
        }
        break;
      case Piece::Leaf: {
        const TokenRef t = p.token;
        if (t.is_punct()) {
          out += t.punct();
        } else {
          out += t.text();
        }
        if (!frame.brace_level || !t.is_punct()) break;
        const bool alone = !t.is_joint();
        if (t.is_punct('#') && line_start && next) {
          // An outer or inner attribute on its own line.
          size_t group = k + 1;
          if (is_punct(next, '!')) ++group;
          if (is(at(group), Piece::Open, Delimiter::Bracket)) attribute_close = close_of[group];
        }
        if (t.is_punct('<')) {
          ++frame.angles;
        } else if (t.is_punct('>') && !(is_punct(prev, '-') || is_punct(prev, '=')) &&
                   frame.angles > 0) {
          --frame.angles;
        } else if (t.is_punct('>') && is_punct(prev, '=') && prev->token.is_joint()) {
          frame.angles = 0;
        }
        if (alone && t.is_punct(';')) {
          frame.angles = 0;
          newline = true;
        } else if (alone && t.is_punct(',') && frame.angles == 0) {
          newline = true;
        }
        break;
      }
    }
    line_start = false;
  }
  return out;
}

}  // namespace tools
