// Test fixtures shared by every unit test: an engine that records each
// report it makes, a reporter that keeps the texts it is given, and a
// message sink that keeps the boxes the platform layer would show.
#ifndef QN_TEST_ENGINE_H
#define QN_TEST_ENGINE_H

#include <string>
#include <vector>

#include "TestPlatform.h"
#include "qnscript.h"

namespace qntest {

// One ErrorReport call as the engine made it.
struct Report {
    int code;
    int offset;
    int line;
    std::string text;     // the extra text
    std::string message;  // the formatted report text
};

// Keeps every text handed to Print.
class RecordingReporter : public QN_Reporter {
public:
    int Print(char* text) override;
    std::vector<std::string> texts;
};

// A folder of this test process's own for the working files, so that tests
// running at the same time never read each other's files; removed when the
// process ends.
const std::string& WorkingDirectory();

// An engine whose ErrorReport records (code, offset, line, text, report
// text) before doing what the engine does, with a RecordingReporter
// installed so no message box appears. Its working files go to
// WorkingDirectory(); SetWorkingDirectory(nullptr) puts them back beside
// the executable.
class RecordingEngine : public QN_Script {
public:
    RecordingEngine();
    void ErrorReport(int code, int offset, int line, char* text) override;

    // The single report made; fails the test when there is not exactly one.
    const Report& Only() const;

    RecordingReporter printed;
    std::vector<Report> reports;
};

// Replaces the platform message sink for its lifetime and keeps each box.
class MessageCapture {
public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned style;
    };
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    std::vector<Box> boxes;

private:
    QN_Platform::MessageSink previous;
};

// A writable copy of a literal for the char* parameters of the interface.
class Text {
public:
    explicit Text(const std::string& s) : buffer(s.begin(), s.end()) { buffer.push_back('\0'); }
    operator char*() { return buffer.data(); }
    char* get() { return buffer.data(); }

private:
    std::vector<char> buffer;
};

// Path of a test plug-in library built into the build's lib/ folder.
std::string PluginPath(const std::string& name);  // name without lib and .so

}  // namespace qntest

#endif
