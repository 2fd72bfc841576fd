// The libraries a WebAssembly module has linked in, in place of the files a
// loader would open: WebAssembly has no dlopen. The build generates the
// table (cmake/Wasm.cmake) from each library's own source, compiled with its
// entry points renamed so that several libraries can define "CreateBlock"
// or "GetNumOfFunctions" in one module; OpenLibrary finds a library here by
// its file name ("libqnmath.so").
#ifndef QN_LINKED_LIBRARIES_H
#define QN_LINKED_LIBRARIES_H

#include <cstddef>

namespace QN_Platform {

struct LinkedSymbol {
    const char* name;  // the entry point as FindSymbol is asked for it
    void* address;
};

struct LinkedLibrary {
    const char* name;  // the file name a program loads it by: "libqnmath.so"
    const LinkedSymbol* symbols;
    size_t count;
};

// Defined by the generated table: every linked library, and their number.
extern const LinkedLibrary* const LINKED_LIBRARIES[];
extern const size_t LINKED_LIBRARY_COUNT;

}  // namespace QN_Platform

#endif
