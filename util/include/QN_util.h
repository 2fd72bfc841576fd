// QN_util: the utility library's string and file helpers, plus its lists.
// Every text handed out here is allocated with malloc and released with free,
// so C and C++ hosts and blocks release them the same way.
#ifndef QN_UTIL_H
#define QN_UTIL_H

#include <cstddef>

#include "QN_List.h"
#include "QN_ListMath.h"
#include "QN_ListWrapper.h"
#include "QN_PlatformDefs.h"  // QN_MAX_PATH: longest path, terminating zero included,
                              // that the helpers below produce

// A new malloc'ed copy of text; null for null.
char* QN_StrDup(const char* text);

// The whole file as a new malloc'ed zero-terminated buffer, or null when it
// cannot be read (missing, unreadable, a directory). mode is reserved: pass 0.
char* LoadFileToBuffer(const char* path, int mode);

// Writes the absolute form of name into out (outSize bytes). With relative
// set, a name that is not absolute on this platform is resolved against the
// current directory (and, on Windows, drive); an absolute name ("/x"; on
// Windows "C:\x", "C:/x" or "\\host\share\x") is kept whatever the flag.
// Returns 1, or 0 (out holds "") when the result does not fit or name is empty.
int FullPathFromRelative(char* out, const char* name, int relative, size_t outSize = QN_MAX_PATH);

// Folds "." and ".." components and doubled separators of path in place.
// ".." above the root stays at the root. Separators become the platform's
// (on Windows "/" and "\" are both read, "\" is written, and a drive
// letter is written in capitals), so one file has one spelling.
void StreamlinePath(char* path);

#endif
