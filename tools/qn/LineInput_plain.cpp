// LineInput without libedit: no line editing, the prompt reads plainly.
#include "LineInput.h"

namespace qn_tool {

std::unique_ptr<LineInput> MakeEditingInput() { return nullptr; }

}  // namespace qn_tool
