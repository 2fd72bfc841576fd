// Token table look-up speed: QN_TokenList::Find over 500 registered texts
// (keywords, operator runs, plug-in function names) side by side with a
// std::unordered_map and a plain sorted array over the same texts, for the
// same random lookups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "qnscript.h"

namespace {

constexpr size_t TEXT_COUNT = 500;
constexpr size_t LOOKUP_COUNT = 4096;  // a power of two: the loop masks the index

// Texts as blocks and function libraries register them: bare keywords and
// operators, then library-prefixed function names until there are 500.
std::vector<std::string> RegisteredTexts() {
    const char* const KEYWORDS[] = {"if",    "else",     "while",  "for",      "do",
                                    "break", "continue", "return", "function", "var",
                                    "print", "include",  "true",   "false",    "and",
                                    "or",    "not",      "list",   "string",   "number"};
    const char* const OPERATORS[] = {"=", "==", "!=", "<", "<=", ">",  ">=", "&&",  "||",  "!",
                                     "+", "-",  "*",  "/", "%",  "^",  "(",  ")",   "[",   "]",
                                     "{", "}",  ";",  ",", "\"", "//", "/*", "<a>", "</a>"};
    const char* const PREFIXES[] = {"math_", "str_", "list_", "draw_", "file_",
                                    "sys_",  "ui_",  "net_",  "time_", "db_"};
    const char* const STEMS[] = {
        "abs",   "sqrt",  "sin",    "cos",   "length", "append", "insert", "remove", "find",
        "sort",  "open",  "close",  "read",  "write",  "line",   "rect",   "circle", "text",
        "color", "now",   "format", "parse", "split",  "join",   "upper",  "lower",  "trim",
        "count", "min",   "max",    "sum",   "mean",   "query",  "fetch",  "send",   "wait",
        "show",  "hide",  "move",   "size",  "seek",   "flush",  "copy",   "clear",  "push",
        "pop",   "first", "last",   "keys",  "values"};
    std::vector<std::string> texts(std::begin(KEYWORDS), std::end(KEYWORDS));
    texts.insert(texts.end(), std::begin(OPERATORS), std::end(OPERATORS));
    for (const char* stem : STEMS)
        for (const char* prefix : PREFIXES)
            if (texts.size() < TEXT_COUNT) texts.push_back(std::string(prefix) + stem);
    return texts;
}

// Indices of present texts in random order, the same for both tables.
std::vector<size_t> LookupOrder(size_t textCount) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<size_t> pick(0, textCount - 1);
    std::vector<size_t> order(LOOKUP_COUNT);
    for (size_t& index : order) index = pick(random);
    return order;
}

void BM_TokenListFind(benchmark::State& state) {
    std::vector<std::string> texts = RegisteredTexts();
    if (texts.size() != TEXT_COUNT) state.SkipWithError("the text set is not 500 texts");
    QN_TokenList table;
    for (size_t i = 0; i < texts.size(); ++i)
        table.Add(texts[i].data(), static_cast<int>(i), TOKEN_KEYWORD, 0, nullptr, -1, 0, nullptr,
                  nullptr);
    const std::vector<size_t> order = LookupOrder(texts.size());
    std::vector<char*> keys;
    for (size_t index : order) keys.push_back(texts[index].data());
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Find(keys[next]));
        next = (next + 1) & (LOOKUP_COUNT - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TokenListFind);

void BM_UnorderedMapFind(benchmark::State& state) {
    const std::vector<std::string> texts = RegisteredTexts();
    std::unordered_map<std::string, int> table;
    for (size_t i = 0; i < texts.size(); ++i) table.emplace(texts[i], static_cast<int>(i));
    const std::vector<size_t> order = LookupOrder(texts.size());
    std::vector<std::string> keys;
    for (size_t index : order) keys.push_back(texts[index]);
    size_t next = 0;
    for (auto _ : state) {
        auto found = table.find(keys[next]);
        benchmark::DoNotOptimize(found);
        next = (next + 1) & (LOOKUP_COUNT - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_UnorderedMapFind);

// Any binary search over the texts, without the list around it: tells
// whether the cost is the search itself or the list's handling of it.
void BM_SortedArrayLowerBound(benchmark::State& state) {
    std::vector<std::string> texts = RegisteredTexts();
    std::vector<const char*> sorted;
    for (const std::string& text : texts) sorted.push_back(text.c_str());
    const auto less = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
    std::sort(sorted.begin(), sorted.end(), less);
    const std::vector<size_t> order = LookupOrder(texts.size());
    std::vector<const char*> keys;
    for (size_t index : order) keys.push_back(texts[index].c_str());
    size_t next = 0;
    for (auto _ : state) {
        auto found = std::lower_bound(sorted.begin(), sorted.end(), keys[next], less);
        benchmark::DoNotOptimize(found);
        next = (next + 1) & (LOOKUP_COUNT - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SortedArrayLowerBound);

}  // namespace

BENCHMARK_MAIN();
