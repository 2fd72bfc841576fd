// The ways into the machine from outside a run: the statement the executor
// hands a block, and a call of a script function from the host (checked
// against the function's parameters here, before the machine runs it).
#include <memory>
#include <string>

#include "Machine.h"
#include "StdContext.h"

namespace qnstd {

Context::Context(QN_Script& owner) : Runtime(owner), machine(std::make_unique<Machine>(*this)) {}

Context::~Context() = default;

// The executor hands over a statement: a function head (the usual entry) or
// any statement inside a function, which runs from there to the function's
// end. The whole function runs here; the index then ends the executor's run.
int Context::Run(TokenTree* tree, int& index) {
    if (engine.errorFlag) return 0;
    if (!code || !engine.program || index < 0 || static_cast<size_t>(index) >= links.size())
        return Fail(QN_ERR_SYNTAX, tree ? tree->token->line : -1,
                    "statement run outside its program");
    for (size_t f = 0; f < functions.size(); ++f) {
        const Function& function = functions[f];
        if (index < function.head || index > function.close) continue;
        const int pc = code->functions[f].statementPc[index - function.head];
        QN_Variable result;
        const int ran = machine->Run(static_cast<int>(f), pc, nullptr, 0, &result);
        if (function.name == "main")
            exitStatus = ran && result.type == VAR_NUMBER ? static_cast<int>(result.numValue) : 0;
        index = engine.program->count;
        return ran;
    }
    return 1;  // a global's declaration ran at load; nothing else stands outside
}

int Context::CallFromHost(int function, const QN_Variable* args, int count, QN_Variable* result) {
    if (engine.errorFlag) return 0;
    if (!code || function < 0 || static_cast<size_t>(function) >= functions.size())
        return Fail(QN_ERR_UNDEFINED, -1, "no such function");
    const Function& f = functions[function];
    if (count != static_cast<int>(f.paramTypes.size()) || (count > 0 && !args)) {
        return Fail(
            QN_ERR_ARGUMENT_COUNT, -1,
            "'" + f.name + "' takes " + std::to_string(f.paramTypes.size()) + " argument(s)");
    }
    for (int i = 0; i < count; ++i) {
        const int given = engine.Variable2TokenType(args[i].type);
        if (given != f.paramTypes[i]) {
            return Fail(QN_ERR_ARGUMENT_TYPE, -1,
                        "argument " + std::to_string(i + 1) + " of '" + f.name + "' must be " +
                            TypeName(f.paramTypes[i]) + ", got " + TypeName(given));
        }
    }
    return machine->Run(function, 0, args, count, result);
}

}  // namespace qnstd
