// Calls into a script from C++: 1,000,000 calls of the one-line function
// add(a, b) per iteration, through the façade (qn::Engine::Call), through
// the standard blocks' QN_StdCall underneath it, and through lua_pcall of
// the same function in Lua 5.4, side by side in one run.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "QN_StdBlocks.h"
#include "qn/qn.hpp"
#include "qnscript.h"

namespace {

constexpr int CALLS = 1000000;
const char* const QN_ADD = "num add(num a, num b) {\n  return a + b;\n}\n";
const char* const LUA_ADD = "function add(a, b) return a + b end";

void BM_FacadeCall(benchmark::State& state) {
    qn::Engine engine;
    if (!engine.LoadText("add.qn", QN_ADD)) return state.SkipWithError("the program did not load");
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i) sum += *engine.Call<double>("add", i, 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_FacadeCall)->Unit(benchmark::kMillisecond);

// The same calls with the arguments and result as QN_Variable records made
// once: what the façade adds is the difference.
void BM_StdCall(benchmark::State& state) {
    qn::Engine engine;
    if (!engine.LoadText("add.qn", QN_ADD)) return state.SkipWithError("the program did not load");
    QN_Script& native = engine.Native();
    QN_Variable args[2];
    args[0].type = args[1].type = VAR_NUMBER;
    args[1].numValue = 1;
    QN_Variable result;
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i) {
            args[0].numValue = i;
            QN_StdCall(native, "add", args, 2, &result);
            sum += result.numValue;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_StdCall)->Unit(benchmark::kMillisecond);

void BM_LuaPcall(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_dostring(lua, LUA_ADD) != LUA_OK) {
        lua_close(lua);
        return state.SkipWithError("the Lua function did not load");
    }
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i) {
            lua_getglobal(lua, "add");
            lua_pushnumber(lua, i);
            lua_pushnumber(lua, 1);
            if (lua_pcall(lua, 2, 1, 0) != LUA_OK) {
                lua_close(lua);
                return state.SkipWithError("lua_pcall failed");
            }
            sum += lua_tonumber(lua, -1);
            lua_pop(lua, 1);
        }
    }
    lua_close(lua);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_LuaPcall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
