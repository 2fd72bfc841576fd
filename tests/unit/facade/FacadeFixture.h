// The fixture of the façade tests: a folder of its own for program files and
// the engine's working files (so tests may run in parallel), and options
// whose output sink keeps what print() wrote.
#ifndef QN_FACADE_FIXTURE_H
#define QN_FACADE_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestPlatform.h"
#include "qn/qn.hpp"

namespace qntest {

class Facade : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("qn_facade_" + std::to_string(qntest::ProcessId()) + "_" + test->test_suite_name() +
               "_" + test->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        options.workingDirectory = (dir / "work").string();
        options.output = [this](std::string_view text) { output += text; };
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes a program file under the fixture's folder; returns its path.
    std::string Write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    std::filesystem::path dir;
    qn::Options options;
    std::string output;
};

}  // namespace qntest

#endif
