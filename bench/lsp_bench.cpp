// The language server's latency and memory: the time from a whole-text
// change of a 1,000-line document to the diagnostics published for it,
// through the real qn binary over pipes (JSON framing, the checker thread,
// the engine's check), side by side with the engine's check of the same
// text in this process (qn::Engine::LoadText) and with a "qn check" process
// of the same file. The server's resident memory is read over 1,000
// changes of one document.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "LspClient.h"
#include "qn/qn.hpp"

namespace {

namespace fs = std::filesystem;
using qntest::Json;
using qntest::LspClient;

constexpr double WAIT = 30;

// About 1,000 lines: 90 functions of 11 lines and a main calling them. The
// broken form has an undefined variable in its 45th function.
std::string Program(bool broken) {
    std::ostringstream s;
    s << "num total = 0;\n\n";
    for (int i = 0; i < 90; ++i) {
        s << "num f" << i << "(num x) {\n"
          << "  num y = x * 2;\n"
          << "  if (y > 10) {\n"
          << "    " << (broken && i == 45 ? "z" : "y") << " = y - 1;\n"
          << "  }\n"
          << "  while (y > 100) {\n"
          << "    y = y / 2;\n"
          << "  }\n"
          << "  return y + " << i << ";\n"
          << "}\n\n";
    }
    s << "void main() {\n";
    for (int i = 0; i < 90; i += 9) s << "  total = total + f" << i << "(" << i << ");\n";
    s << "  print(total);\n}\n";
    return s.str();
}

struct Files {
    std::string folder, path, uri;
    Files() {
        folder =
            (fs::temp_directory_path() / ("qn_lsp_bench_" + std::to_string(getpid()))).string();
        fs::create_directories(folder);
        path = folder + "/program.qn";
        uri = "file://" + path;
        std::ofstream(path, std::ios::binary) << Program(false);
    }
    ~Files() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

const Files& Workload() {
    static const Files files;
    return files;
}

Json Message(const std::string& method, const Json& params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
}

// A server with the document open and its first diagnostics in.
std::unique_ptr<LspClient> OpenServer() {
    auto client = std::make_unique<LspClient>(QN_BINARY);
    client->Send({{"jsonrpc", "2.0"},
                  {"id", 1},
                  {"method", "initialize"},
                  {"params", {{"capabilities", Json::object()}}}});
    client->WaitFor([](const Json& m) { return m.contains("id"); }, WAIT);
    client->Send(Message("textDocument/didOpen", {{"textDocument",
                                                   {{"uri", Workload().uri},
                                                    {"languageId", "qn"},
                                                    {"version", 0},
                                                    {"text", Program(false)}}}}));
    client->WaitFor(
        [](const Json& m) { return m.value("method", "") == "textDocument/publishDiagnostics"; },
        WAIT);
    return client;
}

// One change and the wait for its diagnostics; false when none came.
bool ChangeAndWait(LspClient& client, int version, const std::string& text, bool expectError) {
    client.Send(Message("textDocument/didChange",
                        {{"textDocument", {{"uri", Workload().uri}, {"version", version}}},
                         {"contentChanges", Json::array({{{"text", text}}})}}));
    auto published = client.WaitFor(
        [&](const Json& m) {
            return m.value("method", "") == "textDocument/publishDiagnostics" &&
                   m["params"].value("version", -1) == version;
        },
        WAIT);
    return published && published->at("params").at("diagnostics").empty() != expectError;
}

long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Change to diagnostics, alternating a clean and a broken text so that
// every publication differs from the one before.
void BM_LspDiagnosticsAfterChange(benchmark::State& state) {
    const std::string texts[2] = {Program(false), Program(true)};
    auto client = OpenServer();
    int version = 0;
    for (auto _ : state) {
        ++version;
        if (!ChangeAndWait(*client, version, texts[version % 2], version % 2 == 1)) {
            state.SkipWithError("no or wrong diagnostics");
            break;
        }
    }
    client->CloseInput();
    client->WaitExit(WAIT);
}
BENCHMARK(BM_LspDiagnosticsAfterChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's own check of the same texts, in this process.
void BM_EngineLoadText(benchmark::State& state) {
    const std::string texts[2] = {Program(false), Program(true)};
    qn::Options options;
    options.workingDirectory = Workload().folder;
    qn::Engine engine(options);
    int i = 0;
    for (auto _ : state) {
        ++i;
        const qn::Status status = engine.LoadText(Workload().path, texts[i % 2]);
        if (status.Ok() == (i % 2 == 1)) {
            state.SkipWithError("unexpected result");
            break;
        }
    }
}
BENCHMARK(BM_EngineLoadText)->Unit(benchmark::kMillisecond)->UseRealTime();

// "qn check FILE" as a process, start-up included.
void BM_QnCheckProcess(benchmark::State& state) {
    for (auto _ : state) {
        LspClient check(QN_BINARY, {"check", Workload().path});
        if (check.WaitExit(WAIT) != 0) {
            state.SkipWithError("qn check failed");
            break;
        }
    }
}
BENCHMARK(BM_QnCheckProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 changes of one document: the server's resident memory after the
// first 100 and after all 1,000 (kilobytes).
void BM_LspMemoryOver1000Changes(benchmark::State& state) {
    const std::string texts[2] = {Program(false), Program(true)};
    for (auto _ : state) {
        auto client = OpenServer();
        const long opened = ResidentKilobytes(client->Pid());
        long after100 = 0;
        for (int version = 1; version <= 1000; ++version) {
            if (!ChangeAndWait(*client, version, texts[version % 2], version % 2 == 1)) {
                state.SkipWithError("no or wrong diagnostics");
                return;
            }
            if (version == 100) after100 = ResidentKilobytes(client->Pid());
        }
        const long after1000 = ResidentKilobytes(client->Pid());
        state.counters["rss_open_kB"] = static_cast<double>(opened);
        state.counters["rss_100_kB"] = static_cast<double>(after100);
        state.counters["rss_1000_kB"] = static_cast<double>(after1000);
        state.counters["growth_100_to_1000_kB"] = static_cast<double>(after1000 - after100);
        client->CloseInput();
        client->WaitExit(WAIT);
    }
}
BENCHMARK(BM_LspMemoryOver1000Changes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
