// Lexing and parsing speed over a corpus of Rust sources.
//
//   parse_bench [benchmark flags] [PATH...]
//
// The `.rs` files under the paths (or, with none given, under the
// colon-separated paths of LANTERN_BENCH_CORPUS) are read once; each
// benchmark then lexes them, or lexes and parses them as whole files, and
// reports bytes and tokens per second. Without any file it reports that it
// skips and runs nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"

namespace fs = std::filesystem;

namespace {

struct Corpus {
  std::vector<std::string> texts;
  size_t bytes = 0;
  size_t tokens = 0;  // flat token count of the files that lex
};

void add_file(const fs::path& path, Corpus& corpus) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream ss;
  ss << in.rdbuf();
  corpus.texts.push_back(ss.str());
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
  for (const std::string& text : corpus.texts) {
    corpus.bytes += text.size();
    syntax::SourceMap map;
    auto lexed = syntax::lex(text, map);
    if (lexed) corpus.tokens += lexed->flat_size();
  }
  return corpus;
}

void report(benchmark::State& state, const Corpus& corpus) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(corpus.tokens),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void lex_corpus(benchmark::State& state, const Corpus* corpus) {
  for (auto _ : state) {
    for (const std::string& text : corpus->texts) {
      syntax::SourceMap map;
      auto lexed = syntax::lex(text, map);
      benchmark::DoNotOptimize(lexed);
    }
  }
  report(state, *corpus);
}

void lex_and_parse_corpus(benchmark::State& state, const Corpus* corpus) {
  for (auto _ : state) {
    for (const std::string& text : corpus->texts) {
      syntax::SourceMap map;
      auto lexed = syntax::lex(text, map);
      if (!lexed) continue;
      syntax::Parser p(*lexed);
      auto file = syntax::parse_file(p);
      benchmark::DoNotOptimize(file);
    }
  }
  report(state, *corpus);
}

std::vector<std::string> split_paths(const char* list) {
  std::vector<std::string> out;
  std::string s = list ? list : "";
  size_t start = 0;
  while (start <= s.size()) {
    size_t colon = s.find(':', start);
    if (colon == std::string::npos) colon = s.size();
    if (colon > start) out.push_back(s.substr(start, colon - start));
    start = colon + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> roots(argv + 1, argv + argc);
  if (roots.empty()) roots = split_paths(std::getenv("LANTERN_BENCH_CORPUS"));
  const Corpus corpus = load(roots);
  if (corpus.texts.empty()) {
    std::cout << "parse_bench: no .rs files (give paths or set LANTERN_BENCH_CORPUS), skipping\n";
    return 0;
  }
  std::cout << "parse_bench: " << corpus.texts.size() << " files, " << corpus.bytes << " bytes, "
            << corpus.tokens << " tokens\n";
  benchmark::RegisterBenchmark("lex", lex_corpus, &corpus)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lex_and_parse", lex_and_parse_corpus, &corpus)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
