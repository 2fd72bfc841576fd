// A function library whose constructor leaves a mark: it creates the file
// that QN_CONSTRUCTOR_MARK names as soon as the library is opened, before
// any entry point is called. The sandbox tests use it to see that a refused
// library was never opened. It offers one function, mark() -> 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QN_StdBlocks.h"
#include "QN_Variable.h"

namespace {

__attribute__((constructor)) void LeaveMark() {
    const char* path = std::getenv("QN_CONSTRUCTOR_MARK");
    if (!path || !*path) return;
    if (FILE* file = std::fopen(path, "wb")) {
        std::fputs("opened\n", file);
        std::fclose(file);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetNumOfFunctions() { return 1; }

__attribute__((visibility("default"))) int GetFunctionInfo(int index, char* name, int* info) {
    if (index != 0) return -1;
    std::strcpy(name, "mark");
    info[0] = 0;
    return 8;
}

__attribute__((visibility("default"))) int QN_CallFunction(int index, QN_Variable*, int,
                                                           QN_Variable* result) {
    if (index != 0) return 0;
    result->type = VAR_NUMBER;
    result->numValue = 1;
    return 1;
}
}
