// Helpers of the qn command's tests: temporary directories, a strict reader
// of one JSON report line, and a pseudo terminal that runs qn.
#ifndef QN_TEST_QN_TEST_SUPPORT_H
#define QN_TEST_QN_TEST_SUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QnProcess.h"

namespace qntest {

namespace fs = std::filesystem;

inline const std::string FIXTURES = QN_CLI_FIXTURES;

inline std::string Fixture(const char* name) { return FIXTURES + "/" + name; }

// The bytes come back unchanged, line ends included. A file that cannot be opened gives "", so a
// caller that needs the content must check for empty text.
inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh directory for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "qn-cli-test-XXXXXX").string();
        path = mkdtemp(&pattern[0]);
    }
    ~TempDir() {
        std::error_code error;
        // The overload with an error code does not throw on a file system error, which would end
        // the test process if it left a destructor.
        fs::remove_all(path, error);
    }
    fs::path path;
};

// Just enough JSON to read one report line strictly: an object of string,
// integer and null members. Anything else fails the parse.
class JsonObject {
public:
    // The whole parse happens here, and s is not read afterwards. Only blanks may follow the
    // object: {"a":1} x leaves ok false.
    explicit JsonObject(const std::string& text) : s(text) { ok = Object() && Space() == s.size(); }
    // Check this first: a failed parse leaves the members read before the failure in the
    // containers below.
    bool ok = false;
    std::map<std::string, std::string> strings;
    std::map<std::string, long> numbers;
    std::set<std::string> nulls;

private:
    size_t Space() {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) at++;
        return at;
    }
    // Skips blanks, then consumes c if it comes next. On false the blanks are gone, but the
    // character stays for another try.
    bool Eat(char c) {
        if (Space() < s.size() && s[at] == c) {
            at++;
            return true;
        }
        return false;
    }
    bool String(std::string& out) {
        if (!Eat('"')) return false;
        while (at < s.size() && s[at] != '"') {
            // Unsigned, so that bytes from 0x80 up are kept as text and do not count as negative,
            // which would fail the control character test below.
            const unsigned char c = static_cast<unsigned char>(s[at++]);
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at >= s.size()) return false;
            const char e = s[at++];
            // The two strings run in parallel: the position of the escape letter in the first
            // selects its character in the second. For \n, the n is at index 5, where the second
            // holds the newline.
            const std::string simple = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
            if (simple.find(e) != std::string::npos) {
                out += meaning[simple.find(e)];
            } else if (e == 'u' && at + 4 <= s.size() &&
                       std::all_of(
                           s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at) + 4,
                           [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); })) {
                out += '?';
                at += 4;
            } else {
                return false;
            }
        }
        return Eat('"');
    }
    bool Member() {
        std::string name;
        if (!String(name) || !Eat(':')) return false;
        // The tests below look at s[at] directly, so the blanks after the colon must be skipped
        // first.
        Space();
        if (s.compare(at, 4, "null") == 0) {
            at += 4;
            nulls.insert(name);
            return true;
        }
        if (at < s.size() && s[at] == '"') return String(strings[name]);
        // Steps over a minus sign, then over digits. With 3.5 only the 3 is taken, and Object then
        // fails on the point; with true no digit is found and end stays at at.
        size_t end = at + (s[at] == '-');
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) end++;
        if (end == at) return false;
        numbers[name] = std::stol(s.substr(at, end - at));
        at = end;
        return true;
    }
    bool Object() {
        if (!Eat('{')) return false;
        if (Eat('}')) return true;
        // A comma must be followed by another member, so {"a":1,} fails when Member finds no
        // opening quote.
        do {
            if (!Member()) return false;
        } while (Eat(','));
        return Eat('}');
    }
    const std::string& s;
    size_t at = 0;
};

