// The compiler's code, labels and registers, a function and the global
// initialisers as a whole, and the entry from the linked program
// (Compiler.h).
#include "Compiler.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Machine.h"

namespace qnstd {

// True when evaluating node may run code outside this expression: a call, a
// library or host function, or another block's node.
bool CallsOut(const Context& c, const TokenTree* root) {
    std::vector<const TokenTree*> work{root};
    while (!work.empty()) {
        const TokenTree* n = work.back();
        work.pop_back();
        const TokenInfo* t = n->token;
        bool standard = false;
        for (int index : c.blockIndex) standard = standard || index == t->blockIndex;
        if (t->kind == TOKEN_FUNCCALL || IsStd(c, t, ID_PLUGIN_CALL) || t->keywordId >= ID_NATIVE ||
            (!standard && t->kind != TOKEN_VARIABLE && t->kind != TOKEN_NUMBER &&
             t->kind != TOKEN_STRING))
            return true;
        for (int b = 0; b < BranchCount(n); ++b) work.push_back(Branch(n, b));
    }
    return false;
}

// push, insert, remove and pop change their list variable.
bool ChangesList(const Context& c, const TokenTree* node) {
    if (!IsBuiltin(c, node->token)) return false;
    const int id = node->token->keywordId;
    return id == ID_PUSH || id == ID_INSERT || id == ID_REMOVE || id == ID_POP;
}

bool Compiler::Failed(int at, const char* text, const char* name, const char* after) {
    if (!failed) {
        std::string message(text);
        if (name) message += name;
        if (after) message += after;
        c.Fail(QN_ERR_SYNTAX, at, message);
    }
    failed = true;
    return false;
}

int Compiler::Emit(int op, int a, int b, int cc, int x) {
    fc->code.push_back({static_cast<uint16_t>(op), static_cast<uint16_t>(x), a, b, cc});
    fc->lines.push_back(line);
    return static_cast<int>(fc->code.size()) - 1;
}

int Compiler::NewLabel() {
    labels.push_back(-1);
    return static_cast<int>(labels.size()) - 1;
}

void Compiler::Place(int label) { labels[label] = static_cast<int>(fc->code.size()); }

void Compiler::Jump(int op, int label, int b, int cc, int x) {
    patches.push_back({Emit(op, 0, b, cc, x), label});
}

int Compiler::Temp(int cls) {
    const int reg = temps[cls]++;
    if (temps[cls] > fc->registers[cls]) fc->registers[cls] = temps[cls];
    return cls == CLASS_NUM ? reg : Operand(reg, SPACE_LOCAL);
}

void Compiler::ResetTemps() {
    for (int k = 0; k < CLASS_COUNT; ++k) temps[k] = fc->locals[k];
}

bool Compiler::IsTemp(int cls, int operand) const {
    if (cls == CLASS_NUM) return operand >= fc->locals[CLASS_NUM];
    return OperandSpace(operand) == SPACE_LOCAL && OperandIndex(operand) >= fc->locals[cls];
}

// True when evaluating node may change a variable: a call, a library or
// host function or another block's node (globals), or a built-in that
// changes its list (push, insert, remove, pop). Inline: only LaterWrites,
// below, calls it, and it folds into that.
inline bool Compiler::Writes(const TokenTree* node) {
    auto known = writes.find(node);
    if (known != writes.end()) return known->second;
    bool result = CallsOut(c, node);
    std::vector<const TokenTree*> work{node};
    while (!result && !work.empty()) {
        const TokenTree* n = work.back();
        work.pop_back();
        result = ChangesList(c, n);
        for (int b = 0; b < BranchCount(n); ++b) work.push_back(Branch(n, b));
    }
    writes.emplace(node, result);
    return result;
}

bool Compiler::LaterWrites(const TokenTree* node, int after) {
    for (int b = after + 1; b < BranchCount(node); ++b) {
        if (Writes(Branch(node, b))) return true;
    }
    return false;
}

// Operands are evaluated left to right, and an operand's value is fixed
// when it is evaluated. A string or list operand read straight from a
// variable is that variable's value only until something writes it, so
// when a later operand of the same node may, the value is taken now into a
// temporary: a handle on the payload, not a copy of it.
int Compiler::Settle(int cls, int operand, const TokenTree* node, int branch) {
    if (cls == CLASS_NUM || IsTemp(cls, operand) || OperandSpace(operand) == SPACE_CONST ||
        !LaterWrites(node, branch))
        return operand;
    static const int COPY[] = {OP_MOV, OP_SCOPY, OP_LCOPY, OP_TCOPY};
    const int temp = Temp(cls);
    Emit(COPY[cls], temp, operand);
    return temp;
}

// Branch branch of node as a value, settled against the branches after it.
Arg Compiler::SettledValue(TokenTree* node, int branch) {
    Arg value = Value(Branch(node, branch));
    if (value.cls == CLASS_NONE) return value;
    value.operand = Settle(value.cls, value.operand, node, branch);
    value.temp = IsTemp(value.cls, value.operand);
    return value;
}

int Compiler::Constant(double value) {
    out.numbers.push_back(value);
    return static_cast<int>(out.numbers.size()) - 1;
}

int Compiler::StringConstant(const char* text) {
    out.strings.emplace_back(text ? text : "");
    return Operand(static_cast<int>(out.strings.size()) - 1, SPACE_CONST);
}

int Compiler::GlobalOf(QN_Variable* variable, int cls) {
    auto found = globalIndex.find(variable);
    if (found != globalIndex.end()) return out.globals[found->second].reg;
    const int reg = out.globalCount[cls]++;
    globalIndex[variable] = static_cast<int>(out.globals.size());
    out.globalByReg[cls].push_back(static_cast<int>(out.globals.size()));
    out.globals.push_back({variable, cls, reg});
    return reg;
}

int Compiler::LocalOf(const TokenTree* leaf) const {
    const TokenInfo* t = leaf->token;
    if (t->aux1 < 0 || !scope) return -1;
    return scope->locals[t->aux1].reg;
}

int Compiler::Leaf(const TokenTree* leaf, int cls) {
    const int local = LocalOf(leaf);
    if (local >= 0) return Operand(local, SPACE_LOCAL);
    return Operand(GlobalOf(leaf->token->variable, cls), SPACE_GLOBAL);
}

int Compiler::Function(int index) {
    const qnstd::Function& f = c.functions[index];
    fc = &out.functions[index];
    isMain = f.name == "main";
    scope = &c.scopes[f.scope];
    first = f.head;
    for (int k = 0; k < CLASS_COUNT; ++k) fc->locals[k] = fc->registers[k] = scope->count[k];
    for (int p = 0; p < scope->params; ++p) {
        fc->paramRegs.push_back(scope->locals[p].reg);
        fc->paramClasses.push_back(ClassOf(scope->locals[p].type));
    }
    fc->resultClass = ClassOf(f.returnType);
    const int last = f.close;
    labels.assign(last - first + 2, -1);
    fc->statementPc.assign(last - first + 1, 0);
    patches.clear();
    for (int i = first; i <= last; ++i) {
        if (!Statement(i)) return 0;
    }
    Place(StatementLabel(last + 1));
    for (const auto& [at, label] : patches) fc->code[at].a = labels[label];
    fc->numeric = fc->registers[CLASS_STR] == 0 && fc->registers[CLASS_NUMS] == 0 &&
                  fc->registers[CLASS_STRS] == 0;
    return 1;
}

// The global initialisers run once, in program order, when the load ends.
int Compiler::Globals() {
    fc = &out.init;
    isMain = false;
    scope = nullptr;
    first = 0;
    labels.assign(list->count + 1, -1);
    fc->statementPc.assign(list->count, 0);
    patches.clear();
    for (int i = 0; i < list->count; ++i) {
        if (c.links[i].kind != STMT_GLOBAL) continue;
        Place(StatementLabel(i));
        ResetTemps();
        Declaration(Tree(i));
        if (failed) return 0;
    }
    Emit(OP_END);
    // The jumps of "&&" and "||" in an initialiser go to labels of their own.
    for (const auto& [at, label] : patches) fc->code[at].a = labels[label];
    return 1;
}

int Context::CompileProgram(QN_List* program) {
    if (engine.errorFlag) return 0;
    code = std::make_unique<Code>();
    ++loads;
    code->functions.resize(functions.size());
    Compiler compiler(*this, *code, program);
    for (size_t f = 0; f < functions.size(); ++f) {
        if (!compiler.Function(static_cast<int>(f))) return 0;
    }
    return compiler.Globals() && machine->RunInit();
}

}  // namespace qnstd
