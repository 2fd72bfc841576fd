// The compiler of the standard blocks: turns each linked, checked function
// into register code once, at load. Named locals have fixed registers by
// class; temporaries live above them for the length of one statement.
// Control flow follows the links: every statement has a label, and loops
// test their condition again at their "}" so an iteration costs one jump.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Machine.h"
#include "Operators.h"
#include "StdContext.h"

namespace qnstd {

namespace {

bool IsNumberLiteral(const TokenTree* node) {
    return node->token->kind == TOKEN_NUMBER && BranchCount(node) == 0;
}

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

class Compiler {
public:
    Compiler(Context& context, Code& code, QN_List* program)
        : c(context), out(code), list(program) {}

    int Function(int index);
    int Globals();

private:
    TokenTree* Tree(int i) const { return reinterpret_cast<TokenTree*>(list->intArray[i]); }
    bool Is(const TokenTree* node, int id) const { return IsStd(c, node->token, id); }

    // Code and labels.
    int Emit(int op, int a = 0, int b = 0, int cc = 0, int x = 0);
    int NewLabel();
    void Place(int label);
    void Jump(int op, int label, int b = 0, int cc = 0, int x = 0);
    int StatementLabel(int statement) const { return statement - first; }

    // Registers.
    int Temp(int cls);
    void ResetTemps();
    bool IsTemp(int cls, int operand) const;
    int Constant(double value);
    int StringConstant(const char* text);
    int GlobalOf(QN_Variable* variable, int cls);
    int LocalOf(const TokenTree* leaf) const;  // register, or -1 for a global
    int Leaf(const TokenTree* leaf, int cls);  // operand of a string or list variable

    // Values, by class. Each gives the register or operand that holds the
    // value, which is hint when that was convenient.
    int Num(TokenTree* node, int hint = -1);
    int NumOperator(TokenTree* node, int hint);
    int Logical(TokenTree* node, int hint);
    int Str(TokenTree* node, int hint = -1);
    int Nums(TokenTree* node, int hint = -1);
    int Strs(TokenTree* node, int hint = -1);
    Arg Value(TokenTree* node);
    int ListLiteral(TokenTree* node, int cls);
    int Push(TokenTree* node, int& cls);
    int Builtin(TokenTree* node, int hint);
    int ListChange(TokenTree* node, int hint);
    int MinMax(TokenTree* node, const std::vector<Arg>& a, int hint);
    int Call(TokenTree* node, int cls, int hint);
    int Dest(int cls, int hint) { return hint >= 0 ? hint : Temp(cls); }
    bool Writes(const TokenTree* node);
    bool LaterWrites(const TokenTree* node, int after);
    int Settle(int cls, int operand, const TokenTree* node, int branch);
    Arg SettledValue(TokenTree* node, int branch);
    void Cond(TokenTree* node, bool when, int label);

    // Statements.
    int Statement(int i);
    void Plain(TokenTree* tree, int statement);
    void Assign(TokenTree* assignment);
    void AssignTo(TokenTree* target, TokenTree* source);
    void Declaration(TokenTree* tree);
    void Effect(TokenTree* node);
    void Print(TokenTree* tree);
    void Return(TokenTree* tree);
    void LoopTest(TokenTree* loop, int branch, int statement);

    // Reports once. The texts are made here, not in the recursive callers,
    // whose stack frames stay small for trees as deep as the engine allows.
    bool Failed(int at, const char* text, const char* name = nullptr, const char* after = nullptr);

