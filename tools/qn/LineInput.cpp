// LineInput: plain line reading from standard input, through stdio, so that
// the prompt and a script's readline() share one buffer.
#include "LineInput.h"

#include <cstdio>

#include "QnSystem.h"

namespace qn_tool {

namespace {

class PlainInput : public LineInput {
public:
    // Standard input is read unbuffered, a byte at a time: then "nothing to
    // read" (the wait below) means nothing in any buffer either. Inputs at
    // the prompt are short.
    explicit PlainInput(bool show) : showPrompt(show) { std::setvbuf(stdin, nullptr, _IONBF, 0); }

    bool Read(const char* prompt, std::string& line, bool& cancelled) override {
        cancelled = false;
        line.clear();
        if (showPrompt) {
            std::fputs(prompt, stdout);
            std::fflush(stdout);
        }
        qn_sys::SetPromptWaiting(true);
        const bool more = ReadLine(line, cancelled);
        qn_sys::SetPromptWaiting(false);
        if (cancelled) {
            line.clear();
            if (showPrompt) std::fputs("\n", stdout);
            return true;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return more;
    }

private:
    // A signal while waiting is a cancelled line, not the end of the input.
    // The wait looks at the signals every tenth of a second, so one that
    // comes just before it is seen all the same; a read that a signal cuts
    // short fails with the signal pending.
    static bool ReadLine(std::string& line, bool& cancelled) {
        for (;;) {
            if (!qn_sys::WaitForInput()) {
                cancelled = true;
                return true;
            }
            const int c = std::getc(stdin);
            if (c == EOF) {
                if (std::ferror(stdin) && qn_sys::PendingSignal()) {
                    std::clearerr(stdin);
                    cancelled = true;
                    return true;
                }
                return !line.empty();
            }
            if (c == '\n') return true;
            line.push_back(static_cast<char>(c));
        }
    }

    bool showPrompt;
};

}  // namespace

std::unique_ptr<LineInput> MakePlainInput(bool showPrompt) {
    return std::make_unique<PlainInput>(showPrompt);
}

}  // namespace qn_tool
