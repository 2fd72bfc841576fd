// The standard language's library against Lua 5.4's, side by side in one
// run: sort of a 1M-element num[] beside table.sort of the same numbers,
// and replace over 1 MB of text beside string.gsub with a plain pattern.
// The data is made once, in each language, by the same generator; each
// iteration then runs one call. sort gives a sorted copy, so the script's
// time includes the copy; table.sort sorts in place, so Lua's copy of the
// unsorted table is made outside the timing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <string>

#include "QN_StdBlocks.h"
#include "qnscript.h"

namespace {

constexpr int ELEMENTS = 1000000;
// 20 bytes, 52429 times: 1 MB, with one "fox" in each piece.
const char* const PIECE = "the quick brown fox ";
constexpr int PIECES = 52429;

const char* const QN_PROGRAM =
    "num[] data;\n"
    "str text = \"\";\n"
    "void Fill(num n, num pieces) {\n"
    "  num x = 12345;\n"
    "  for (num i = 0; i < n; i++) {\n"
    "    x = x * 16807 % 2147483647;\n"
    "    push(data, x);\n"
    "  }\n"
    "  text = repeat(\"the quick brown fox \", pieces);\n"
    "}\n"
    "num SortOnce() {\n"
    "  num[] sorted = sort(data);\n"
    "  return sorted[0] + sorted[len(sorted) - 1];\n"
    "}\n"
    "num ReplaceOnce() {\n"
    "  str replaced = replace(text, \"fox\", \"cats\");\n"
    "  return len(replaced);\n"
    "}\n";

const char* const LUA_PROGRAM =
    "data = {}\n"
    "local x = 12345\n"
    "for i = 1, ELEMENTS do\n"
    "  x = x * 16807 % 2147483647\n"
    "  data[i] = x + 0.0\n"
    "end\n"
    "text = string.rep('the quick brown fox ', PIECES)\n"
    "function copy() return table.move(data, 1, #data, 1, {}) end\n"
    "function sortIt(t) table.sort(t) return t[1] + t[#t] end\n"
    "function replaceIt() local r = string.gsub(text, 'fox', 'cats') return #r end\n";

class Silent : public QN_Reporter {
public:
    int Print(char*) override { return 0; }
};

// The script, loaded once and filled; Call runs one function of no
// arguments and gives its number, or -1 after a failure.
class Script {
public:
    Script() : engine(nullptr) {
        engine.reporter = &silent;
        char dir[4096];
        if (QN_Platform::ExecutableDirectory(dir, sizeof dir))
            std::filesystem::create_directories(std::filesystem::path(dir) / ".." / "quillgate" /
                                                "data");
        const auto file = std::filesystem::temp_directory_path() / "qn_library_bench.qn";
        std::ofstream(file) << QN_PROGRAM;
        QN_AddStdBlocks(engine);
        std::string name = file.string();
        ok = engine.LoadProgramCompiled(&name[0]) != 0;
        QN_Variable args[2];
        args[0].type = args[1].type = VAR_NUMBER;
        args[0].numValue = ELEMENTS;
        args[1].numValue = PIECES;
        ok = ok && QN_StdCall(engine, "Fill", args, 2, nullptr) != 0;
    }
    double Call(const char* function) {
        QN_Variable result;
        if (!ok || !QN_StdCall(engine, function, nullptr, 0, &result)) return -1;
        return result.numValue;
    }

private:
    Silent silent;
    QN_Script engine;
    bool ok = false;
};

class Lua {
public:
    Lua() : lua(luaL_newstate()) {
        luaL_openlibs(lua);
        lua_pushinteger(lua, ELEMENTS);
        lua_setglobal(lua, "ELEMENTS");
        lua_pushinteger(lua, PIECES);
        lua_setglobal(lua, "PIECES");
        ok = luaL_dostring(lua, LUA_PROGRAM) == LUA_OK;
    }
    ~Lua() { lua_close(lua); }
    Lua(const Lua&) = delete;
    Lua& operator=(const Lua&) = delete;
    // Calls function with the values on the stack; leaves one result.
    bool Call(const char* function, int arguments) {
        lua_getglobal(lua, function);
        lua_insert(lua, -1 - arguments);
        return lua_pcall(lua, arguments, 1, 0) == LUA_OK;
    }
    lua_State* lua;
    bool ok;
};

Script& TheScript() {
    static Script script;
    return script;
}

Lua& TheLua() {
    static Lua lua;
    return lua;
}

void BM_QnSort1M(benchmark::State& state) {
    Script& script = TheScript();
    double ends = 0;
    for (auto _ : state) ends = script.Call("SortOnce");
    if (ends < 0) return state.SkipWithError("the script failed");
    state.counters["ends"] = ends;
    state.SetItemsProcessed(state.iterations() * ELEMENTS);
}
BENCHMARK(BM_QnSort1M)->Unit(benchmark::kMillisecond);

void BM_LuaTableSort1M(benchmark::State& state) {
    Lua& lua = TheLua();
    if (!lua.ok) return state.SkipWithError("the Lua program did not load");
    double ends = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!lua.Call("copy", 0)) return state.SkipWithError("copy failed");
        state.ResumeTiming();
        if (!lua.Call("sortIt", 1)) return state.SkipWithError("table.sort failed");
        ends = lua_tonumber(lua.lua, -1);
        lua_pop(lua.lua, 1);
        lua_gc(lua.lua, LUA_GCCOLLECT, 0);
    }
    state.counters["ends"] = ends;
    state.SetItemsProcessed(state.iterations() * ELEMENTS);
}
BENCHMARK(BM_LuaTableSort1M)->Unit(benchmark::kMillisecond);

void BM_QnReplace1MB(benchmark::State& state) {
    Script& script = TheScript();
    double length = 0;
    for (auto _ : state) length = script.Call("ReplaceOnce");
    if (length < 0) return state.SkipWithError("the script failed");
    state.counters["length"] = length;
    state.SetBytesProcessed(state.iterations() * PIECES * 20);
}
BENCHMARK(BM_QnReplace1MB)->Unit(benchmark::kMillisecond);

void BM_LuaGsubPlain1MB(benchmark::State& state) {
    Lua& lua = TheLua();
    if (!lua.ok) return state.SkipWithError("the Lua program did not load");
    double length = 0;
    for (auto _ : state) {
        if (!lua.Call("replaceIt", 0)) return state.SkipWithError("string.gsub failed");
        length = lua_tonumber(lua.lua, -1);
        lua_pop(lua.lua, 1);
    }
    state.counters["length"] = length;
    state.SetBytesProcessed(state.iterations() * PIECES * 20);
}
BENCHMARK(BM_LuaGsubPlain1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
