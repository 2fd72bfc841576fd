// remove_on_load: a function library without functions that, when it is
// loaded, removes the file named by QN_TEST_REMOVE_ON_LOAD. A program file
// that names it with #plugin thereby changes the files around the
// preprocessor while it reads them.
#include <cstdio>
#include <cstdlib>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

__attribute__((constructor)) void RemoveNamedFile() {
    if (const char* name = std::getenv("QN_TEST_REMOVE_ON_LOAD")) std::remove(name);
}

}  // namespace

EXPORT int GetNumOfFunctions() { return 0; }

EXPORT int GetFunctionInfo(int, char*, int*) { return -1; }
