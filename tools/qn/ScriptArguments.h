// ScriptArguments: the words after "--" on qn's command line, which a script
// reads with the built-ins argc() and argv(i), and the other settings qn
// makes on the standard blocks of each engine.
#ifndef QN_TOOL_SCRIPT_ARGUMENTS_H
#define QN_TOOL_SCRIPT_ARGUMENTS_H

#include <string>
#include <vector>

class QN_Script;

namespace qn_tool {

// Declares argc() and argv(i) on engine, which has the standard blocks.
// False when the standard blocks cannot take host functions.
bool DeclareArguments(QN_Script& engine, const std::vector<std::string>& arguments);

// Whether readline() may read standard input. False when the standard
// blocks cannot be told so.
bool AllowInput(QN_Script& engine, bool allowed);

}  // namespace qn_tool

#endif