    Context& c;
    Code& out;
    QN_List* list;
    FunctionCode* fc = nullptr;
    const Scope* scope = nullptr;
    int first = 0;  // the head, or the first statement of the initialisers
    int line = -1;
    bool failed = false;
    bool isMain = false;  // compiling main, whose number is an exit status
    std::vector<int> labels;
    std::vector<std::pair<int, int>> patches;  // instruction, label
    int temps[CLASS_COUNT] = {0, 0, 0, 0};
    std::unordered_map<const QN_Variable*, int> globalIndex;
    std::unordered_map<const TokenTree*, bool> writes;  // Writes, by node
};

bool Compiler::Failed(int at, const char* text, const char* name, const char* after) {
    if (!failed) {
        std::string message(text);
        if (name) message += name;
        if (after) message += after;
        c.Fail(0, at, message);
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
// changes its list (push, insert, remove, pop).
bool Compiler::Writes(const TokenTree* node) {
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
    writes[node] = result;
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

// Numbers ---------------------------------------------------------------

int Compiler::Num(TokenTree* node, int hint) {
    TokenInfo* t = node->token;
    line = t->line;
    if (node->valueType != TOKEN_NUMBER) {
        Failed(t->line, "cannot compute this as a number");
        return 0;
    }
    if (t->kind == TOKEN_NUMBER) {
        const int dest = Dest(CLASS_NUM, hint);
        Emit(OP_LOADK, dest, Constant(t->numValue));
        return dest;
    }
    if (t->kind == TOKEN_VARIABLE) {
        const int local = LocalOf(node);
        if (local >= 0) return local;
        const int dest = Dest(CLASS_NUM, hint);
        Emit(OP_GETG, dest, GlobalOf(t->variable, CLASS_NUM));
        return dest;
    }
    if (t->keywordId >= ID_ADD && t->keywordId <= ID_NOT && IsStd(c, t, t->keywordId))
        return NumOperator(node, hint);
    if (Is(node, ID_TO_NUM)) {
        TokenTree* argument = Branch(node, 0);
        if (argument->valueType == TOKEN_NUMBER) return Num(argument, hint);
        const int text = Str(argument);
        const int dest = Dest(CLASS_NUM, hint);
        line = t->line;
        Emit(OP_STRNUM, dest, text);
        return dest;
    }
    if (Is(node, ID_INDEX)) {
        const int listOperand = Settle(CLASS_NUMS, Leaf(Branch(node, 0), CLASS_NUMS), node, 0);
        const int at = Num(Branch(node, 1));
        const int dest = Dest(CLASS_NUM, hint);
        line = t->line;
        Emit(OP_LGET, dest, listOperand, at);
        return dest;
    }
    if (IsBuiltin(c, t)) return Builtin(node, hint);
    return Call(node, CLASS_NUM, hint);
}

// Constant operands fold; a constant on the right becomes the instruction's
// own operand, as in "i + 1" and "i < 10".
int Compiler::NumOperator(TokenTree* node, int hint) {
    const int id = node->token->keywordId;
    TokenTree* left = Branch(node, 0);
    if (BranchCount(node) == 1) {
        if (IsNumberLiteral(left)) {
            const double v = left->token->numValue;
            const int dest = Dest(CLASS_NUM, hint);
            Emit(OP_LOADK, dest, Constant(id == ID_SUB ? -v : id == ID_NOT ? !(v != 0) : v));
            return dest;
        }
        if (id == ID_ADD) return Num(left, hint);
        const int mark = temps[CLASS_NUM];
        const int operand = Num(left);
        temps[CLASS_NUM] = mark;
        const int dest = Dest(CLASS_NUM, hint);
        Emit(id == ID_SUB ? OP_NEG : OP_NOT, dest, operand);
        return dest;
    }
    if (id == ID_AND || id == ID_OR) return Logical(node, hint);
    TokenTree* right = Branch(node, 1);
    if (IsNumberLiteral(left) && IsNumberLiteral(right)) {
        const int dest = Dest(CLASS_NUM, hint);
        Emit(OP_LOADK, dest, Constant(Arith(id, left->token->numValue, right->token->numValue)));
        return dest;
    }
    const int mark = temps[CLASS_NUM];
    const int a = Num(left);
    const int offset = id - ID_ADD;
    if (IsNumberLiteral(right)) {
        temps[CLASS_NUM] = mark;
        const int dest = Dest(CLASS_NUM, hint);
        line = node->token->line;
        Emit(OP_ADDK + offset, dest, a, Constant(right->token->numValue));
        return dest;
    }
    const int b = Num(right);
    temps[CLASS_NUM] = mark;
    const int dest = Dest(CLASS_NUM, hint);
    line = node->token->line;
    Emit(OP_ADD + offset, dest, a, b);
    return dest;
}

// a && b and a || b give 1 or 0 and decide on a when they can.
int Compiler::Logical(TokenTree* node, int hint) {
    const bool isAnd = node->token->keywordId == ID_AND;
    const int mark = temps[CLASS_NUM];
    const int dest = hint >= 0 ? hint : Temp(CLASS_NUM);
    const int decided = NewLabel(), end = NewLabel();
    Cond(Branch(node, 0), !isAnd, decided);
    const int b = Num(Branch(node, 1));
    Emit(OP_TRUTH, dest, b);
    Jump(OP_JMP, end);
    Place(decided);
    Emit(OP_LOADK, dest, Constant(isAnd ? 0 : 1));
    Place(end);
    temps[CLASS_NUM] = hint >= 0 ? mark : dest + 1;
    return dest;
}

// Jumps to label when the truth of node is when.
void Compiler::Cond(TokenTree* node, bool when, int label) {
    TokenInfo* t = node->token;
    const int id = t->keywordId;
    const bool op = id >= ID_ADD && id <= ID_NOT && IsStd(c, t, id);
    if (IsNumberLiteral(node)) {
        if ((t->numValue != 0) == when) Jump(OP_JMP, label);
        return;
    }
    if (op && id == ID_NOT && BranchCount(node) == 1) return Cond(Branch(node, 0), !when, label);
    if (op && (id == ID_AND || id == ID_OR) && BranchCount(node) == 2) {
        // "a && b" is false when a is; "a || b" is true when a is.
        const bool shortcut = id == ID_OR;
        if (when == shortcut) {
            Cond(Branch(node, 0), when, label);
            Cond(Branch(node, 1), when, label);
        } else {
            const int skip = NewLabel();
            Cond(Branch(node, 0), shortcut, skip);
            Cond(Branch(node, 1), when, label);
            Place(skip);
        }
        return;
    }
    const int mark = temps[CLASS_NUM];
    if (op && id >= ID_LT && id <= ID_NE && BranchCount(node) == 2 &&
        Branch(node, 0)->valueType == TOKEN_NUMBER && Branch(node, 1)->valueType == TOKEN_NUMBER) {
        const int a = Num(Branch(node, 0));
        TokenTree* right = Branch(node, 1);
        line = t->line;
        if (IsNumberLiteral(right)) {
            Jump(OP_JLTK + (id - ID_LT), label, a, Constant(right->token->numValue), when);
        } else {
            const int b = Num(right);
            line = t->line;
            Jump(OP_JLT + (id - ID_LT), label, a, b, when);
        }
        temps[CLASS_NUM] = mark;
        return;
    }
    const int value = Num(node);
    Jump(when ? OP_JT : OP_JF, label, value);
    temps[CLASS_NUM] = mark;
}

// Strings ---------------------------------------------------------------

int Compiler::Str(TokenTree* node, int hint) {
    TokenInfo* t = node->token;
    line = t->line;
    if (node->valueType == TOKEN_NUMBER) {
        const int number = Num(node);
        const int dest = Dest(CLASS_STR, hint);
        Emit(OP_NUMSTR, dest, number);
        return dest;
    }
    if (node->valueType != TOKEN_STRING) {
        Failed(t->line, "cannot compute this as text");
        return 0;
    }
    if (t->kind == TOKEN_STRING) return StringConstant(t->text);
    if (t->kind == TOKEN_VARIABLE) return Leaf(node, CLASS_STR);
    if (Is(node, ID_ADD) && BranchCount(node) == 2) {
        const int a = Settle(CLASS_STR, Str(Branch(node, 0)), node, 0);
        const int b = Str(Branch(node, 1));
        const int dest = Dest(CLASS_STR, hint);
        Emit(OP_SCONCAT, dest, a, b);
        return dest;
    }
    if (Is(node, ID_TO_STR)) return Str(Branch(node, 0), hint);
    if (Is(node, ID_INDEX)) {
        const int listOperand = Settle(CLASS_STRS, Leaf(Branch(node, 0), CLASS_STRS), node, 0);
        const int at = Num(Branch(node, 1));
        const int dest = Dest(CLASS_STR, hint);
        line = t->line;
        Emit(OP_TGET, dest, listOperand, at);
        return dest;
    }
    if (IsBuiltin(c, t)) return Builtin(node, hint);
    return Call(node, CLASS_STR, hint);
}

// Lists -----------------------------------------------------------------

// "[" a, b "]" is built aside, in a temporary: its elements may read the
// list it is assigned to.
int Compiler::ListLiteral(TokenTree* node, int cls) {
    const bool strings = cls == CLASS_STRS;
    const int element = strings ? CLASS_STR : CLASS_NUM;
    const int dest = Temp(cls);
    Emit(strings ? OP_TCLEAR : OP_LCLEAR, dest);
    for (int b = 0; b < BranchCount(node); ++b) {
        const int mark = temps[element];
        const int value = strings ? Str(Branch(node, b)) : Num(Branch(node, b));
        Emit(strings ? OP_TPUSH : OP_LPUSH, dest, value);
        temps[element] = mark;
    }
    return dest;
}

// push(v, x) appends in place; gives the list's operand and its class.
int Compiler::Push(TokenTree* node, int& cls) {
    TokenTree* target = Branch(node, 0);
    const bool strings = target->valueType == TOKEN_STRLIST;
    cls = strings ? CLASS_STRS : CLASS_NUMS;
    const int listOperand = Leaf(target, cls);
    const int element = strings ? Str(Branch(node, 1)) : Num(Branch(node, 1));
    line = node->token->line;
    Emit(strings ? OP_TPUSH : OP_LPUSH, listOperand, element);
    return listOperand;
}

int Compiler::Nums(TokenTree* node, int hint) {
    TokenInfo* t = node->token;
    line = t->line;
    if (t->kind == TOKEN_VARIABLE) return Leaf(node, CLASS_NUMS);
    if (Is(node, ID_LIST)) return ListLiteral(node, CLASS_NUMS);
    const int id = t->keywordId;
    if (id >= ID_ADD && id <= ID_POW && IsStd(c, t, id)) {
        int operands[2] = {0, 0};
        int mode = id - ID_ADD;
        for (int b = 0; b < BranchCount(node); ++b) {
            TokenTree* side = Branch(node, b);
            const bool isList = side->valueType == TOKEN_NUMLIST;
            operands[b] = isList ? Settle(CLASS_NUMS, Nums(side), node, b) : Num(side);
            if (isList) mode |= 16 << b;
        }
        const int dest = Dest(CLASS_NUMS, hint);
        line = t->line;
        if (BranchCount(node) == 1) {
            if (id == ID_SUB) {
                Emit(OP_VNEG, dest, operands[0]);
            } else {
                Emit(OP_LCOPY, dest, operands[0]);
            }
            return dest;
        }
        Emit(OP_VEC, dest, operands[0], operands[1], mode);
        return dest;
    }
    if (IsBuiltin(c, t)) return Builtin(node, hint);
    return Call(node, CLASS_NUMS, hint);
}

int Compiler::Strs(TokenTree* node, int hint) {
    TokenInfo* t = node->token;
    line = t->line;
    if (t->kind == TOKEN_VARIABLE) return Leaf(node, CLASS_STRS);
    if (Is(node, ID_LIST)) return ListLiteral(node, CLASS_STRS);
    if (Is(node, ID_ADD) && BranchCount(node) == 2) {
        // str[] + str appends, str + str[] prepends, str[] + str[] joins.
        int operands[2] = {0, 0}, mode = 0;
        for (int b = 0; b < 2; ++b) {
            TokenTree* side = Branch(node, b);
            const bool isList = side->valueType == TOKEN_STRLIST;
            operands[b] = isList ? Settle(CLASS_STRS, Strs(side), node, b)
                                 : Settle(CLASS_STR, Str(side), node, b);
            if (isList) mode |= 1 << b;
        }
        const int dest = Dest(CLASS_STRS, hint);
        line = t->line;
        Emit(OP_TCAT, dest, operands[0], operands[1], mode);
        return dest;
    }
    if (IsBuiltin(c, t)) return Builtin(node, hint);
    return Call(node, CLASS_STRS, hint);
}

Arg Compiler::Value(TokenTree* node) {
    const int cls = ClassOf(node->valueType);
    int operand = 0;
    switch (cls) {
        case CLASS_NUM:
            operand = Num(node);
            break;
        case CLASS_STR:
            operand = Str(node);
            break;
        case CLASS_NUMS:
            operand = Nums(node);
            break;
        case CLASS_STRS:
            operand = Strs(node);
            break;
        default:
            Failed(node->token->line, "a ", TypeName(node->valueType),
                   " value cannot be used here");
            return {CLASS_NONE, 0, false};
    }
    return {cls, operand, IsTemp(cls, operand)};
}

int Compiler::Builtin(TokenTree* node, int hint) {
    TokenInfo* t = node->token;
    const int id = t->keywordId;
    std::vector<Arg> a;
    if (id == ID_PUSH) {
        int cls = CLASS_NUMS;
        const int listOperand = Push(node, cls);
        const int dest = Dest(CLASS_NUM, hint);
        Emit(cls == CLASS_STRS ? OP_TLEN : OP_LLEN, dest, listOperand);
        return dest;
    }
    if (id == ID_SUBSTR) {
        // The position and the count go to two registers side by side.
        const int text = Settle(CLASS_STR, Str(Branch(node, 0)), node, 0);
        const int pair = Temp(CLASS_NUM);
        Temp(CLASS_NUM);
        for (int b = 1; b <= 2; ++b) {
            const int value = Num(Branch(node, b), pair + b - 1);
            if (value != pair + b - 1) Emit(OP_MOV, pair + b - 1, value);
        }
        const int dest = Dest(CLASS_STR, hint);
        line = t->line;
        Emit(OP_SUBSTR, dest, text, pair);
        return dest;
    }
    if (id == ID_INSERT || id == ID_REMOVE || id == ID_POP) return ListChange(node, hint);
    for (int b = 0; b < BranchCount(node); ++b) a.push_back(SettledValue(node, b));
    line = t->line;
    if (id == ID_MIN || id == ID_MAX) return MinMax(node, a, hint);
    const int cls = ClassOf(node->valueType);
    const int dest = Dest(cls, hint);
    switch (id) {
        case ID_LEN:
            Emit(a[0].cls == CLASS_STR    ? OP_SLEN
                 : a[0].cls == CLASS_NUMS ? OP_LLEN
                                          : OP_TLEN,
                 dest, a[0].operand);
            break;
        case ID_EQ_TEXT:
            Emit(OP_SEQ, dest, a[0].operand, a[1].operand);
            break;
        case ID_CMP:
            Emit(OP_SCMP, dest, a[0].operand, a[1].operand);
            break;
        case ID_FIND:
            if (a.size() == 3) {
                Emit(OP_SFINDAT, dest, a[0].operand, a[1].operand);
                Emit(OP_EXTRA, a[2].operand);
            } else {
                Emit(OP_SFIND, dest, a[0].operand, a[1].operand);
            }
            break;
        case ID_UPPER:
        case ID_LOWER:
            Emit(id == ID_UPPER ? OP_UPPER : OP_LOWER, dest, a[0].operand);
            break;
        case ID_SPLIT:
            Emit(OP_SPLIT, dest, a[0].operand, a[1].operand);
            break;
        case ID_JOIN:
            Emit(OP_JOIN, dest, a[0].operand, a[1].operand);
            break;
        case ID_ABS:
        case ID_FLOOR:
        case ID_ROUND:
        case ID_TRUNC:
        case ID_CEIL:
            Emit(OP_MATH, dest, a[0].operand, 0, id);
            break;
        case ID_IDIV:
            Emit(OP_IDIV, dest, a[0].operand, a[1].operand);
            break;
        case ID_FORMAT:
            Emit(OP_FORMAT, dest, a[0].operand, a[1].operand);
            break;
        case ID_LPAD:
        case ID_RPAD:
            Emit(OP_PAD, dest, a[0].operand, a[1].operand, id == ID_RPAD);
            break;
        case ID_ORD:
            Emit(OP_ORD, dest, a[0].operand, a[1].operand);
            break;
        case ID_CHR:
            Emit(OP_CHR, dest, a[0].operand);
            break;
        case ID_TRIM:
            Emit(OP_TRIM, dest, a[0].operand);
            break;
        case ID_REPLACE:
            Emit(OP_REPLACE, dest, a[0].operand, a[1].operand);
            Emit(OP_EXTRA, a[2].operand);
            break;
        case ID_STARTSWITH:
        case ID_ENDSWITH:
            Emit(OP_AFFIX, dest, a[0].operand, a[1].operand, id == ID_ENDSWITH);
            break;
        case ID_REPEAT:
            Emit(OP_REPEAT, dest, a[0].operand, a[1].operand);
            break;
        case ID_SORT:
            Emit(OP_SORT, dest, a[0].operand, 0, a[0].cls);
            break;
        case ID_REVERSE:
            Emit(OP_REVERSE, dest, a[0].operand, 0, a[0].cls);
            break;
        case ID_SLICE:
            Emit(OP_SLICE, dest, a[0].operand, a[1].operand, a[0].cls);
            Emit(OP_EXTRA, a[2].operand);
            break;
        case ID_INDEXOF:
            Emit(OP_INDEXOF, dest, a[0].operand, a[1].operand, a[0].cls);
            break;
        case ID_READLINE:
            Emit(OP_READLINE, dest);
            break;
        case ID_EOF:
            Emit(OP_EOF, dest);
            break;
        default:
            Failed(t->line, "unknown built-in function");
    }
    return dest;
}

// insert, remove and pop change the list variable in place, as push does:
// its operand is the variable itself, never a copy taken aside.
int Compiler::ListChange(TokenTree* node, int hint) {
    TokenInfo* t = node->token;
    const int id = t->keywordId;
    TokenTree* target = Branch(node, 0);
    const bool strings = target->valueType == TOKEN_STRLIST;
    const int cls = strings ? CLASS_STRS : CLASS_NUMS;
    const int listOperand = Leaf(target, cls);
    if (id == ID_POP) {
        const int dest = Dest(ClassOf(node->valueType), hint);
        line = t->line;
        Emit(OP_POP, listOperand, dest, 0, cls);
        return dest;
    }
    const int at = Num(Branch(node, 1));
    if (id == ID_REMOVE) {
        const int dest = Dest(ClassOf(node->valueType), hint);
        line = t->line;
        Emit(OP_REMOVE, listOperand, at, dest, cls);
        return dest;
    }
    const int value = strings ? Str(Branch(node, 2)) : Num(Branch(node, 2));
    const int dest = Dest(CLASS_NUM, hint);
    line = t->line;
    Emit(OP_INSERT, listOperand, at, value, cls);
    Emit(OP_EXTRA, dest);
    return dest;
}

// min and max of one num[], or of two or more numbers, folded pairwise in
// a register of their own: the destination may be an operand read later.
int Compiler::MinMax(TokenTree* node, const std::vector<Arg>& a, int hint) {
    const int id = node->token->keywordId;
    if (a.size() == 1) {
        const int dest = Dest(CLASS_NUM, hint);
        Emit(OP_LMINMAX, dest, a[0].operand, 0, id);
        return dest;
    }
    const int dest = a.size() == 2 ? Dest(CLASS_NUM, hint) : Temp(CLASS_NUM);
    Emit(OP_MATH, dest, a[0].operand, a[1].operand, id);
    for (size_t i = 2; i < a.size(); ++i) Emit(OP_MATH, dest, dest, a[i].operand, id);
    if (hint >= 0 && dest != hint) {
        Emit(OP_MOV, hint, dest);
        return hint;
    }
    return dest;
}

// Script calls, "#plugin" and host functions, and other blocks' nodes.
int Compiler::Call(TokenTree* node, int cls, int hint) {
    TokenInfo* t = node->token;
    Site site;
    site.node = node;
    int op = OP_CALL;
    if (t->kind == TOKEN_FUNCCALL) {
        site.target = t->aux1;
    } else if (IsStd(c, t, ID_PLUGIN_CALL)) {
        op = OP_PLUGIN;
        site.target = t->aux2;
        site.index = t->aux1;
    } else if (t->kind == TOKEN_KEYWORD && t->keywordId >= ID_NATIVE && IsStd(c, t, t->keywordId)) {
        op = OP_NATIVE;
        site.target = t->keywordId - ID_NATIVE;
    } else {
        bool standard = false;
        for (int index : c.blockIndex) standard = standard || index == t->blockIndex;
        if (standard) {
            Failed(t->line, "cannot compute '", t->text ? t->text : "", "'");
            return 0;
        }
        op = OP_FOREIGN;
    }
    if (op != OP_FOREIGN) {
        for (int b = 0; b < BranchCount(node); ++b) site.args.push_back(SettledValue(node, b));
    }
    for (const Arg& arg : site.args) site.numeric = site.numeric && arg.cls == CLASS_NUM;
    if (cls != CLASS_NONE) {
        site.result.cls = cls;
        site.result.operand = Dest(cls, hint);
    }
    out.sites.push_back(std::move(site));
    line = t->line;
    Emit(op, static_cast<int>(out.sites.size()) - 1);
    return out.sites.back().result.operand;
}

// Statements ------------------------------------------------------------

void Compiler::AssignTo(TokenTree* target, TokenTree* source) {
    const int cls = ClassOf(target->valueType);
    if (Is(target, ID_INDEX)) {
        const bool strings = cls == CLASS_STR;
        const int listOperand = Leaf(Branch(target, 0), strings ? CLASS_STRS : CLASS_NUMS);
        const int at = Num(Branch(target, 1));
        const int value = strings ? Str(source) : Num(source);
        line = target->token->line;
        Emit(strings ? OP_TSET : OP_LSET, listOperand, at, value);
        return;
    }
    if (cls == CLASS_NUM) {
        const int local = LocalOf(target);
        if (local >= 0) {
            const int value = Num(source, local);
            if (value != local) Emit(OP_MOV, local, value);
        } else {
            const int value = Num(source);
            Emit(OP_SETG, GlobalOf(target->token->variable, CLASS_NUM), value);
        }
        return;
    }
    const int dest = Leaf(target, cls);
    if (cls == CLASS_STR && Is(source, ID_ADD) && BranchCount(source) == 2) {
        // s = s + t appends in place. A call on the right could change a
        // global s in between, so that case concatenates.
        TokenTree* left = Branch(source, 0);
        const bool same = left->token->kind == TOKEN_VARIABLE && left->valueType == TOKEN_STRING &&
                          Leaf(left, CLASS_STR) == dest;
        const bool calls = OperandSpace(dest) == SPACE_GLOBAL && CallsOut(c, Branch(source, 1));
        if (same && !calls) {
            const int tail = Str(Branch(source, 1));
            line = source->token->line;
            Emit(OP_SAPPEND, dest, tail);
            return;
        }
    }
    int value = 0;
    static const int COPY[] = {OP_MOV, OP_SCOPY, OP_LCOPY, OP_TCOPY};
    static const int MOVE[] = {OP_MOV, OP_SMOVE, OP_LMOVE, OP_TMOVE};
    if (cls == CLASS_STR) value = Str(source, dest);
    if (cls == CLASS_NUMS) value = Nums(source, dest);
    if (cls == CLASS_STRS) value = Strs(source, dest);
    if (value != dest) Emit(IsTemp(cls, value) ? MOVE[cls] : COPY[cls], dest, value);
}

void Compiler::Assign(TokenTree* assignment) {
    line = assignment->token->line;
    AssignTo(Branch(assignment, 0), Branch(assignment, 1));
}

// Each name starts from 0, "" or [] when its declaration runs.
void Compiler::Declaration(TokenTree* tree) {
    static const int CLEAR[] = {OP_LOADK, OP_SCLEAR, OP_LCLEAR, OP_TCLEAR};
    for (int b = 0; b < BranchCount(tree); ++b) {
        ResetTemps();
        TokenTree* name = Branch(tree, b);
        if (name->token->kind != TOKEN_VARIABLE) {
            Assign(name);
            continue;
        }
        const int cls = ClassOf(name->valueType);
        if (cls == CLASS_NONE) continue;
        line = name->token->line;
        if (cls == CLASS_NUM) {
            const int local = LocalOf(name);
            if (local >= 0) {
                Emit(OP_LOADK, local, Constant(0));
            } else {
                const int zero = Temp(CLASS_NUM);
                Emit(OP_LOADK, zero, Constant(0));
                Emit(OP_SETG, GlobalOf(name->token->variable, CLASS_NUM), zero);
            }
        } else {
            Emit(CLEAR[cls], Leaf(name, cls));
        }
    }
}

// A statement run for what it does: its value, if any, is dropped.
void Compiler::Effect(TokenTree* node) {
    TokenInfo* t = node->token;
    if (IsStd(c, t, ID_EMPTY)) return;
    if (IsStd(c, t, ID_ASSIGN)) return Assign(node);
    if (IsPrint(c, t)) return Print(node);
    if (IsStd(c, t, ID_NUM) || IsStd(c, t, ID_STR)) return Declaration(node);
    if (IsBuiltin(c, t) && t->keywordId == ID_PUSH) {
        int cls = CLASS_NUMS;
        Push(node, cls);
        return;
    }
    if (ClassOf(node->valueType) == CLASS_NONE) {
        Call(node, CLASS_NONE, -1);
        return;
    }
    Value(node);
}

void Compiler::Print(TokenTree* tree) {
    Site site;
    for (int b = 0; b < BranchCount(tree); ++b) site.args.push_back(SettledValue(tree, b));
    out.sites.push_back(std::move(site));
    line = tree->token->line;
    Emit(OP_PRINT, static_cast<int>(out.sites.size()) - 1, 0, 0,
         IsStd(c, tree->token, ID_EPRINT) ? 1 : 0);
}

void Compiler::Return(TokenTree* tree) {
    if (BranchCount(tree) == 0) {
        line = tree->token->line;
        Emit(OP_RET, 0, 0, 0, static_cast<uint16_t>(CLASS_NONE));
        return;
    }
    const Arg value = Value(Branch(tree, 0));
    line = tree->token->line;
    // What main returns is the program's exit status.
    if (isMain && value.cls == CLASS_NUM) Emit(OP_STATUS, value.operand);
    Emit(OP_RET, value.operand, value.temp ? 1 : 0, 0, static_cast<uint16_t>(value.cls));
}

void Compiler::Plain(TokenTree* tree, int statement) {
    TokenInfo* t = tree->token;
    if (IsStd(c, t, ID_LINE_COMMENT) || IsStd(c, t, ID_BLOCK_COMMENT)) return;
    if (IsStd(c, t, ID_RETURN)) return Return(tree);
    bool standard = false;
    for (int index : c.blockIndex) standard = standard || index == t->blockIndex;
    if (!standard && t->kind == TOKEN_KEYWORD) {
        Emit(OP_STATEMENT, statement);
        return;
    }
    Effect(tree);
}

// The test at a loop's "}": back into the body while the condition holds.
void Compiler::LoopTest(TokenTree* loop, int branch, int statement) {
    TokenTree* condition = Branch(loop, branch);
    const int body = StatementLabel(statement + 1);
    if (IsStd(c, condition->token, ID_EMPTY)) {
        Jump(OP_JMP, body);
    } else {
        Cond(condition, true, body);
    }
}

int Compiler::Statement(int i) {
    Place(StatementLabel(i));
    fc->statementPc[i - first] = static_cast<int>(fc->code.size());
    ResetTemps();
    TokenTree* tree = Tree(i);
    const Link& link = c.links[i];
    line = tree->token->line;
    switch (link.kind) {
        case STMT_HEAD:
        case STMT_OPEN:
        case STMT_CLOSE_PLAIN:
        case STMT_GLOBAL:
            break;
        case STMT_IF:
        case STMT_WHILE:
            Cond(Branch(tree, 0), false, StatementLabel(link.target));
            break;
        case STMT_FOR:
            Effect(Branch(tree, 0));
            ResetTemps();
            if (!IsStd(c, Branch(tree, 1)->token, ID_EMPTY))
                Cond(Branch(tree, 1), false, StatementLabel(link.target));
            break;
        case STMT_CLOSE_WHILE:
            LoopTest(Tree(link.target), 0, link.target);
            break;
        case STMT_CLOSE_FOR:
            Effect(Branch(Tree(link.target), 2));
            ResetTemps();
            LoopTest(Tree(link.target), 1, link.target);
            break;
        case STMT_ELSE:
            Jump(OP_JMP, StatementLabel(c.links[i - 1].target));
            break;
        case STMT_CLOSE_IF:
            if (link.target != i + 1) Jump(OP_JMP, StatementLabel(link.target));
            break;
        case STMT_BREAK:
        case STMT_CONTINUE:
            Jump(OP_JMP, StatementLabel(link.target));
            break;
        case STMT_CLOSE_FUNCTION:
            Emit(OP_RETZERO);
            break;
        default:
            Plain(tree, i);
            break;
    }
    return failed ? 0 : 1;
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

}  // namespace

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
