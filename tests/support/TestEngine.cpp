// Shared test fixtures: recording engine, reporter and message sink.
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "TestPlatform.h"

namespace qntest {

namespace {

// The working directory of this test process: made on first use, removed
// at exit by the process that made it (not by a forked child).
class ProcessWorkingDirectory {
public:
    ProcessWorkingDirectory() : path(MakeTempDir("qn_work_")), owner(ProcessId()) {}
    ~ProcessWorkingDirectory() {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the process.
        std::error_code ignored;
        // The path is empty when MakeTempDir could not make a folder, and then there is nothing to
        // remove.
        if (!path.empty() && ProcessId() == owner)
            std::filesystem::remove_all(std::filesystem::u8path(path), ignored);
    }
    ProcessWorkingDirectory(const ProcessWorkingDirectory&) = delete;
    ProcessWorkingDirectory& operator=(const ProcessWorkingDirectory&) = delete;

    std::string path;

private:
    int owner;
};

}  // namespace

const std::string& WorkingDirectory() {
    // Built once, on the first call; the returned reference stays valid until static objects are
    // destroyed at exit.
    static const ProcessWorkingDirectory directory;
    return directory.path;
}

int RecordingReporter::Print(char* text) {
    // Null is kept as an empty text, so the size of texts still counts each call.
    texts.emplace_back(text ? text : "");
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

RecordingEngine::RecordingEngine() : QN_Script(nullptr) {
    reporter = &printed;
    SetWorkingDirectory(WorkingDirectory().c_str());
}

void RecordingEngine::ErrorReport(int code, int offset, int line, char* text) {
    // The formatted buffer belongs to this function and is released with free after reports has
    // its own copy.
    char* formatted = GetErrorMessage(code, offset, line, text);
    reports.push_back({code, offset, line, text ? text : "", formatted ? formatted : ""});
    std::free(formatted);
    QN_Script::ErrorReport(code, offset, line, text);
}

const Report& RecordingEngine::Only() const {
    static const Report none{-100, 0, 0, "", ""};
    // EXPECT_EQ does not leave the function, so a reference is still needed: the static none for
    // no reports, the first one for several.
    EXPECT_EQ(reports.size(), 1u) << "expected exactly one report";
    return reports.empty() ? none : reports.front();
}

namespace {
// The sink is a plain function without a context argument, so CaptureBox finds its capture through
// this pointer and drops the box when it is null.
MessageCapture* activeCapture = nullptr;

void CaptureBox(const char* text, const char* caption, unsigned style) {
    if (activeCapture)
        activeCapture->boxes.push_back({text ? text : "", caption ? caption : "", style});
}
}  // namespace

MessageCapture::MessageCapture() : previous(QN_Platform::SetMessageSink(&CaptureBox)) {
    activeCapture = this;
}

MessageCapture::~MessageCapture() {
    activeCapture = nullptr;
    QN_Platform::SetMessageSink(previous);
}

std::string PluginPath(const std::string& name) {
    // "no_create_block" becomes "/libno_create_block.so" below the plug-in folder; the Windows
    // helpers turn such a name into "no_create_block.dll" when they look for the module.
    return std::string(QN_TEST_PLUGIN_DIR) + "/lib" + name + ".so";
}

}  // namespace qntest
