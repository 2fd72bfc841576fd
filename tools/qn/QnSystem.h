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
// prefix, inside parent; its path, or "" with a reason in error.
std::string MakePrivateDirectory(const std::string& parent, const char* prefix, std::string& error);

// The text of the system's last error (errno), for messages.
std::string LastErrorText();

// Ctrl-C (SIGINT) and SIGTERM. Once Watch has run, either signal sets the
// interrupt target (the standard blocks' stop flag of the running engine)
// and is remembered. A script that has not stopped within half a second of
// the signal, or a second signal, ends the process: cleanup runs, standard
// output and standard error are flushed, and the status is 128 + signal.
using Cleanup = void (*)();
void WatchInterrupts(Cleanup cleanup);

// The flag to set on a signal; null for none. The flag must stay valid until
// it is replaced.
void SetInterruptTarget(std::atomic<bool>* flag);

// The signal received and not yet cleared (0 for none), and the exit status
// it asks for (0 for none).
int PendingSignal();
int InterruptStatus();

// True when the pending signal asks the process to end (SIGTERM), not
// only to stop what runs (Ctrl-C).
bool EndRequested();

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
