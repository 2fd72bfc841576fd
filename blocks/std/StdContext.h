// The state the standard blocks share: keyword identifiers, the linked
// program (functions, jump targets), the call stack, and the evaluator of
// expression trees. Each block holds the context through a shared_ptr, so it
// lives until the last standard block is destroyed.
#ifndef QN_STD_CONTEXT_H
#define QN_STD_CONTEXT_H

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "QN_StdBlocks.h"
#include "qnscript.h"

namespace qnstd {

// keywordId of every text the standard blocks register. The executor stops
// a run at identifiers 0 and 1, so the numbering starts well above them.
enum StdId {
    ID_SEMICOLON = 100,
    ID_COMMA,
    ID_LPAREN,
    ID_RPAREN,
    ID_LBRACKET,
    ID_RBRACKET,
    ID_STRING,
    ID_LINE_COMMENT,
    ID_BLOCK_COMMENT,
    ID_ADD,  // ORDER OPERATOR_ID: ID_ADD..ID_NOT are the operators
    ID_SUB,
    ID_MUL,
    ID_DIV,
    ID_MOD,
    ID_POW,
    ID_LT,
    ID_LE,
    ID_GT,
    ID_GE,
    ID_EQ,
    ID_NE,
    ID_AND,
    ID_OR,
    ID_NOT,
    ID_ASSIGN,
    ID_NUM,  // ORDER STATEMENT_ID: ID_NUM..ID_PRINT start statements
    ID_STR,
    ID_VOID,
    ID_IF,
    ID_ELSE,
    ID_WHILE,
    ID_FOR,
    ID_OPEN,
    ID_CLOSE,
    ID_RETURN,
    ID_BREAK,
    ID_CONTINUE,
    ID_PRINT,
    ID_LEN,  // ORDER BUILTIN_ID: ID_LEN..ID_READLINE are the built-in functions
    ID_EQ_TEXT,
    ID_CMP,
    ID_SUBSTR,
    ID_FIND,
    ID_UPPER,
    ID_LOWER,
    ID_SPLIT,
    ID_JOIN,
    ID_ABS,
    ID_FLOOR,
    ID_MIN,
    ID_MAX,
    ID_PUSH,
    ID_READLINE,     // the last word that starts an operand or a statement
    ID_TO_NUM,       // num(s): given to the node, never registered
    ID_TO_STR,       // str(n): given to the node, never registered
    ID_PLUGIN_CALL,  // a "#plugin" function's node; its index moves to aux1
    ID_LIST,         // a list literal's node ("[" a, b "]")
    ID_INDEX,        // an element's node (v "[" i "]")
    ID_EMPTY         // an empty part of "for (;;)"
};

// The standard blocks, in the order QN_AddStdBlocks adds them.
enum BlockRole { ROLE_LEXICAL, ROLE_VARIABLE, ROLE_CONTROL, ROLE_PRINT, ROLE_CALL, ROLE_COUNT };

// What a program statement is, once Preprocess has linked the program.
enum StatementKind {
    STMT_PLAIN,  // runs through its block and moves on
    STMT_GLOBAL,
    STMT_HEAD,
    STMT_IF,
    STMT_ELSE,
    STMT_WHILE,
    STMT_FOR,
    STMT_OPEN,
    STMT_CLOSE_IF,  // "}" of an if or else-if branch: skips the rest of the chain
    STMT_CLOSE_WHILE,
    STMT_CLOSE_FOR,  // runs the step, tests the condition, jumps back in or out
    STMT_CLOSE_FUNCTION,
    STMT_CLOSE_PLAIN,
    STMT_BREAK,
    STMT_CONTINUE
};

struct Link {
    int kind = STMT_PLAIN;
    int target = -1;    // where the statement jumps, when it jumps
    int function = -1;  // for heads and a function's "}"
};

struct Function {
    std::string name;
    int head = -1;
    int close = -1;
    int returnType = -1;               // 8, 16, or -1 for void
    std::vector<QN_Variable*> params;  // in order
    std::vector<QN_Variable*> locals;  // parameters and declared locals, once each
};

// A script value while an expression is evaluated.
struct Value {
    int type = -1;  // 8 number, 16 string, 32 numeric list, 64 string list, -1 none
    double num = 0;
    std::string str;
    std::vector<double> nums;
    std::vector<std::string> strs;
};

// A variable's value taken out of it for the length of a call.
struct Saved {
    QN_Variable* variable;
    double num;
    char* str;
    QN_ListMath* numList;
    QN_List* strList;
};

struct Frame {
    int function;
    bool entry;  // started by the host through the executor, not by a call
    Value result;
};

class Context {
public:
    explicit Context(QN_Script& owner) : engine(owner) {}
    ~Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    QN_Script& engine;
    int blockIndex[ROLE_COUNT] = {-1, -1, -1, -1, -1};

