// What differs between platforms in the exported headers, Windows edition:
// export marks, the library handle, the path separator and the longest path.
// The build puts the folder of the running platform on the include path;
// platform/posix holds the POSIX edition of this header.
#ifndef QN_PLATFORM_DEFS_H
#define QN_PLATFORM_DEFS_H

#include <cstddef>

// QN_API marks what the engine library exports, QN_STD_API what the standard
// block library exports, QN_PLUGIN_API the entry points of a plug-in library
// (CreateBlock, GetNumOfFunctions, GetFunctionInfo...). The engine library is
// built with QN_BUILDING_ENGINE and the standard blocks with QN_BUILDING_STD
// defined, so each exports its own names and imports the other's.
#ifdef QN_BUILDING_ENGINE
#define QN_API __declspec(dllexport)
#else
#define QN_API __declspec(dllimport)
#endif
#ifdef QN_BUILDING_STD
#define QN_STD_API __declspec(dllexport)
#else
#define QN_STD_API __declspec(dllimport)
#endif
#define QN_PLUGIN_API __declspec(dllexport)

// A loaded dynamic library: the module handle of <windows.h> (STRICT), which
// this declaration matches, so hosts may include both.
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;

// Longest path, terminating zero included, that the engine and its utility
// library produce: MAX_PATH (260) UTF-16 units of the wide file API, each at
// most 3 bytes in the UTF-8 that the engine's names are written in.
constexpr size_t QN_MAX_PATH = 3 * 260;

namespace QN_Platform {
// Separator between path components, as the engine writes paths; "/" is
// accepted as well wherever a path is read.
constexpr char PATH_SEPARATOR = '\\';
}  // namespace QN_Platform

#endif
