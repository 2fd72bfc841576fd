// Replays a fuzz target's regression inputs and corpus through the target's
// own harness (fuzz/<target>_fuzzer.cpp, compiled into this test), so every
// input a fuzzer ever found is run again under the sanitizers of the test
// build. The folders are read when the test runs, so an input added to them
// counts at once. An input that breaks an invariant or trips a sanitizer
// ends the process, which fails the test; the name of the input being run
// is written first, so the log says which one it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const char* kind) {
    std::vector<fs::path> inputs;
    const fs::path dir = fs::path(QN_FUZZ_DIR) / kind / QN_FUZZ_TARGET;
    if (fs::is_directory(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

void ReplayAll(const char* kind) {
    static bool initialized = false;
    if (!initialized) LLVMFuzzerInitialize(nullptr, nullptr);
    initialized = true;
    const std::vector<fs::path> inputs = Inputs(kind);
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        std::fprintf(stderr, "replay: %s\n", input.string().c_str());
        std::ifstream in(input, std::ios::binary);
        ASSERT_TRUE(in);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        // A copy of exactly the input's size, as libFuzzer hands it over: a
        // read past its end is an error under AddressSanitizer.
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
    }
    std::fprintf(stderr, "replay: %zu %s inputs of %s\n", inputs.size(), kind, QN_FUZZ_TARGET);
}

TEST(Replay, EveryRegressionInputKeepsTheInvariants) { ReplayAll("regressions"); }

TEST(Replay, EveryCorpusInputKeepsTheInvariants) {
    ReplayAll("corpus");
    EXPECT_FALSE(Inputs("corpus").empty());
}

}  // namespace
