// Expansion speed over real functions, through the C boundary.
//
//   expand_bench [benchmark flags] [--corpus=PATH]...
//
// Every function item of the corpus (by default the Debian-packaged sources
// of regex, regex-syntax, itertools, nom, serde, semver, memchr and smallvec
// under /usr/share/cargo/registry; `--corpus=` or the colon-separated
// LANTERN_BENCH_CORPUS replace them) is cut out with our own lexer and
// parser and flattened the way the bridge flattens its input: one span handle
// per token, three per group. Then, under each of a few argument lists:
//
//   expand/<args>  `lantern_instrument` on the flat input, output freed
//   echo/<args>    the same input through the same conversion code (ffi.cpp
//                  built a second time with an expansion that returns the
//                  item), so expand/echo is what the expansion itself adds;
//                  an item handed back unchanged crosses back as a few
//                  input-tree entries, so this is mostly the import
//   core/<args>    `lantern::instrument` on token streams, no boundary
//   wide/<n>       one function of `n` parameters with `n` custom fields, each
//                  value naming a parameter (needs no corpus); the complexity
//                  fit shows whether the expansion stays linear in `n`
//
// One iteration is one pass over all functions; `per_fn` is the mean time per
// function and `tokens` the input tokens per second. `memory/...` reports the
// peak heap use of one expansion (everything allocated from the call to the
// release of its output), from a counting allocator that lives in this binary
// only.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "lib/ffi.h"
#include "lib/instrument.h"
#include "lib/maybe_item_fn.h"
#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

// ffi.cpp compiled again with its expansion replaced by an echo (see
// CMakeLists.txt): same import, output check and export.
extern "C" int32_t lantern_bench_echo(lantern_stream args, lantern_stream item, uint32_t span_count,
                                      lantern_stream* out, void** out_handle);
extern "C" void lantern_bench_echo_free(void* out_handle);

// ---- Counting allocator ------------------------------------------------------
//
// Counts only while `g_counting` is set; sizes come from malloc_usable_size, so
// blocks allocated before counting started and freed during it are handled
// (the peak is taken relative to the level at the start).

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_allocations{0};

