// Lsp: the server with a private working directory for its checks, which
// goes when the server ends.
#include <cstdio>

#include "Lsp.h"
#include "Server.h"
#include "WorkingFiles.h"

namespace qn_tool {

int RunLsp(const Options& options) {
    WorkingFiles work;
    std::string error;
    if (!work.Prepare(options.keepDirectory, error)) {
        std::fprintf(stderr, "qn: %s\n", error.c_str());
        return EXIT_CANNOT_CREATE;
    }
    qn_lsp::Server server(stdin, stdout, work.Directory());
    return server.Run();
}

}  // namespace qn_tool
