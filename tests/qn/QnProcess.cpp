// QnProcess: fork, exec and poll. Input is written whole before the output
// is read, which is enough for the small inputs the tests give.
#include "QnProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

// Starts a child with three pipes on its standard streams, feeds it its input, then gathers stdout
// and stderr through poll until both close or a deadline passes. The constructor launches and
// writes, Pump moves output into the shared outcome, and WaitForOutput and Finish call Pump in a
// loop. Finish also reaps the child, so it comes last; the destructor cleans up a child that was
// never finished.
extern char** environ;

namespace qntest {

namespace {

std::vector<std::string> ChildEnvironment(const Launch& launch) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& u : launch.unsetEnv) drop = drop || u == name;
        // A name in setEnv also drops the inherited entry, so the child sees one TMPDIR and not
        // two.
        for (const std::string& s : launch.setEnv) drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    for (const std::string& s : launch.setEnv) env.push_back(s);
    return env;
}

// The pointers borrow from texts, which must stay alive and unchanged until execve; the closing
// null ends the array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(&t[0]);
    pointers.push_back(nullptr);
    return pointers;
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void ResetSignals() {
    for (int number :
         {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ})
        signal(number, SIG_DFL);
}

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Child::Child(const Launch& launch) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
    std::vector<std::string> args = {launch.program.empty() ? QN_BINARY : launch.program};
    args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> env = ChildEnvironment(launch);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    started = Now();
    pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!launch.outputFile.empty()) {
            const int file = open(launch.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (file < 0) _exit(127);
            dup2(file, 1);
            close(file);
        }
        // The child starts as from an interactive shell, whatever the tests
        // were started from (a background job ignores SIGINT and SIGQUIT, and
        // the test process ignores SIGPIPE).
        ResetSignals();
        for (int ignored : launch.ignoredSignals) signal(ignored, SIG_IGN);
        // A signal that dumps core (SIGQUIT) leaves no core file behind.
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Input first, then the end of input: a child that does not read it
    // must not block the test, so a full pipe is not waited for.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
    WriteAll(in[1], launch.input);
    close(in[1]);
    outFd = out[0];
    errFd = err[0];
}

Child::~Child() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
}

// Reads what is there within seconds; false once both pipes are closed.
bool Child::Pump(double seconds) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 0;
    for (pollfd& p : fds) open += p.fd >= 0;
    if (open == 0) return false;
    const int ready = poll(fds, 2, static_cast<int>(seconds * 1000));
    // True here means only that a pipe is still open, not that output arrived.
    if (ready <= 0) return true;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        // A hang-up counts too: the read then returns 0, which closes that stream. poll skips the
        // negative descriptor left behind.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        std::string& into = i == 0 ? outcome.out : outcome.err;
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
        } else {
            close(fds[i].fd);
            (i == 0 ? outFd : errFd) = -1;
        }
    }
    return true;
}

bool Child::WaitForOutput(size_t bytes, double seconds) {
    const double end = Now() + seconds;
    while (outcome.out.size() < bytes && Now() < end) {
        if (!Pump(end - Now())) break;
    }
    return outcome.out.size() >= bytes;
}

void Child::CloseOutput() {
    if (outFd >= 0) close(outFd);
    outFd = -1;
}

void Child::Signal(int number) {
    signalled = Now();
    kill(pid, number);
}

Outcome Child::Finish(double seconds) {
    const double end = Now() + seconds;
    while ((outFd >= 0 || errFd >= 0) && Now() < end) Pump(0.05);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(1000);
    }
    pid = -1;
    outcome.seconds = Now() - (signalled ? signalled : started);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

Outcome RunQn(const Launch& launch, double seconds) {
    Child child(launch);
    return child.Finish(seconds);
}

}  // namespace qntest
