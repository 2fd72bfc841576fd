// The operating system as the utility library, the lexer and the loader need
// it: the platform's path rules, the current directory, what kind of file a
// path names, opening files by UTF-8 name, and numbers read in the "C"
// locale. Built into qn_util from system_posix.cpp or system_win32.cpp; not
// part of the exported interface.
#ifndef QN_PLATFORM_SYSTEM_H
#define QN_PLATFORM_SYSTEM_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "QN_PlatformDefs.h"

namespace QN_Platform {

// True for a character that separates path components: "/" everywhere,
// "\" as well on Windows.
bool IsPathSeparator(char c);

// The root that begins a path, which ".." never climbs above.
struct PathRoot {
    size_t length = 0;      // bytes of path that the root takes; 0: no root
    bool anchored = false;  // the root fixes a directory ("/", "C:\", "\\host\share")
                            // rather than only a drive ("C:" alone)
    std::string spelling;   // the root in its one normal form ("C:\" for "c:/")
};
PathRoot RootOf(const char* path);

// True when path names one file whichever the current directory is.
bool IsAbsolutePath(const char* path);

// path made absolute against the current directory (and drive); "" when
// that cannot be done (no current directory, or not a valid name).
std::string AbsolutePath(const char* path);

enum FileKind { FILE_MISSING = 0, FILE_REGULAR = 1, FILE_OTHER = 2 };
// What path names, without opening it: opening a pipe would wait for a
// writer, and a device may never end.
FileKind KindOfFile(const char* path);

// fopen for a UTF-8 name.
FILE* OpenFile(const char* path, const char* mode);

// True when the library that OpenLibrary failed to open last on this thread
// failed for want of memory (the loader's own or the system's), which the
// engine reports as running out of memory rather than as a missing library.
bool LibraryLackedMemory();

// Opens path (UTF-8) for reading, in binary mode, when it is a regular file;
// null otherwise, with *error the system's error number, or NOT_REGULAR for
// a folder, device, pipe or socket. A pipe or device is never waited on.
enum { NOT_REGULAR = -1 };
FILE* OpenRegularFile(const char* path, int* error);
// The system's text for an error number ("No such file or directory"), or
// "not a regular file" for NOT_REGULAR.
const char* ErrorText(int error);

// Size in bytes of an open regular file; -1 when the file is something else
// or its size is unknown.
long long RegularFileSize(FILE* file);

// strtod in the "C" locale, whatever locale the host process has chosen.
double ReadCNumber(const char* text, char** end);

// Identifier of the running process: with an engine's own serial it makes
// names that no other engine, in this process or another, uses at once.
unsigned long ProcessId();

// A stream whose output collects in memory: OpenMemoryStream opens file,
// CloseMemoryStream ends it and leaves in text a malloc'ed zero-terminated
// copy of everything written (the caller frees it) and in size its length.
struct MemoryStream {
    FILE* file = nullptr;
    char* text = nullptr;
    size_t size = 0;
};
bool OpenMemoryStream(MemoryStream& stream);
// False when the text could not be kept whole; text may then hold a part.
bool CloseMemoryStream(MemoryStream& stream);

// Renames from to to in one step, replacing a file to that exists: a reader
// of to sees the old file or the new one, never a mixture. False when it
// fails (from then stays where it was). Names are UTF-8.
bool MoveIntoPlace(const char* from, const char* to);

// Reads one line, its line end included, into *buffer (malloc'ed and grown
// as needed; the caller frees it), however long it is and whatever bytes it
// holds. Its length; LINE_END (-1) at the end of the file, when nothing was
// read; LINE_FAILED (-2) when reading failed or the buffer could not grow,
// with the reason in *error when error is given (ENOMEM for memory). A
// failure is never taken for the end of the file: the C library's line
// reader sets no error flag when it runs out of memory.
constexpr long LINE_END = -1;
constexpr long LINE_FAILED = -2;
long ReadLine(FILE* file, char** buffer, size_t* capacity, int* error = nullptr);

// size bytes aligned to alignment (a power of two that divides size), or
// null; released with FreeAligned only.
void* AllocateAligned(size_t size, size_t alignment);
void FreeAligned(void* memory);

}  // namespace QN_Platform

#endif