    // Linked program, rebuilt by every load.
    std::vector<Link> links;
    std::vector<Function> functions;
    std::unordered_map<std::string, int> functionByName;
    std::vector<QN_CallFunctionProc> procs;  // by a plug-in node's aux2
    std::unordered_map<std::string, int> procByLibrary;

    // Running state.
    std::vector<Frame> frames;
    std::vector<Saved> saved;
    // User-break polling across calls (see Call).
    long long lastPoll = 0;
    unsigned callCount = 0;
    // Host controls (QN_StdBlocks.h).
    std::atomic<bool> interrupt{false};
    long long statementBudget = 0;
    int maxCallDepth = QN_STD_MAX_CALL_DEPTH;

    // Reports once through the engine and gives 0 (or false, or null).
    int Fail(int code, int line, const std::string& text);

    // Preprocess and VerifyTree of the whole library (Link.cpp, Check.cpp).
    int LinkProgram(QN_List* program);
    int CheckProgram(QN_List* program);

    // Evaluation (Evaluator.cpp); false after a reported error.
    bool EvalNum(TokenTree* node, double& out);
    bool EvalStr(TokenTree* node, std::string& out);
    bool Eval(TokenTree* node, Value& out);
    bool EvalNums(TokenTree* node, std::vector<double>& out);
    bool EvalStrs(TokenTree* node, std::vector<std::string>& out);
    bool Assign(TokenTree* assignment);
    bool Call(TokenTree* call, Value& out);
    bool CallPlugin(TokenTree* call, Value& out);
    void Reset(QN_Variable* variable);  // 0 or "" by the variable's type
    void Store(QN_Variable* variable, const Value& value);
    bool RunDeclaration(TokenTree* declaration);

