// LineInput: how the prompt reads a line. On a terminal with libedit (found
// when qn is configured) the line can be edited and earlier lines recalled;
// otherwise lines are read plainly from standard input.
#ifndef QN_TOOL_LINE_INPUT_H
#define QN_TOOL_LINE_INPUT_H

#include <memory>
#include <string>

namespace qn_tool {

class LineInput {
public:
    virtual ~LineInput() = default;
    // Reads one line without its line end. False at the end of the input.
    // A Ctrl-C while waiting gives true with cancelled set and line empty.
    virtual bool Read(const char* prompt, std::string& line, bool& cancelled) = 0;
    // Offers a finished entry for recall.
    virtual void Remember(const std::string& entry) { (void)entry; }
};

// Plain input; showPrompt writes the prompt to standard output first.
std::unique_ptr<LineInput> MakePlainInput(bool showPrompt);

// Line editing on the terminal; null when qn was built without libedit or
// the library cannot be loaded.
std::unique_ptr<LineInput> MakeEditingInput();

}  // namespace qn_tool

#endif
