// What a machine runs in (Runtime.h).
#include "Runtime.h"

#include <string>

#include "Code.h"

namespace qnstd {

Runtime::Runtime(QN_Script& owner) : engine(owner) {}

Runtime::~Runtime() = default;

int Runtime::Fail(int error, int line, const std::string& text) {
    std::string copy(text);
    engine.ErrorReport(error, 0, line, &copy[0]);
    return 0;
}

}  // namespace qnstd
