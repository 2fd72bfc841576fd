# The WebAssembly build (the wasm preset): emscripten's own CMake toolchain,
# found beside the emcc on PATH (Debian's emscripten package, whose emcc
# links to a wrapper in the emscripten folder, or an emsdk whose
# environment is set), so that the preset names no install folder.
find_program(QN_EMCC emcc REQUIRED)
get_filename_component(QN_EMCC_REAL ${QN_EMCC} REALPATH)
get_filename_component(QN_EMSCRIPTEN_ROOT ${QN_EMCC_REAL} DIRECTORY)
include(${QN_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# Debian's emscripten runs its JavaScript optimiser at link time with the
# Node.js on PATH, which may not search Debian's module folder (where its
# node-acorn is): the links get that folder on their module path.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
      CACHE STRING "")
endif()
