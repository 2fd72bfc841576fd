// Function libraries that each break the contract in one way, chosen by
// BROKEN_FAULT at build time: a missing entry point, a failing (with or
// without a name) or empty description, an argument count out of range, a name without its zero.
#include <cstring>

#include "QN_Export.h"

#define FAULT_NO_COUNT 1
#define FAULT_NO_INFO 2
#define FAULT_INFO_FAILS 3
#define FAULT_ZERO_FUNCTIONS 4
#define FAULT_TOO_MANY_ARGS 5
#define FAULT_NEGATIVE_ARGS 6
#define FAULT_UNTERMINATED_NAME 7
#define FAULT_INFO_FAILS_SILENTLY 8

#define EXPORT extern "C" QN_PLUGIN_API

#if BROKEN_FAULT != FAULT_NO_INFO
namespace {

// Function 0 is always sound, so a fault at function 1 shows that the
// entries made before it stay in the token table.
int DescribeSound(char* name, int* info) {
    std::strcpy(name, "sound");
    info[0] = 1;
    info[1] = 8;
    return 8;
}

}  // namespace

EXPORT int GetFunctionInfo(int index, char* name, int* info) {
    if (index == 0) return DescribeSound(name, info);
    switch (BROKEN_FAULT) {
        case FAULT_INFO_FAILS:
            std::strcpy(name, "refused");
            return -1;
        case FAULT_INFO_FAILS_SILENTLY:
            return -1;  // the buffers keep whatever the engine put there
        case FAULT_TOO_MANY_ARGS:
            std::strcpy(name, "wide");
            info[0] = 150;
            return 8;
        case FAULT_NEGATIVE_ARGS:
            std::strcpy(name, "negative");
            info[0] = -1;
            return 8;
        case FAULT_UNTERMINATED_NAME:
            std::memset(name, 'n', 100);
            info[0] = 0;
            return 8;
        default:
            return DescribeSound(name, info);
    }
}
#endif

#if BROKEN_FAULT != FAULT_NO_COUNT
EXPORT int GetNumOfFunctions() { return BROKEN_FAULT == FAULT_ZERO_FUNCTIONS ? 0 : 2; }
#endif
