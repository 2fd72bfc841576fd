// What the tests need of the operating system beyond the standard library:
// scratch folders, the process id, devices, pipes, permissions, the loader's
// view of a library. One implementation per platform, in posix/ and win32/,
// chosen by the build. Where a platform has no such thing the helper says
// so (false, ""), and the test skips that case with a message.
#ifndef QN_TEST_PLATFORM_H
#define QN_TEST_PLATFORM_H

#include <string>
#include <vector>

namespace qntest {

// A new empty folder under the system's temporary folder, named stem plus a
// unique tail; "" when none can be made.
std::string MakeTempDir(const std::string& stem);

int ProcessId();

// The device that reads as empty and swallows writes ("/dev/null", "NUL").
std::string NullDevice();

// Names of devices that are no regular files ("/dev/zero"; "NUL", "CON").
std::vector<std::string> DeviceNames();

// A named pipe that nobody writes to, at path where pipes may live there
// (a POSIX FIFO), else under the system's pipe folder (\\.\pipe\ on
// Windows). Returns its name, or "" when none can be made.
std::string MakePipe(const std::string& path);

// Whether MakePipe gives a FIFO at the path asked for, which another thread
// may open and write to (POSIX); Windows pipes are of another kind.
bool HasFifos();

// Waits up to 5 s for a reader to open the FIFO pipe, then removes the file
// removeFirst and writes text into the pipe. False when that failed.
bool WriteToPipeOnceOpened(const std::string& pipe, const std::string& removeFirst,
                           const std::string& text);

// Takes read permission from the file at path; false where that cannot
// keep this process out (root reads any file; Windows has no mode bits).
bool MakeUnreadable(const std::string& path);

// Makes path a name whose writes fail as on a full disk (a link to
// /dev/full); false where the system has no such device.
bool MakeFullDisk(const std::string& path);

// Whether the loader holds the library at path now, without loading it.
bool IsLibraryLoaded(const std::string& path);
// Drops one reference that something took on the library at path.
void ReleaseLibrary(const std::string& path);

// The full name of the running test program.
std::string ExecutablePath();

// Sets the environment variable name to value for this process; null
// removes it.
void SetEnvironment(const char* name, const char* value);

}  // namespace qntest

#endif
