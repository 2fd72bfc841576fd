// Replays a fuzz target's corpus and regression inputs through the target's
// own harness (fuzz/<target>_fuzzer.cpp, compiled into this test), so every
// input a fuzzer ever found is run again under the sanitizers of the test
// build. An input that breaks an invariant or trips a sanitizer ends the
// process, which fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs() {
    std::vector<fs::path> inputs;
    for (const char* kind : {"regressions", "corpus"}) {
        const fs::path dir = fs::path(QN_FUZZ_DIR) / kind / QN_FUZZ_TARGET;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

class Replay : public ::testing::TestWithParam<fs::path> {
protected:
    static void SetUpTestSuite() {
        static bool initialized = false;
        if (!initialized) LLVMFuzzerInitialize(nullptr, nullptr);
        initialized = true;
    }
};

TEST_P(Replay, KeepsEveryInvariant) {
    std::ifstream in(GetParam(), std::ios::binary);
    ASSERT_TRUE(in) << GetParam();
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, as libFuzzer hands it over: a
    // read past its end is an error under AddressSanitizer.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
}

std::string CaseName(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.parent_path().parent_path().filename().string() + "_" +
                       info.param.filename().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, Replay, ::testing::ValuesIn(Inputs()), CaseName);

}  // namespace
