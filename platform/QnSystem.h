// QnSystem: what the qn command needs from the operating system, declared
// once: terminals, a private directory, and the interrupt signals with the
// watchdog that ends a script that does not stop. One implementation file
// per platform lives in platform/; nothing else in qn calls the system.
#ifndef QN_TOOL_SYSTEM_H
#define QN_TOOL_SYSTEM_H

#include <atomic>
#include <cstdio>
#include <string>

namespace qn_sys {

// Whether stream (stdin, stdout or stderr) is a terminal.
bool IsTerminal(FILE* stream);

// The parent for private directories: $XDG_RUNTIME_DIR when it names a
// directory, otherwise the temporary directory.
std::string RuntimeDirectory();

// Creates a new directory that only this user can enter, named after
// prefix and six more characters, inside parent; its path, or "" with a
// reason in error. The directory holds a file "lock" that this process
// holds locked for as long as it lives, so that a later qn can tell a
// directory left by a process that died (SIGKILL) from one in use.
std::string MakePrivateDirectory(const std::string& parent, const char* prefix, std::string& error);

// Removes the directories that MakePrivateDirectory made in parent for
// processes that no longer exist: only names of that pattern, real
// directories (not links) owned by this user and private to it, whose lock
// no process holds; the lock goes last. Once WatchInterrupts has run, the
// first call hands the work to the watchdog thread and returns at once.
void RemoveStaleDirectories(const std::string& parent, const char* prefix);

// Whether the file at path is a terminal (a character device that is one).
bool IsTerminalPath(const std::string& path);

// The text of the system's last error (errno), for messages.
std::string LastErrorText();

// The signals that end a process by default: SIGHUP, SIGINT, SIGQUIT,
// SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ (Ctrl-C,
// Ctrl-Break and closing the console on Windows). A signal that qn's
// parent had ignored stays ignored. Once Watch has run, any of them sets the
// interrupt target (the standard blocks' stop flag of the running engine)
// and is remembered. A script that has not stopped within half a second of
// the signal, or a second signal, ends the process: cleanup runs, standard
// output and standard error are flushed, and the process ends by the
// signal (EndBySignal). At the interactive prompt (KeepSession) Ctrl-C
// never ends the process: after the half second it only interrupts a read
// the script is blocked in.
using Cleanup = void (*)();
void WatchInterrupts(Cleanup cleanup);

// Whether Ctrl-C only stops what runs and leaves the process alive.
void KeepSession(bool keep);

// Ends the process by signal, as if qn had not caught it: its default
// action restored, the signal raised again. Flushes nothing itself.
[[noreturn]] void EndBySignal(int signal);

// The flag to set on a signal; null for none. The flag must stay valid until
// it is replaced.
void SetInterruptTarget(std::atomic<bool>* flag);

// The signal received and not yet cleared (0 for none), and the exit status
// it asks for (0 for none).
int PendingSignal();
int InterruptStatus();

// True when the pending signal asks the process to end (any but Ctrl-C),
// not only to stop what runs.
bool EndRequested();

// True when the pending signal says that the reader of standard output
// went away (SIGPIPE): reports after it would only be noise.
bool ReaderGone();

// Forgets the pending signal (the interactive prompt goes on after one).
void ClearInterrupt();

// While the interactive prompt waits for a line, a Ctrl-C only cancels that
// line: the watchdog does not end the process, and the wait is interrupted.
void SetPromptWaiting(bool waiting);

// Waits until standard input has bytes to read (true) or a signal is
// pending (false). The wait checks for signals every tenth of a second, so
// a signal that comes just before it still ends it.
bool WaitForInput();

}  // namespace qn_sys

#endif
