// LineInput with libedit's readline interface: editing keys and recall of
// earlier entries, in memory for the session (qn writes no history file).
// The line is read a character at a time (the callback interface), so that
// qn does the waiting and a Ctrl-C that comes at any moment ends the wait.
// The library is loaded when the prompt starts, not linked: runs that never
// prompt do not pay for loading it.
#include <editline/readline.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "LineInput.h"
#include "QN_Platform.h"
#include "QnSystem.h"

namespace qn_tool {

namespace {

// The callback interface hands the finished line to a plain function.
struct Reading {
    bool done = false;
    bool ended = false;  // Ctrl-D on an empty line
    std::string line;
};
Reading* current = nullptr;

void TakeLine(char* text) {
    if (!current) return;
    current->done = true;
    if (text)
        current->line = text;
    else
        current->ended = true;
    std::free(text);
}

// The entry points qn uses, looked up by name in the loaded library.
struct Library {
    decltype(&rl_callback_handler_install) install = nullptr;
    decltype(&rl_callback_read_char) readChar = nullptr;
    decltype(&rl_callback_handler_remove) remove = nullptr;
    decltype(&using_history) usingHistory = nullptr;
    decltype(&add_history) addHistory = nullptr;
    int* catchSignals = nullptr;

    bool Load() {
        HINSTANCE library = QN_Platform::OpenLibrary(QN_LIBEDIT_SONAME);
        if (!library) return false;
        const auto find = [library](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
                QN_Platform::FindSymbol(library, name));
            return entry != nullptr;
        };
        return find(install, "rl_callback_handler_install") &&
               find(readChar, "rl_callback_read_char") &&
               find(remove, "rl_callback_handler_remove") && find(usingHistory, "using_history") &&
               find(addHistory, "add_history") && find(catchSignals, "rl_catch_signals");
    }
};

class EditingInput : public LineInput {
public:
    explicit EditingInput(const Library& loaded) : edit(loaded) {
        // qn's own handlers take Ctrl-C.
        *edit.catchSignals = 0;
        edit.usingHistory();
    }

    bool Read(const char* prompt, std::string& line, bool& cancelled) override {
        cancelled = false;
        line.clear();
        Reading reading;
        current = &reading;
        qn_sys::SetPromptWaiting(true);
        edit.install(prompt, &TakeLine);
        while (!reading.done) {
            if (!qn_sys::WaitForInput()) {
                cancelled = true;
                break;
            }
            edit.readChar();
        }
        edit.remove();
        qn_sys::SetPromptWaiting(false);
        current = nullptr;
        if (cancelled) {
            std::fputs("\n", stdout);  // the cancelled line stays as typed
            std::fflush(stdout);
            return true;
        }
        line = reading.line;
        return !reading.ended;
    }

    void Remember(const std::string& entry) override {
        if (!entry.empty()) edit.addHistory(entry.c_str());
    }

private:
    Library edit;
};

}  // namespace

// Null when the library cannot be loaded: the prompt then reads plainly.
std::unique_ptr<LineInput> MakeEditingInput() {
    Library library;
    if (!library.Load()) return nullptr;
    return std::make_unique<EditingInput>(library);
}

}  // namespace qn_tool
