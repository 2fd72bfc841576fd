// The engine's window onto the operating system: dynamic libraries, the
// executable's directory, message boxes, the Escape poll and the calendar
// clock. One implementation file per platform lives in platform/; nothing
// else in the engine calls the operating system for these.
#ifndef QN_PLATFORM_H
#define QN_PLATFORM_H

#include <cstddef>
#include <cstdio>

#include "QN_Export.h"

// The host's window. The engine only passes it around; hosts on a windowing
// system define it, everyone else leaves it incomplete and passes null.
class CWnd;

// A loaded dynamic library.
typedef void* HINSTANCE;

namespace QN_Platform {

// Separator between path components on this platform.
constexpr char PATH_SEPARATOR = '/';

// Message box styles the engine uses.
enum { MESSAGE_OK = 0, MESSAGE_STOP = 16 };

// Loads a library by name as the platform's loader finds it; null on failure.
QN_API HINSTANCE OpenLibrary(const char* name);
// Address of an exported symbol, or null.
QN_API void* FindSymbol(HINSTANCE library, const char* name);
// Releases a library handle; null is ignored.
QN_API void CloseLibrary(HINSTANCE library);

// Directory of the running executable, without a trailing separator, into
// out (size bytes). Returns 1, or 0 when it is unknown or does not fit.
QN_API int ExecutableDirectory(char* out, size_t size);

// Identifier of the running process; with an engine's own serial it makes
// names that no other engine, in this process or another, uses at once.
QN_API unsigned long ProcessId();

// A stream whose output collects in memory. After fclose, *text holds a new
// malloc'ed zero-terminated copy of everything written (the caller frees it)
// and *size its length without the zero. Null when it cannot be opened.
QN_API FILE* OpenMemoryStream(char** text, size_t* size);

// Renames from to to, replacing a file to that exists, in one step: a reader
// of to sees the old file or the new one, never a mixture. Returns 1, or 0
// when it fails (from then stays where it was).
QN_API int ReplaceFile(const char* from, const char* to);

// Reads one line, its line end included, into *buffer (malloc'ed and grown
// as needed; the caller frees it), however long it is and whatever bytes it
// holds. Returns its length, or -1 at the end of the file or on an error
// (ferror tells which).
QN_API long ReadLine(FILE* file, char** buffer, size_t* capacity);

// Opens name for reading, in binary mode, when it is a regular file; null
// otherwise, with *error the system's error number, or NOT_REGULAR for a
// directory, device, pipe or socket. A pipe or device is never waited on.
enum { NOT_REGULAR = -1 };
QN_API FILE* OpenRegularFile(const char* name, int* error);
// The system's text for an error number ("No such file or directory"), or
// "not a regular file" for NOT_REGULAR.
QN_API const char* ErrorText(int error);

// Message boxes. The sink receives every box the engine shows; the default
// sink writes the caption and the text to standard error. SetMessageSink
// returns the sink it replaces; null restores the default.
typedef void (*MessageSink)(const char* text, const char* caption, unsigned style);
QN_API MessageSink SetMessageSink(MessageSink sink);
QN_API void ShowMessage(const char* text, const char* caption, unsigned style);

// Escape poll behind the default terminator: 1 when the user pressed Escape.
// The default reads at most one pending byte, without blocking, from standard
// input when it is a terminal. SetEscapePoll returns the poll it replaces;
// null restores the default.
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
