// The standard blocks' host controls as the façade calls them. The controls
// that QN_StdBlocks.h declares but a build of the standard blocks may not
// define yet are weak references here: a missing one answers -1 (-2 for
// the signature look-up) and the façade refuses what needs it, instead of
// every host failing to link.
#include "QN_StdBlocks.h"
#include "facade/FacadeInternal.h"

QN_API int QN_StdSetTimeLimit(QN_Script& engine, double seconds) __attribute__((weak));
QN_API int QN_StdSetMemoryBudget(QN_Script& engine, long long bytes) __attribute__((weak));
QN_API int QN_StdAllowInput(QN_Script& engine, bool allowed) __attribute__((weak));
QN_API int QN_StdAddFunction(QN_Script& engine, const char* name, int resultType,
                             const int* argTypes, int argCount, QN_StdNativeProc proc, void* user)
    __attribute__((weak));
QN_API int QN_StdFunctionSignature(QN_Script& engine, const char* name, int* resultType,
                                   int* argTypes, int maxArgs) __attribute__((weak));
QN_API int QN_StdCall(QN_Script& engine, const char* name, const QN_Variable* args, int count,
                      QN_Variable* result) __attribute__((weak));

namespace qnfacade {

int StdSetTimeLimit(QN_Script& engine, double seconds) {
    return QN_StdSetTimeLimit ? QN_StdSetTimeLimit(engine, seconds) : -1;
}

int StdSetMemoryBudget(QN_Script& engine, long long bytes) {
    return QN_StdSetMemoryBudget ? QN_StdSetMemoryBudget(engine, bytes) : -1;
}

int StdAllowInput(QN_Script& engine, bool allowed) {
    return QN_StdAllowInput ? QN_StdAllowInput(engine, allowed) : -1;
}

int StdAddFunction(QN_Script& engine, const char* name, int resultType, const int* argTypes,
                   int argCount, NativeEntry* entry) {
    if (!QN_StdAddFunction) return -1;
    return QN_StdAddFunction(engine, name, resultType, argTypes, argCount, &CallNative, entry);
}

int StdFunctionSignature(QN_Script& engine, const char* name, int* resultType, int* argTypes,
                         int maxArgs) {
    if (!QN_StdFunctionSignature) return -2;
    return QN_StdFunctionSignature(engine, name, resultType, argTypes, maxArgs);
}

int StdCall(QN_Script& engine, const char* name, const QN_Variable* args, int count,
            QN_Variable* result) {
    return QN_StdCall ? QN_StdCall(engine, name, args, count, result) : -1;
}

}  // namespace qnfacade
