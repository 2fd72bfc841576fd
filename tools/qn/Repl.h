// Repl: qn's interactive prompt. Each input is compiled into a program of
// its own together with everything accepted before it; a failed input
// leaves the session as it was.
#ifndef QN_TOOL_REPL_H
#define QN_TOOL_REPL_H

#include "Options.h"

namespace qn_tool {

// Reads inputs until the end of standard input; returns the exit status.
int RunRepl(const Options& options);

}  // namespace qn_tool

#endif
