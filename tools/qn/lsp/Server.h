// Server: the language server of "qn lsp". The main thread reads messages
// and answers requests from the documents' texts (symbols, definitions,
// hover, completion); one checker thread checks the newest text of each
// changed document with the engine and publishes its diagnostics, so a slow
// check never holds up an answer, and a text that changes mid-check stops
// the check of the older one.
#ifndef QN_LSP_SERVER_H
#define QN_LSP_SERVER_H

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Checker.h"
#include "Outline.h"
#include "Text.h"
#include "Transport.h"

namespace qn_lsp {

using Json = nlohmann::json;

class Server {
public:
    // work: a private directory for the checks' files.
    Server(FILE* input, FILE* output, std::string work);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until "exit" or the end of the input; the exit status.
    int Run();

    // A file of a document's include closure, read for navigation.
    struct Unit {
        std::string path, uri, text;
        LineIndex lines;
        Outline outline;
    };

private:
    struct Document {
        std::string uri, path, text;
        int version = 0;
        LineIndex lines;
        std::unique_ptr<Outline> outline;  // made when a request needs it
        const Outline& Read();
    };

    struct Job {
        std::string uri, path, text;
        int version = 0;
        bool close = false;
    };

    // What the checker thread keeps of each document's last check.
    struct Checked {
        std::vector<PluginFunction> plugins;
        std::set<std::string> published;  // URIs given diagnostics
        std::vector<std::string> files;   // the included files it read
    };

    void Handle(const std::string& body);
    void Dispatch(const Json& message);
    Json Answer(const std::string& method, const Json& params);
    void Notify(const std::string& method, const Json& params);

    void Send(const Json& message);
    void Respond(const Json& id, const Json& result);
    void Fail(const Json& id, int code, const std::string& message);

    Json Initialize(const Json& params);
    void Open(const Json& params);
    void Change(const Json& params);
    void Close(const Json& params);
    void Saved(const Json& params);
    Json Symbols(const Json& params);
    Json Definition(const Json& params);
    Json Hover(const Json& params);
    Json Completion(const Json& params);

    Document& DocumentOf(const Json& params);
    size_t OffsetOf(Document& document, const Json& params) const;
    Json Range(const std::string& text, const LineIndex& lines, size_t start, size_t end) const;
    Json Location(const std::string& uri, const std::string& text, const LineIndex& lines,
                  size_t start, size_t end) const;
    std::vector<Unit> Closure(Document& document);
    std::string ResolveInclude(const std::string& including, const std::string& name,
                               const std::string& mainFolder) const;
    std::vector<PluginFunction> PluginsOf(const std::string& uri);

    // Checking: the queue, the thread and the publishing of results.
    void Queue(Job job);
    void CheckLoop();
    void Publish(const Job& job, const CheckResult& result);
    void StopChecker();

    MessageReader reader;
    MessageWriter writer;
    std::string work;
    Encoding encoding = Encoding::UTF16;
    bool initialized = false;
    bool shutdownRequested = false;
    bool exitRequested = false;
    std::map<std::string, Document> documents;
    std::vector<KnownName> known;

    std::unique_ptr<Checker> checker;
    std::thread checkThread;
    std::mutex queueLock;
    std::condition_variable queued;
    std::deque<std::string> order;    // URIs waiting, oldest first
    std::map<std::string, Job> jobs;  // the newest job of each waiting URI
    std::string checking;             // the URI being checked
    std::atomic<bool> cancel{false};  // stops the check under way
    bool stopping = false;

    std::mutex checkedLock;
    std::map<std::string, Checked> checked;
};

}  // namespace qn_lsp

#endif
