// QN_util: the utility library's string and file helpers, plus its lists.
// Every text handed out here is allocated with malloc and released with free,
// so C and C++ hosts and blocks release them the same way.
#ifndef QN_UTIL_H
#define QN_UTIL_H

#include <cstddef>

#include "QN_List.h"
#include "QN_ListMath.h"
#include "QN_ListWrapper.h"

// Longest path, terminating zero included, that the helpers below produce.
constexpr size_t QN_MAX_PATH = 4096;

// A new malloc'ed copy of text; null for null.
char* QN_StrDup(const char* text);

// The whole file as a new malloc'ed zero-terminated buffer, or null when it
// cannot be read (missing, unreadable, a directory). mode is reserved: pass 0.
char* LoadFileToBuffer(const char* path, int mode);

// Writes the absolute form of name into out (outSize bytes). With relative
// set, a name that does not begin with "/" is resolved against the current
// directory; a name beginning with "/" is absolute whatever the flag.
// Returns 1, or 0 (out holds "") when the result does not fit or name is empty.
int FullPathFromRelative(char* out, const char* name, int relative, size_t outSize = QN_MAX_PATH);

// Folds "." and ".." components and doubled separators of path in place.
// ".." above the root stays at the root.
void StreamlinePath(char* path);

#endif
