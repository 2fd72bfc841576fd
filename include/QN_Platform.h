// The engine's window onto the operating system: dynamic libraries, the
// executable's directory, message boxes, the Escape poll and the calendar
// clock. One implementation file per platform lives in platform/
// (platform_posix.cpp, platform_win32.cpp); nothing else in the engine calls
// the operating system. What differs in the headers themselves (the library
// handle, the path separator, QN_MAX_PATH, the export marks) is in the
// platform's QN_PlatformDefs.h.
#ifndef QN_PLATFORM_H
#define QN_PLATFORM_H

#include <cstddef>

#include "QN_Export.h"
#include "QN_PlatformDefs.h"

// The host's window. The engine only passes it around; hosts on a windowing
// system define it, everyone else leaves it incomplete and passes null.
class CWnd;

namespace QN_Platform {

// Message box styles the engine uses.
enum { MESSAGE_OK = 0, MESSAGE_STOP = 16 };

// Loads a library; null on failure. Names are UTF-8. A name written for the
// other platform is read as this platform's library of the same stem: on
// Windows "libNAME.so" and "NAME.so" load "NAME.dll", elsewhere "NAME.dll"
// loads "libNAME.so" (the folder part stays). A name without a folder is
// looked up beside the engine library first, then as the platform's loader
// finds it.
QN_API HINSTANCE OpenLibrary(const char* name);
// Loads exactly the library file path (UTF-8, with its folder): no search,
// no change of spelling. Null on failure.
QN_API HINSTANCE OpenLibraryFile(const char* path);
// name as OpenLibrary reads it on this platform ("qnmath.dll" is
// "libqnmath.so" elsewhere, "libqnmath.so" is "qnmath.dll" on Windows),
// into out (size bytes). Returns 1, or 0 when it does not fit.
QN_API int LibraryFileName(const char* name, char* out, size_t size);
// Address of an exported symbol, or null.
QN_API void* FindSymbol(HINSTANCE library, const char* name);
// Releases a library handle; null is ignored.
QN_API void CloseLibrary(HINSTANCE library);

// Directory of the running executable, without a trailing separator, into
// out (size bytes). Returns 1, or 0 when it is unknown or does not fit.
QN_API int ExecutableDirectory(char* out, size_t size);

// Message boxes. The sink receives every box the engine shows; the default
// sink writes the caption and the text to standard error, so that programs
// without a desktop (services, CI) never wait on a box nobody sees.
// SetMessageSink returns the sink it replaces; null restores the default.
typedef void (*MessageSink)(const char* text, const char* caption, unsigned style);
QN_API MessageSink SetMessageSink(MessageSink sink);
QN_API void ShowMessage(const char* text, const char* caption, unsigned style);
// The system's own modal message box, for a host that wants one:
// SetMessageSink(&QN_Platform::SystemMessageBox). On Windows a MessageBox
// owned by the thread's active window; elsewhere the default sink.
QN_API void SystemMessageBox(const char* text, const char* caption, unsigned style);

// Escape poll behind the default terminator: 1 when the user pressed Escape.
// The default takes at most one pending key, without blocking, from the
// terminal or console on standard input (none when it is not one). SetEscapePoll returns the poll
// it replaces; null restores the default.
typedef int (*EscapePoll)();
QN_API EscapePoll SetEscapePoll(EscapePoll poll);
QN_API int EscapePressed();

// Calendar clock in whole seconds. SetClock returns the clock it replaces;
// null restores the default (the system's calendar time).
typedef long long (*Clock)();
QN_API Clock SetClock(Clock clock);
QN_API long long CurrentTime();

}  // namespace QN_Platform

#endif
