// LspClient: fork, exec, poll. Writes block (the server reads its input
// as it answers); reads wait at most the time asked for.
#include "LspClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace qntest {

// Only differences between two calls mean anything: the steady clock starts at no particular date
// but never goes back.
double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

LspClient::LspClient(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& directory) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The pointers refer into the strings of args, so args must not change before execv. The null
    // pointer ends the list, as execv requires.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child keeps only the copies at 0, 1 and 2. If it held in[1] open, it would never see
        // the end of its own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves the parent's exit handlers and copied stdio
        // buffers alone, and WaitExit reports the 127.
        _exit(127);
    }
    // The parent drops the child's ends; with its own out[1] open, reading would never reach the
    // end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Writing to a server that is gone then fails in SendRaw instead of ending the test process.
    // The setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    inFd = in[1];
    outFd = out[0];
    errFd = err[0];
}

LspClient::~LspClient() {
    if (inFd >= 0) close(inFd);
    // WaitExit sets pid to -1 after reaping, and kill with -1 would reach every process it may
    // signal.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
}

void LspClient::SendRaw(const std::string& bytes) {
    size_t done = 0;
    while (inFd >= 0 && done < bytes.size()) {
        // The server may be writing while it is written to: what it wrote
        // is taken in between, so that neither side waits on a full pipe.
        pollfd fds[2] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}};
        // The input comes first in fds, so a count of 1 leaves out a closed output. After ten
        // seconds without any event the rest stays unsent, and the caller is not told.
        if (poll(fds, outFd >= 0 ? 2 : 1, 10000) <= 0) return;
        if (outFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) Fill(0);
        if (!(fds[0].revents & POLLOUT)) continue;
        const ssize_t n = write(inFd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void LspClient::Send(const Json& message) {
    const std::string body = message.dump();
    SendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Reads what arrives within seconds; false once the output has ended.
bool LspClient::Fill(double seconds) {
    // True only says that the output is still open; a wait that ran out gives true as well.
    if (outFd < 0) return false;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    if (poll(fds, errFd >= 0 ? 2 : 1, static_cast<int>(seconds * 1000)) <= 0) return true;
    char chunk[65536];
    if (errFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
        const ssize_t n = read(errFd, chunk, sizeof chunk);
        if (n > 0) {
            errors.append(chunk, static_cast<size_t>(n));
        } else {
            // The end of the error stream is no end of the conversation: only this descriptor is
            // given up.
            close(errFd);
            errFd = -1;
        }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = read(outFd, chunk, sizeof chunk);
        if (n <= 0) {
            close(outFd);
            outFd = -1;
            return false;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        while (auto message = Parse()) ahead.push_back(std::move(*message));
    }
    return true;
}

std::optional<Json> LspClient::Parse() {
    const size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    const std::string header = buffer.substr(0, end);
    const std::string field = "Content-Length: ";
    const size_t at = header.find(field);
    if (at == std::string::npos)
        throw std::runtime_error("a header without Content-Length: " + header);
    const size_t length = std::stoul(header.substr(at + field.size()));
    // Waits for the whole body and leaves the buffer untouched until then. With "Content-Length:
    // 2" the blank line starts at 17, so 17 + 4 + 2 = 23 bytes are needed.
    if (buffer.size() < end + 4 + length) return std::nullopt;
    Json message = Json::parse(buffer.substr(end + 4, length));
    buffer.erase(0, end + 4 + length);
    return message;
}

std::optional<Json> LspClient::Receive(double seconds) {
    return WaitFor([](const Json&) { return true; }, seconds);
}

std::optional<Json> LspClient::WaitFor(const std::function<bool(const Json&)>& match,
                                       double seconds) {
    const double end = Seconds() + seconds;
    // Counts the messages this call has already tested. Those that do not match stay in ahead, in
    // order, for later calls, and Fill only appends, so the index stays valid.
    size_t looked = 0;
    for (;;) {
        for (; looked < ahead.size(); ++looked) {
            if (match(ahead[looked])) {
                Json found = std::move(ahead[looked]);
                ahead.erase(ahead.begin() + static_cast<long>(looked));
                return found;
            }
        }
        const double left = end - Seconds();
        if (left <= 0 || !Fill(left)) {
            // Output that ended may still hold messages read just now.
            if (looked < ahead.size()) continue;
            return std::nullopt;
        }
    }
}

void LspClient::CloseInput() {
    if (inFd >= 0) close(inFd);
    inFd = -1;
}

int LspClient::WaitExit(double seconds) {
    const double end = Seconds() + seconds;
    int status = 0;
    while (pid > 0) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            pid = -1;
            // A signal is reported as shells do, so SIGKILL (9) gives 137. With pid at -1, a
            // second call returns -1 at once.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Seconds() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
            return -1;
        }
        // Output is drained meanwhile, so a server writing its last
        // messages is not held up by a full pipe.
        Fill(0.01);
    }
    return -1;
}

}  // namespace qntest
