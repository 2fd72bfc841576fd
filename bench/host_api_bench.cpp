// The host API against Lua 5.4's C API, side by side in one run, both ways
// across the border:
// - C++ into a script: 1,000,000 calls of num f(num x) { return x + 1; }
//   through qn::Engine::Call, against lua_pcall of the same function;
// - a script into the host: a script loop of 1,000,000 turns that calls a
//   host function inc(x) (x + 1) through qn::Engine::Function, against the
//   same loop in Lua calling a lua_CFunction. The loops alone (the same
//   work without the host call) are measured too, so that the cost of the
//   calls themselves can be told from the loop's.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "qn/qn.hpp"

namespace {

constexpr int CALLS = 1000000;

const char* const QN_F = "num f(num x) {\n  return x + 1;\n}\n";
const char* const LUA_F = "function f(x) return x + 1 end";

// The loop's body is the same in both languages: x = inc(x), or x = x + 1
// for the loop alone.
const char* const QN_HOST_LOOP =
    "num loop(num n) {\n"
    "  num x = 0;\n"
    "  num i = 0;\n"
    "  while (i < n) {\n"
    "    x = inc(x);\n"
    "    i = i + 1;\n"
    "  }\n"
    "  return x;\n"
    "}\n"
    "num bare(num n) {\n"
    "  num x = 0;\n"
    "  num i = 0;\n"
    "  while (i < n) {\n"
    "    x = x + 1;\n"
    "    i = i + 1;\n"
    "  }\n"
    "  return x;\n"
    "}\n";
const char* const LUA_HOST_LOOP =
    "function loop(n) local x = 0 local i = 0 while i < n do x = inc(x) i = i + 1 end return x "
    "end\n"
    "function bare(n) local x = 0 local i = 0 while i < n do x = x + 1 i = i + 1 end return x "
    "end\n";

void BM_QnCallIntoScript(benchmark::State& state) {
    qn::Engine engine;
    if (!engine.LoadText("f.qn", QN_F)) return state.SkipWithError("the program did not load");
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i) sum += engine.Call<double>("f", i).value_or(0.0);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_QnCallIntoScript)->Unit(benchmark::kMillisecond);

void BM_LuaCallIntoScript(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_dostring(lua, LUA_F) != LUA_OK) {
        lua_close(lua);
        return state.SkipWithError("the Lua function did not load");
    }
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i) {
            lua_getglobal(lua, "f");
            lua_pushnumber(lua, i);
            if (lua_pcall(lua, 1, 1, 0) != LUA_OK) {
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
BENCHMARK(BM_LuaCallIntoScript)->Unit(benchmark::kMillisecond);

// One run of the script's loop per iteration; entry is "loop" or "bare".
void QnLoop(benchmark::State& state, const char* entry) {
    qn::Engine engine;
    if (!engine.Function("inc", [](double x) { return x + 1; }))
        return state.SkipWithError("the host function was refused");
    if (!engine.LoadText("loop.qn", QN_HOST_LOOP))
        return state.SkipWithError("the program did not load");
    double sum = 0;
    for (auto _ : state) {
        qn::Result<double> x = engine.Call<double>(entry, static_cast<double>(CALLS));
        if (!x) return state.SkipWithError("the loop failed");
        sum += x.value;
    }
    if (sum != static_cast<double>(CALLS) * static_cast<double>(state.iterations()))
        state.SkipWithError("the loop counted wrong");
    state.SetItemsProcessed(state.iterations() * CALLS);
}
void BM_QnScriptCallsHost(benchmark::State& state) { QnLoop(state, "loop"); }
void BM_QnScriptLoopAlone(benchmark::State& state) { QnLoop(state, "bare"); }
BENCHMARK(BM_QnScriptCallsHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QnScriptLoopAlone)->Unit(benchmark::kMillisecond);

int LuaInc(lua_State* lua) {
    lua_pushnumber(lua, luaL_checknumber(lua, 1) + 1);
    return 1;
}

void LuaLoop(benchmark::State& state, const char* entry) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_register(lua, "inc", &LuaInc);
    if (luaL_dostring(lua, LUA_HOST_LOOP) != LUA_OK) {
        lua_close(lua);
        return state.SkipWithError("the Lua loop did not load");
    }
    double sum = 0;
    for (auto _ : state) {
        lua_getglobal(lua, entry);
        lua_pushnumber(lua, CALLS);
        if (lua_pcall(lua, 1, 1, 0) != LUA_OK) {
            lua_close(lua);
            return state.SkipWithError("lua_pcall failed");
        }
        sum += lua_tonumber(lua, -1);
        lua_pop(lua, 1);
    }
    lua_close(lua);
    if (sum != static_cast<double>(CALLS) * static_cast<double>(state.iterations()))
        state.SkipWithError("the loop counted wrong");
    state.SetItemsProcessed(state.iterations() * CALLS);
}
void BM_LuaScriptCallsHost(benchmark::State& state) { LuaLoop(state, "loop"); }
void BM_LuaScriptLoopAlone(benchmark::State& state) { LuaLoop(state, "bare"); }
BENCHMARK(BM_LuaScriptCallsHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaScriptLoopAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
