// QnProcess: runs the qn binary as a child process with chosen arguments,
// standard input, environment and directory, and collects its output and
// exit status; or keeps it running for signals and a pseudo terminal.
#ifndef QN_TEST_QN_PROCESS_H
#define QN_TEST_QN_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace qntest {

struct Launch {
    std::vector<std::string> arguments;  // after the program name
    std::string input;                   // standard input
    std::string directory;               // "" for the test's own
    std::vector<std::string> setEnv;     // "NAME=value"
    std::vector<std::string> unsetEnv;   // NAME
    std::string program;                 // "" for the qn under test
    std::string outputFile;              // "" for a pipe; else stdout goes to this file
    std::vector<int> ignoredSignals;     // ignored in the child, as a parent may leave them
};

struct Outcome {
    int status = -1;  // exit status; 128 + signal when killed by one
    int signal = 0;   // the signal that ended the process (WIFSIGNALED), 0 for an exit
    std::string out;
    std::string err;
    double seconds = 0;  // from start to exit
};

// A child with pipes on its standard streams.
class Child {
public:
    explicit Child(const Launch& launch);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads output until stdout holds at least bytes or the time is up.
    bool WaitForOutput(size_t bytes, double seconds);
    void Signal(int signal);
    // Closes the reading end of the child's standard output: its writes fail.
    void CloseOutput();
    pid_t Pid() const { return pid; }
    // Reads everything and waits for the exit (killing it after seconds).
    Outcome Finish(double seconds);

private:
    bool Pump(double seconds);
    pid_t pid = -1;
    int outFd = -1, errFd = -1;
    Outcome outcome;
    double started = 0;
    double signalled = 0;
};

Outcome RunQn(const Launch& launch, double seconds = 30);

double Now();

// Every signal that ends a process by default back to that default: for a
// child, between fork and exec.
void ResetSignals();

}  // namespace qntest

#endif
