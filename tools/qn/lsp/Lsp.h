// Lsp: "qn lsp", the language server on standard input and output.
#ifndef QN_TOOL_LSP_H
#define QN_TOOL_LSP_H

#include "Options.h"

namespace qn_tool {

// Serves one client until "exit" or the end of the input; the exit status.
int RunLsp(const Options& options);

}  // namespace qn_tool

#endif
