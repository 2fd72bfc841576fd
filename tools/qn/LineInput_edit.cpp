// LineInput with libedit's readline interface: editing keys and recall of
// earlier entries, in memory for the session (qn writes no history file).
#include <editline/readline.h>

#include <cstdio>
#include <cstdlib>

#include "LineInput.h"
#include "QnSystem.h"

namespace qn_tool {

namespace {

class EditingInput : public LineInput {
public:
    EditingInput() {
        // qn's own handlers take Ctrl-C; the library restores the terminal
        // mode itself when a read ends.
        rl_catch_signals = 0;
        using_history();
    }

    bool Read(const char* prompt, std::string& line, bool& cancelled) override {
        cancelled = false;
        line.clear();
        qn_sys::SetPromptWaiting(true);
        char* text = readline(prompt);
        qn_sys::SetPromptWaiting(false);
        if (qn_sys::PendingSignal()) {
            std::free(text);
            std::fputs("\n", stdout);  // the cancelled line stays as typed
            cancelled = true;
            return true;
        }
        if (!text) return false;
        line = text;
        std::free(text);
        return true;
    }

    void Remember(const std::string& entry) override {
        if (!entry.empty()) add_history(entry.c_str());
    }
};

}  // namespace

std::unique_ptr<LineInput> MakeEditingInput() { return std::make_unique<EditingInput>(); }

}  // namespace qn_tool