    // Statements of a running program (Statements.cpp).
    int RunStatement(TokenTree* tree, int& index);

private:
    bool EvalOperator(TokenTree* node, double& out);
    bool EvalElement(TokenTree* node, Value& out);
    bool ElementWise(TokenTree* node, std::vector<double>& out);
    bool EvalBuiltin(TokenTree* node, Value& out);
    bool ElementIndex(TokenTree* node, size_t& index, bool grow);
    bool AssignElement(TokenTree* target, TokenTree* source);
    bool EvalForeign(TokenTree* node, Value& out);
    // Calls, plug-in functions and other blocks' nodes, which Eval computes.
    bool IsIndirect(const TokenTree* node) const;
    void Restore(size_t mark);
    bool PollUserBreak(int line);
};

// Helpers shared by the blocks.
inline int BranchCount(const TokenTree* node) { return node->branches->count; }
inline TokenTree* Branch(const TokenTree* node, int i) {
    return reinterpret_cast<TokenTree*>(node->branches->intArray[i]);
}
inline bool TextIs(const TokenInfo* token, const char* text) {
    return token->text && std::string(token->text) == text;
}
// True for a token of kind 67 that a standard block registered as id.
bool IsStd(const Context& context, const TokenInfo* token, int id);
// The built-in functions: name, identifier, result type, argument masks.
struct Builtin {
    const char* name;
    int id;
    int result;
    int argCount;
    int masks[3];
};
const Builtin* FindBuiltin(int id);
const Builtin* Builtins(int& count);
bool IsBuiltin(const Context& context, const TokenInfo* token);
// a op b for the arithmetic and comparison operators (ID_ADD..ID_NE).
double Arith(int id, double a, double b);
// A value as print writes it; lists as [a, b].
std::string FormatValue(const Value& value);
// The value a variable holds, as the evaluator carries it.
void Load(const QN_Variable& variable, Value& out);
QN_ListMath* NewNumList();
QN_List* NewStrList();
// Shortest text that reads back as value; integers below 2^53 without a point.
std::string FormatNumber(double value);
// Name of a value type as a script writes it.
const char* TypeName(int valueType);
// After an operand: skips comments, then reports error 11 when the token can
// only start something new, as in "x = 1 y = 2;": the statement loop would
// otherwise skip it unseen.
bool CheckOperandEnd(Context& context, int& line);
// A node of the current token (a keyword or a function name) that "(" must
// follow: reads up to the "(", which stays current. Null after error 12.
std::unique_ptr<TokenTree> OpenParenthesis(Context& context, int& line);

// The blocks. Each registers its own texts under its own index.
class StdBlock : public QN_ScriptBlock {
public:
    StdBlock(QN_Script* owner, std::shared_ptr<Context> shared, BlockRole blockRole)
        : QN_ScriptBlock(owner), context(std::move(shared)), role(blockRole) {}
    void Register(QN_Script* owner) override;
    Context* Shared() const { return context.get(); }

protected:
    // Enters one row of this block.
    void AddText(const char* text, int id, int kind, const char* closing, int valueType);
    virtual void RegisterTexts() = 0;
    std::shared_ptr<Context> context;
    BlockRole role;
};

// Punctuation, operators, literals and comments.
class LexicalBlock : public StdBlock {
public:
    LexicalBlock(QN_Script* owner, std::shared_ptr<Context> shared)
        : StdBlock(owner, std::move(shared), ROLE_LEXICAL) {}
    int CanProcess(int kind) override;
    TokenTree* Parse(int& line) override;
    int ProcessFunction(TokenTree* tree, int& index, QN_Variable& result) override;

protected:
    void RegisterTexts() override;

private:
    TokenTree* ParsePrefix(int& line);
    int prefixDepth = 0;
};

// Variables, assignment, declarations and function heads, num(s) and str(n).
class VariableBlock : public StdBlock {
public:
    VariableBlock(QN_Script* owner, std::shared_ptr<Context> shared)
        : StdBlock(owner, std::move(shared), ROLE_VARIABLE) {}
    int CanProcess(int kind) override;
    TokenTree* Parse(int& line) override;
    int ProcessFunction(TokenTree* tree, int& index, QN_Variable& result) override;

protected:
    void RegisterTexts() override;
};

// if, else, while, braces, return, break, continue; links the program.
class ControlBlock : public StdBlock {
public:
    ControlBlock(QN_Script* owner, std::shared_ptr<Context> shared)
        : StdBlock(owner, std::move(shared), ROLE_CONTROL) {}
    TokenTree* Parse(int& line) override;
    int ProcessFunction(TokenTree* tree, int& index, QN_Variable& result) override;
    int Preprocess(QN_List* program) override;
    int VerifyTree(QN_List* program) override;

protected:
    void RegisterTexts() override;
};

// print(...) and the built-in functions (Builtins.cpp).
class PrintBlock : public StdBlock {
public:
    PrintBlock(QN_Script* owner, std::shared_ptr<Context> shared)
        : StdBlock(owner, std::move(shared), ROLE_PRINT) {}
    TokenTree* Parse(int& line) override;
    int ProcessFunction(TokenTree* tree, int& index, QN_Variable& result) override;

protected:
    void RegisterTexts() override;
};

// Script function heads and calls, and the functions of "#plugin" libraries.
// Registered last, so that Plugin gives it the library functions.
class CallBlock : public StdBlock {
public:
    CallBlock(QN_Script* owner, std::shared_ptr<Context> shared)
        : StdBlock(owner, std::move(shared), ROLE_CALL) {}
    int CanProcess(int kind) override;
    TokenTree* Parse(int& line) override;
    int ProcessFunction(TokenTree* tree, int& index, QN_Variable& result) override;

protected:
    void RegisterTexts() override {}
};

}  // namespace qnstd

#endif
