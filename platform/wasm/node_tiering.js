// Runs before the module is compiled, in programs for Node.js that run one
// long computation (qn_run): V8 first compiles WebAssembly with its quick
// baseline compiler and optimises a function only on a later call, so an
// interpreter loop that is entered once would run as baseline code for its
// whole run. Optimising every function at once costs some 50 ms of start-up.
if (typeof process == "object" && process.versions && process.versions.node) {
  require("v8").setFlagsFromString("--no-wasm-dynamic-tiering");
}
