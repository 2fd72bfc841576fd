// Variable table look-up speed: QN_VarTable::Find over 10,000 variables with
// random names, side by side with std::lower_bound and strcmp over a sorted
// array of the same names, for the same random lookups of present names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qnscript.h"

namespace {

constexpr size_t NAME_COUNT = 10000;
constexpr size_t LOOKUP_COUNT = 4096;  // a power of two: the loop masks the index

// Distinct random lower-case names of 3 to 10 letters.
std::vector<std::string> RandomNames() {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> length(3, 10);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::set<std::string> names;
    while (names.size() < NAME_COUNT) {
        std::string name(static_cast<size_t>(length(random)), ' ');
        for (char& c : name) c = static_cast<char>(letter(random));
        names.insert(name);
    }
    std::vector<std::string> shuffled(names.begin(), names.end());
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    return shuffled;
}

// Copies of present names in random order, the same for both searches; they
// are separate strings, so neither search meets its own pointers.
std::vector<std::string> LookupKeys(const std::vector<std::string>& names) {
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, names.size() - 1);
    std::vector<std::string> keys(LOOKUP_COUNT);
    for (std::string& key : keys) key = names[pick(random)];
    return keys;
}

void BM_VarTableFind(benchmark::State& state) {
    std::vector<std::string> names = RandomNames();
    QN_VarTable table;
    for (std::string& name : names) table.Assign(1.0, name.data());
    if (table.count != static_cast<int>(NAME_COUNT)) state.SkipWithError("names were lost");
    std::vector<std::string> keys = LookupKeys(names);
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Find(keys[next].data()));
        next = (next + 1) & (LOOKUP_COUNT - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_VarTableFind);

// The baseline: a plain halving search over the same sorted names, with the
// equality test a look-up needs to say found or not.
void BM_SortedArrayLowerBound(benchmark::State& state) {
    const std::vector<std::string> names = RandomNames();
    std::vector<const char*> sorted;
    for (const std::string& name : names) sorted.push_back(name.c_str());
    const auto less = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
    std::sort(sorted.begin(), sorted.end(), less);
    const std::vector<std::string> keys = LookupKeys(names);
    size_t next = 0;
    for (auto _ : state) {
        const char* key = keys[next].c_str();
        auto found = std::lower_bound(sorted.begin(), sorted.end(), key, less);
        const char* hit = found != sorted.end() && std::strcmp(*found, key) == 0 ? *found : nullptr;
        benchmark::DoNotOptimize(hit);
        next = (next + 1) & (LOOKUP_COUNT - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SortedArrayLowerBound);

}  // namespace

BENCHMARK_MAIN();
