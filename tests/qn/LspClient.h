// LspClient: a scripted language-server client. It starts "qn lsp" as a
// child process with pipes on its standard streams, writes framed messages
// (or raw bytes), reads framed messages back with a time limit, and closes
// the server's input to see it end.
#ifndef QN_TEST_LSP_CLIENT_H
#define QN_TEST_LSP_CLIENT_H

#include <sys/types.h>

#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qntest {

using Json = nlohmann::json;

class LspClient {
public:
    // program: the qn binary; arguments after it ("lsp" by default).
    explicit LspClient(const std::string& program,
                       const std::vector<std::string>& arguments = {"lsp"},
                       const std::string& directory = "");
    ~LspClient();
    LspClient(const LspClient&) = delete;
    LspClient& operator=(const LspClient&) = delete;

    void Send(const Json& message);
    void SendRaw(const std::string& bytes);
    // The next message (first those read ahead and not yet taken), or none
    // when seconds pass or the output ends.
    std::optional<Json> Receive(double seconds);
    // The first message, read so far or within seconds, that match accepts;
    // the messages before it stay for later calls.
    std::optional<Json> WaitFor(const std::function<bool(const Json&)>& match, double seconds);
    // Ends the server's input.
    void CloseInput();
    // The exit status within seconds (killed after that: -1).
    int WaitExit(double seconds);
    pid_t Pid() const { return pid; }
    // Everything the server wrote to standard error.
    const std::string& Errors() const { return errors; }

private:
    bool Fill(double seconds);
    std::optional<Json> Parse();

    pid_t pid = -1;
    int inFd = -1, outFd = -1, errFd = -1;
    std::string buffer;  // bytes of standard output not yet parsed
    std::string errors;
    std::deque<Json> ahead;
};

double Seconds();

}  // namespace qntest

#endif
