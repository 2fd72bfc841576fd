// What differs between platforms in the exported headers, WebAssembly
// edition (emscripten): everything is linked into one module, so the export
// marks only keep names visible, and a "library" is one of the libraries
// linked into that module (platform_wasm.cpp).
#ifndef QN_PLATFORM_DEFS_H
#define QN_PLATFORM_DEFS_H

#include <cstddef>

#define QN_API __attribute__((visibility("default")))
#define QN_STD_API __attribute__((visibility("default")))
#define QN_PLUGIN_API __attribute__((visibility("default")))

// A library linked into the module (its entry in the table of linked
// libraries).
typedef void* HINSTANCE;

// intptr_t is long here: int's width, but not int. The lists (QN_List.h)
// then take int values through overloads of their own, as where intptr_t
// is wider than int, so that an int argument picks no double overload.
#define QN_INTPTR_IS_NOT_INT 1

// Longest path, terminating zero included, that the engine and its utility
// library produce: emscripten's PATH_MAX.
constexpr size_t QN_MAX_PATH = 4096;

namespace QN_Platform {
// Separator between path components, as the engine writes paths.
constexpr char PATH_SEPARATOR = '/';
}  // namespace QN_Platform

#endif