// A final newline adds no empty line: "a\nb\n" gives two lines and "" gives none. A \r stays at
// the end of its line.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A terminal session: qn without arguments on a pseudo terminal gives the
// prompt (with line editing when built with libedit). The terminal echoes
// every line, so each step waits for the text that only qn writes.
class Terminal {
public:
    // arguments: after the program name; setEnv: "NAME=value" for the child.
    explicit Terminal(const std::vector<std::string>& arguments = {},
                      const std::vector<std::string>& setEnv = {}) {
        // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process
        // itself.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && (grantpt(master) != 0 || unlockpt(master) != 0)) {
            close(master);
            master = -1;
        }
        // No child is started in this case, and Opened() lets the test skip itself.
        if (master < 0) return;
        const std::string slave = ptsname(master);
        pid = fork();
        if (pid == 0) {
            // Must come before the open: a session leader without a controlling terminal gets the
            // one it opens next, and so a typed Ctrl-C can reach qn as SIGINT.
            setsid();
            const int fd = open(slave.c_str(), O_RDWR);
            if (fd < 0) _exit(127);
            for (int stream = 0; stream < 3; ++stream) dup2(fd, stream);
            // If the child kept a copy of the master, Close() in the test would not hang up the
            // terminal.
            close(master);
            // Ignored signals stay ignored across exec, so they are reset before it.
            qntest::ResetSignals();
            for (const std::string& e : setEnv) {
                const size_t equals = e.find('=');
                setenv(e.substr(0, equals).c_str(), e.substr(equals + 1).c_str(), 1);
            }
            // Runs after the setEnv loop, so this variable is absent even if setEnv names it.
            unsetenv("XDG_RUNTIME_DIR");
            std::vector<std::string> words = {QN_BINARY};
            words.insert(words.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            // The pointers are taken once words is complete, since a later insertion could move
            // the strings.
            for (std::string& w : words) argv.push_back(&w[0]);
            argv.push_back(nullptr);
            execv(QN_BINARY, argv.data());
            // _exit skips the exit handlers and stream buffers copied from the test process.
            _exit(127);
        }
    }
    ~Terminal() {
        // Wait sets pid to -1 once it has reaped the child, so a number the system may have reused
        // is not killed here.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    bool Opened() const { return master >= 0; }
    // Hangs up: the terminal goes away, as when its window closes.
    void Close() {
        if (master >= 0) close(master);
        // Marks the descriptor as closed, so the destructor does not close it again and Wait no
        // longer polls it.
        master = -1;
    }
    bool Ready() const { return master >= 0 && pid > 0; }
    void Type(const std::string& text) {
        // A failed ASSERT returns from Type only; the calling test is marked as failed but goes
        // on.
        ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads until text appears after what was seen before; false on timeout.
    bool Expect(const std::string& text, double seconds = 10) {
        const double end = qntest::Now() + seconds;
        // The search comes before the time check, so text that an earlier read brought in is found
        // without waiting.
        while (seen.find(text, mark) == std::string::npos) {
            pollfd p = {master, POLLIN, 0};
            if (qntest::Now() >= end || poll(&p, 1, 50) < 0) return false;
            char buffer[4096];
            // Input is tested before the hang-up, so that output still waiting in a closed
            // terminal is read first.
            if (p.revents & POLLIN) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) return false;
                seen.append(buffer, static_cast<size_t>(n));
            } else if (p.revents & (POLLHUP | POLLERR)) {
                return false;
            }
        }
        // The next call searches behind this match: with "ab> cd" and "> " found at 2, mark
        // becomes 4. Two calls for the prompt therefore need two prompts.
        mark = seen.find(text, mark) + text.size();
        return true;
    }
    // The exit status, 128 + signal when a signal ended qn (signal then set).
    int Wait(double seconds = 10) {
        const double end = qntest::Now() + seconds;
        int status = 0;
        char buffer[4096];
        // Output is drained while waiting, because a child blocked on a full terminal would never
        // exit.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            // The child still runs and pid is kept, so the destructor kills and reaps it.
            if (qntest::Now() >= end) return -1;
            pollfd p = {master, POLLIN, 0};
            const int ready = master >= 0 ? poll(&p, 1, 20) : -1;
            if (ready > 0 && (p.revents & POLLIN)) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) {
                    seen.append(buffer, static_cast<size_t>(n));
                    continue;
                }
            }
            // When ready is 0, poll has already waited its 20 ms. Otherwise it returned at once,
            // and without this pause the loop would spin.
            if (ready != 0) usleep(20000);  // nothing to wait on: a hung-up terminal
        }
        pid = -1;
        signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int signal = 0;
    std::string seen;

private:
    int master = -1;
    pid_t pid = -1;
    // Offset in seen just after the last match of Expect; a failed Expect leaves it where it was.
    size_t mark = 0;
};

}  // namespace qntest

#endif
