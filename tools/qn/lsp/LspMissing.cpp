// Lsp: this qn was built without the language server (its JSON library,
// nlohmann-json3-dev, was not found when it was configured).
#include <cstdio>

#include "Lsp.h"

namespace qn_tool {

int RunLsp(const Options&) {
    std::fputs(
        "qn: this qn was built without the language server "
        "(install nlohmann-json3-dev and build it again)\n",
        stderr);
    return 69;  // EX_UNAVAILABLE
}

}  // namespace qn_tool
