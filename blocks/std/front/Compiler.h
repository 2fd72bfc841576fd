// The compiler of the standard blocks: turns each linked, checked function
// into register code (the machine's Code.h) once, at load. Named locals
// have fixed registers by class; temporaries live above them for the
// length of one statement. Control flow follows the links: every statement
// has a label, and loops test their condition again at their "}" so an
// iteration costs one jump. Compiler.cpp holds the code, labels and
// registers, CompileValues.cpp the expressions, CompileStatements.cpp the
// statements.
#ifndef QN_STD_COMPILER_H
#define QN_STD_COMPILER_H

#include <unordered_map>
#include <utility>
#include <vector>

#include "Code.h"
#include "QN_PointerView.h"
#include "StdContext.h"

namespace qnstd {

inline bool IsNumberLiteral(const TokenTree* node) {
    return node->token->kind == TOKEN_NUMBER && BranchCount(node) == 0;
}

// True when evaluating node may run code outside this expression: a call, a
// library or host function, or another block's node.
bool CallsOut(const Context& c, const TokenTree* root);

// push, insert, remove and pop change their list variable.
bool ChangesList(const Context& c, const TokenTree* node);

class Compiler {
public:
    Compiler(Context& context, Code& code, QN_List* program)
        : c(context), out(code), list(program) {}

    int Function(int index);
    int Globals();

private:
    TokenTree* Tree(int i) const { return QN_PointerView<TokenTree>(list)[i]; }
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

}  // namespace qnstd

#endif