void* counted_alloc(size_t size, size_t align) {
  if (size == 0) size = 1;
  void* p = align <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(align, (size + align - 1) / align * align);
  if (p != nullptr && g_counting.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const int64_t now = g_current.fetch_add(static_cast<int64_t>(malloc_usable_size(p)),
                                            std::memory_order_relaxed) +
                        static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
  return p;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  if (g_counting.load(std::memory_order_relaxed)) {
    g_current.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
  std::free(p);
}

void* counted_new(size_t size, size_t align) {
  void* p = counted_alloc(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t n) {
  return counted_new(n, 0);
}
void* operator new[](size_t n) {
  return counted_new(n, 0);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return counted_alloc(n, 0);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return counted_alloc(n, 0);
}
void* operator new(size_t n, std::align_val_t a) {
  return counted_new(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a) {
  return counted_new(n, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept {
  counted_free(p);
}
void operator delete[](void* p) noexcept {
  counted_free(p);
}
void operator delete(void* p, size_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, size_t) noexcept {
  counted_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  counted_free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  counted_free(p);
}

namespace {

namespace fs = std::filesystem;
using syntax::NodeKind;
using syntax::SyntaxNode;
using syntax::TokenKind;
using syntax::TokenStream;

// ---- Flat input, as the bridge builds it --------------------------------------

struct FlatInput {
  std::vector<lantern_token> tokens;
  std::string text;

  lantern_stream raw() const { return {tokens.data(), tokens.size(), text.data(), text.size()}; }
};

// Flattens `stream`, numbering spans from `next_span` in the bridge's order
// (a group's span, open and close, then its contents).
FlatInput flatten(const TokenStream& stream, uint32_t& next_span) {
  FlatInput flat;
  if (stream.empty()) return flat;
  const syntax::TokenBuffer& buffer = *stream.buffer();
  flat.tokens.reserve(stream.flat_size());
  for (uint32_t i = stream.begin_index(); i < stream.end_index(); ++i) {
    const syntax::Token& t = buffer.tokens[i];
    lantern_token f{};
    f.span = next_span++;
    switch (t.kind) {
      case TokenKind::Group:
        f.kind = LANTERN_GROUP;
        f.detail = static_cast<uint8_t>(t.delimiter);
        f.open = next_span++;
        f.close = next_span++;
        f.len = t.end - i - 1;
        break;
      case TokenKind::Punct:
        f.kind = LANTERN_PUNCT;
        f.ch = static_cast<uint8_t>(t.punct);
        f.detail = t.spacing == syntax::Spacing::Joint ? 1 : 0;
        break;
      case TokenKind::Ident:
      case TokenKind::Literal: {
        std::string_view text = buffer.text_of(t);
        f.kind = t.kind == TokenKind::Ident ? LANTERN_IDENT : LANTERN_LITERAL;
        if (t.kind == TokenKind::Ident && text.size() > 2 && text.substr(0, 2) == "r#") {
          text.remove_prefix(2);
          f.detail = 1;
        }
        f.text_offset = static_cast<uint32_t>(flat.text.size());
        f.text_size = static_cast<uint32_t>(text.size());
        flat.text += text;
        break;
      }
    }
    flat.tokens.push_back(f);
  }
  return flat;
}

// ---- Corpus --------------------------------------------------------------------

// Item span handles start above every argument list's, as the bridge numbers
// them: the arguments' first, then the item's (the core sizes a table by the
// handle count).
constexpr uint32_t kItemSpanBase = 128;

struct Function {
  std::string name;  // file and function name, for the memory report
  TokenStream tokens;
  FlatInput flat;
  uint32_t span_count = 0;
};

struct Corpus {
  std::vector<Function> functions;
  size_t files = 0;
  size_t unparsed_files = 0;
  size_t tokens = 0;  // flat input entries of all functions
};

// Every ItemFn under `root`, nested ones included, in source order.
void collect_fns(const SyntaxNode& root, std::vector<SyntaxNode>& out) {
  std::vector<SyntaxNode> stack{root};
  while (!stack.empty()) {
    SyntaxNode node = stack.back();
    stack.pop_back();
    if (node.is(NodeKind::ItemFn)) out.push_back(node);
    for (size_t i = node.element_count(); i-- > 0;) {
      const syntax::Element e = node.element(i);
      if (e.kind == syntax::Element::Node) stack.push_back(node.node_at(e));
    }
  }
}

void add_file(const fs::path& path, Corpus& corpus) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  ++corpus.files;
  syntax::SourceMap map;
  auto lexed = syntax::lex(text, map);
  if (!lexed) {
    ++corpus.unparsed_files;
    return;
  }
  syntax::Parser p(*lexed);
  auto file = syntax::parse_file(p);
  if (!file) {
    ++corpus.unparsed_files;
    return;
  }
  std::vector<SyntaxNode> fns;
  collect_fns(p.node(*file), fns);
  for (size_t i = 0; i < fns.size(); ++i) {
    Function f;
    const syntax::TokenRef ident = lantern::fn_ident(fns[i].child(NodeKind::Signature));
    f.name = path.string() + ": fn " + (ident.valid() ? std::string(ident.text()) : "?");
    // A buffer of its own, as the compiler hands over one item.
    const TokenStream item = fns[i].tokens();
    auto buffer = std::make_shared<syntax::TokenBuffer>();
    buffer->tokens.assign(item.buffer()->tokens.begin() + item.begin_index(),
                          item.buffer()->tokens.begin() + item.end_index());
    for (syntax::Token& t : buffer->tokens) {
      t.end -= item.begin_index();
      if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) {
        const std::string_view text = item.buffer()->text_of(t);
        t.text_offset = static_cast<uint32_t>(buffer->text.size());
        buffer->text += text;
      }
    }
    const uint32_t size = static_cast<uint32_t>(buffer->tokens.size());
    f.tokens = TokenStream(std::move(buffer), 0, size);
    uint32_t next_span = kItemSpanBase;
    f.flat = flatten(f.tokens, next_span);
    f.span_count = next_span;
    corpus.tokens += f.flat.tokens.size();
    corpus.functions.push_back(std::move(f));
  }
}

Corpus load(const std::vector<std::string>& roots) {
  std::vector<fs::path> files;
  for (const std::string& root : roots) {
    std::error_code ec;
    if (fs::is_regular_file(root, ec)) {
      files.emplace_back(root);
      continue;
    }
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".rs") files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  Corpus corpus;
  for (const fs::path& f : files) add_file(f, corpus);
  return corpus;
}

std::vector<std::string> default_roots() {
  const fs::path registry = "/usr/share/cargo/registry";
  const char* crates[] = {"regex", "regex-syntax", "itertools", "nom",
                          "serde", "semver",       "memchr",    "smallvec"};
  std::vector<std::string> roots;
  std::error_code ec;
  for (const char* crate : crates) {
    const std::string prefix = std::string(crate) + "-";
    for (fs::directory_iterator it(registry, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
          name[prefix.size()] >= '0' && name[prefix.size()] <= '9') {
        roots.push_back(it->path().string());
      }
    }
  }
  std::sort(roots.begin(), roots.end());
  return roots;
}

std::vector<std::string> split_paths(const char* list) {
  std::vector<std::string> out;
  const std::string s = list != nullptr ? list : "";
  size_t start = 0;
  while (start <= s.size()) {
    size_t colon = s.find(':', start);
    if (colon == std::string::npos) colon = s.size();
    if (colon > start) out.push_back(s.substr(start, colon - start));
    start = colon + 1;
  }
  return out;
}

// ---- Argument lists --------------------------------------------------------------

struct ArgList {
  const char* label;
  const char* text;
  TokenStream tokens;
  FlatInput flat;
};

std::vector<ArgList> make_arg_lists() {
  std::vector<ArgList> lists = {
      {"none", "", {}, {}},
      {"skip_all", "skip_all", {}, {}},
      {"err", "err", {}, {}},
      {"ret_level", "ret, level = \"debug\"", {}, {}},
      {"fields", "fields(request.id = 42, user = %name, ?state, done = false)", {}, {}},
  };
  for (ArgList& a : lists) {
    syntax::SourceMap map;
    auto lexed = syntax::lex(a.text, map);
    if (!lexed) {
      std::cerr << "expand_bench: argument list does not lex: " << a.text << "\n";
      std::exit(1);
    }
    a.tokens = *lexed;
    uint32_t next_span = 1;
    a.flat = flatten(a.tokens, next_span);
    if (next_span > kItemSpanBase) {
      std::cerr << "expand_bench: argument list has too many spans: " << a.text << "\n";
      std::exit(1);
    }
  }
  return lists;
}

// ---- Benchmarks -------------------------------------------------------------------

using Entry = int32_t (*)(lantern_stream, lantern_stream, uint32_t, lantern_stream*, void**);
using Release = void (*)(void*);

void report(benchmark::State& state, const Corpus& corpus) {
  state.counters["per_fn"] = benchmark::Counter(
      static_cast<double>(corpus.functions.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(corpus.tokens),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void run_boundary(benchmark::State& state, const Corpus* corpus, const ArgList* args, Entry entry,
                  Release release) {
  size_t out_tokens = 0;
  for (auto _ : state) {
    out_tokens = 0;
    for (const Function& f : corpus->functions) {
      lantern_stream out;
      void* handle = nullptr;
      const int32_t status = entry(args->flat.raw(), f.flat.raw(), f.span_count, &out, &handle);
      benchmark::DoNotOptimize(status);
      out_tokens += out.count;
      release(handle);
    }
  }
  report(state, *corpus);
  state.counters["out_per_in"] =
      static_cast<double>(out_tokens) / static_cast<double>(corpus->tokens);
}

void bm_expand(benchmark::State& state, const Corpus* corpus, const ArgList* args) {
  run_boundary(state, corpus, args, lantern_instrument, lantern_output_free);
}

void bm_echo(benchmark::State& state, const Corpus* corpus, const ArgList* args) {
  run_boundary(state, corpus, args, lantern_bench_echo, lantern_bench_echo_free);
}

}  // namespace

namespace lantern {

// The expansion the echo build of ffi.cpp calls.
syntax::TokenStream bench_echo_instrument(const syntax::TokenStream&,
                                          const syntax::TokenStream& item) {
  return item;
}

}  // namespace lantern

namespace {

void bm_core(benchmark::State& state, const Corpus* corpus, const ArgList* args) {
  for (auto _ : state) {
    for (const Function& f : corpus->functions) {
      TokenStream out = lantern::instrument(args->tokens, f.tokens);
      benchmark::DoNotOptimize(out);
    }
  }
  report(state, *corpus);
}

void bm_wide(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string params;
  std::string fields = "fields(";
  for (size_t i = 0; i < n; ++i) {
    const std::string index = std::to_string(i);
    params += "p" + index + ": u8, ";
    fields += "f" + index + " = p" + index + " + 1, ";
  }
  fields += ")";
  syntax::SourceMap args_map;
  syntax::SourceMap item_map;
  auto args = syntax::lex(fields, args_map);
  auto item = syntax::lex("fn f(" + params + ") {}", item_map);
  if (!args || !item) {
    state.SkipWithError("the wide function does not lex");
    return;
  }
  for (auto _ : state) {
    TokenStream out = lantern::instrument(*args, *item);
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(state.range(0));
}

// Peak heap bytes of one boundary expansion, output included, and the
// number of allocations it made.
struct Usage {
  int64_t peak = 0;
  int64_t allocations = 0;
};

Usage usage_of(const Function& f, const ArgList& args) {
  lantern_stream out;
  void* handle = nullptr;
  g_current.store(0);
  g_peak.store(0);
  g_allocations.store(0);
  g_counting.store(true);
  lantern_instrument(args.flat.raw(), f.flat.raw(), f.span_count, &out, &handle);
  lantern_output_free(handle);
  g_counting.store(false);
  return {g_peak.load(), g_allocations.load()};
}

// The largest function's peak, and over the whole corpus a least-squares
// line peak = fixed + per_token * tokens with the worst ratio of a peak to
// that line: a ratio near 1 at every size means growth linear in the item.
void bm_memory(benchmark::State& state, const Corpus* corpus, const ArgList* args) {
  const Function* largest = &corpus->functions.front();
  for (const Function& f : corpus->functions) {
    if (f.flat.tokens.size() > largest->flat.tokens.size()) largest = &f;
  }
  Usage big;
  double fixed = 0;
  double per_token = 0;
  double worst = 0;
  double allocations = 0;
  // Function-local templates are built on first use: not part of any one
  // expansion's cost.
  usage_of(*largest, *args);
  for (auto _ : state) {
    big = usage_of(*largest, *args);
    std::vector<std::pair<double, double>> points;  // (tokens, peak)
    allocations = 0;
    for (const Function& f : corpus->functions) {
      const Usage u = usage_of(f, *args);
      points.emplace_back(static_cast<double>(f.flat.tokens.size()), static_cast<double>(u.peak));
      allocations += static_cast<double>(u.allocations);
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    const double n = static_cast<double>(points.size());
    per_token = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    fixed = (sy - per_token * sx) / n;
    worst = 0;
    for (const auto& [x, y] : points) worst = std::max(worst, y / (fixed + per_token * x));
  }
  state.SetLabel(largest->name);
  state.counters["largest_tokens"] = static_cast<double>(largest->flat.tokens.size());
  state.counters["largest_peak_bytes"] = static_cast<double>(big.peak);
  state.counters["largest_allocs"] = static_cast<double>(big.allocations);
  state.counters["fit_fixed_bytes"] = fixed;
  state.counters["fit_bytes_per_token"] = per_token;
  state.counters["worst_over_fit"] = worst;
  state.counters["allocs_per_fn"] = allocations / static_cast<double>(corpus->functions.size());
  state.counters["allocs_per_token"] = allocations / static_cast<double>(corpus->tokens);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--corpus=", 0) == 0) {
      roots.push_back(arg.substr(9));
    } else {
      std::cerr << "expand_bench: unknown argument " << arg << "\n";
      return 2;
    }
  }
  if (roots.empty()) roots = split_paths(std::getenv("LANTERN_BENCH_CORPUS"));
  if (roots.empty()) roots = default_roots();
  benchmark::RegisterBenchmark("wide", bm_wide)
      ->Arg(1000)
      ->Arg(10000)
      ->Arg(30000)
      ->Arg(100000)
      ->Complexity()
      ->Unit(benchmark::kMillisecond);
  const Corpus corpus = load(roots);
  if (corpus.functions.empty()) {
    std::cout << "expand_bench: no functions found (give --corpus=PATH or set "
                 "LANTERN_BENCH_CORPUS), only the wide function\n";
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  size_t largest = 0;
  for (const Function& f : corpus.functions) largest = std::max(largest, f.flat.tokens.size());
  std::cout << "expand_bench: " << corpus.files << " files (" << corpus.unparsed_files
            << " not parsed), " << corpus.functions.size() << " functions, " << corpus.tokens
            << " tokens, largest " << largest << " tokens\n";

  const std::vector<ArgList> arg_lists = make_arg_lists();
  for (const ArgList& a : arg_lists) {
    const std::string label = a.label;
    benchmark::RegisterBenchmark(("expand/" + label).c_str(), bm_expand, &corpus, &a)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("echo/" + label).c_str(), bm_echo, &corpus, &a)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("core/" + label).c_str(), bm_core, &corpus, &a)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("memory/none", bm_memory, &corpus, &arg_lists[0])
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memory/fields", bm_memory, &corpus, &arg_lists[4])
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
