// What differs between platforms in the exported headers, POSIX edition:
// export marks, the library handle, the path separator and the longest path.
// The build puts the folder of the running platform on the include path;
// platform/win32 holds the Windows edition of this header.
#ifndef QN_PLATFORM_DEFS_H
#define QN_PLATFORM_DEFS_H

#include <cstddef>

// QN_API marks what the engine library exports, QN_STD_API what the standard
// block library exports, QN_PLUGIN_API the entry points of a plug-in library
// (CreateBlock, GetNumOfFunctions, GetFunctionInfo...). Every library is
// built with hidden or default visibility; these keep the marked names visible.
#define QN_API __attribute__((visibility("default")))
#define QN_STD_API __attribute__((visibility("default")))
#define QN_PLUGIN_API __attribute__((visibility("default")))

// A loaded dynamic library (dlopen's handle).
typedef void* HINSTANCE;

// Longest path, terminating zero included, that the engine and its utility
// library produce: the system's PATH_MAX.
constexpr size_t QN_MAX_PATH = 4096;

namespace QN_Platform {
// Separator between path components, as the engine writes paths.
constexpr char PATH_SEPARATOR = '/';
}  // namespace QN_Platform

#endif
