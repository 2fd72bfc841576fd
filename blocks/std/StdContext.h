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
    ID_MUL_ASSIGN,  // "*=" and "/=", which the lexer reads as one operator
    ID_DIV_ASSIGN,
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
    ID_EPRINT,
    ID_LEN,  // ORDER BUILTIN_ID: ID_LEN..ID_EOF are the built-in functions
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
    ID_ROUND,
    ID_TRUNC,
    ID_CEIL,
    ID_IDIV,
    ID_FORMAT,
    ID_LPAD,
    ID_RPAD,
    ID_ORD,
    ID_CHR,
    ID_TRIM,
    ID_REPLACE,
    ID_STARTSWITH,
    ID_ENDSWITH,
    ID_REPEAT,
    ID_SORT,
    ID_REVERSE,
    ID_SLICE,
    ID_INDEXOF,
    ID_INSERT,
    ID_REMOVE,
    ID_POP,
    ID_READLINE,
    ID_EOF,           // the last word that starts an operand or a statement
    ID_TO_NUM,        // num(s): given to the node, never registered
    ID_TO_STR,        // str(n): given to the node, never registered
    ID_PLUGIN_CALL,   // a "#plugin" function's node; its index moves to aux1
    ID_LIST,          // a list literal's node ("[" a, b "]")
    ID_INDEX,         // an element's node (v "[" i "]")
    ID_EMPTY,         // an empty part of "for (;;)"
    ID_NATIVE = 1000  // host functions: ID_NATIVE + their index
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

// Value classes of the compiled form: every register and operand holds one.
// ORDER VALUE_CLASS
enum ValueClass { CLASS_NUM, CLASS_STR, CLASS_NUMS, CLASS_STRS, CLASS_COUNT, CLASS_NONE = -1 };
int ClassOf(int valueType);  // 8, 16, 32, 64 -> CLASS_*, else CLASS_NONE

// A local variable or parameter of one function, found while it is parsed.
struct Local {
    std::string name;
    int type;  // 8, 16, 32 or 64
    int reg;   // register among the function's registers of its class
};

// The names a function declares, in the order they are declared: the
// parameters first. A variable leaf of the function carries its local's
// index in aux1 and the scope's index in aux2; a global's leaf carries -1.
struct Scope {
    std::string name;
    std::vector<Local> locals;
    int params = 0;
    int count[CLASS_COUNT] = {0, 0, 0, 0};
    int Find(const std::string& localName) const;
};

struct Function {
    std::string name;
    int head = -1;
    int close = -1;
    int returnType = -1;  // 8, 16, 32, 64, or -1 for void
    int scope = -1;
    std::vector<int> paramTypes;
};

// A host function declared through QN_StdAddFunction.
struct Native {
    std::string name;
    int resultType;
    std::vector<int> argTypes;
    QN_StdNativeProc proc;
    void* user;
};

class Machine;
struct Code;

class Context {
public:
    explicit Context(QN_Script& owner);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    QN_Script& engine;
    int blockIndex[ROLE_COUNT] = {-1, -1, -1, -1, -1};

    // Parsing: the function whose statements are being parsed (-1 at the
    // top level) and the braces open in it.
    std::vector<Scope> scopes;
    std::unordered_map<std::string, int> scopeByName;
    int parseScope = -1;
    int braceDepth = 0;

    // Linked program, rebuilt by every load.
    std::vector<Link> links;
    std::vector<Function> functions;
    std::unordered_map<std::string, int> functionByName;
    std::vector<QN_CallFunctionProc> procs;  // by a plug-in node's aux2
    std::unordered_map<std::string, int> procByLibrary;
    std::vector<Native> natives;

    // The compiled program and the machine that runs it; loads counts the
    // programs compiled, so that a function handle names its program.
    unsigned loads = 0;
    std::unique_ptr<Code> code;
    std::unique_ptr<Machine> machine;

    // Host controls (QN_StdBlocks.h).
    std::atomic<bool> interrupt{false};
    long long statementBudget = 0;
    double timeLimit = 0;
    long long memoryBudget = 0;
    int maxCallDepth = QN_STD_MAX_CALL_DEPTH;
    bool inputAllowed = true;
    bool inputEnded = false;
    QN_StdErrorSink errorSink = nullptr;
    void* errorSinkUser = nullptr;
    // What the last run of main from the executor returned (QN_StdExitStatus).
    int exitStatus = 0;
    // Whether main's number must be an exit status (QN_StdCheckExitStatus).
    bool checkExitStatus = false;

    // Reports once through the engine and gives 0 (or false, or null).
    int Fail(int error, int line, const std::string& text);

    // Parsing: the scope of a variable leaf, and declaring a local.
    int ResolveLeaf(TokenTree* leaf);
    std::string Undefined(const TokenInfo* name);
    void NoteLaterGlobals();
    const char* notedText = nullptr;  // the text NoteLaterGlobals last read
    size_t notedLength = 0;
    int DeclareLocal(TokenTree* leaf, int type, bool parameter);
    void EndParse();

    // Preprocess and VerifyTree of the whole library (Link.cpp, Check.cpp,
    // Compiler.cpp).
    int LinkProgram(QN_List* program);
    int CheckProgram(QN_List* program);
    int CompileProgram(QN_List* program);

    // Running (Machine.cpp): the statement the executor hands a block.
    int Run(TokenTree* tree, int& index);
    // A call of function from the host, with typed arguments.
    int CallFromHost(int function, const QN_Variable* args, int count, QN_Variable* result);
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
// The built-in functions: name, identifier, result type, the fewest and
// the most arguments, argument masks (the last mask stands for the rest).
// A result of RESULT_SAME is the first argument's type, RESULT_ELEMENT its
// element type; MANY_ARGS has no upper bound.
enum { RESULT_SAME = -2, RESULT_ELEMENT = -3, MANY_ARGS = 1 << 20 };
struct Builtin {
    const char* name;
    int id;
    int result;
    int minArgs;
    int maxArgs;
    int masks[3];
    int Mask(int argument) const { return masks[argument < 3 ? argument : 2]; }
};
// The result type of a call of a built-in, given its first argument's type.
int BuiltinResult(const Builtin& row, int firstType);
// A print or eprint node.
bool IsPrint(const Context& context, const TokenInfo* token);
const Builtin* FindBuiltin(int id);
const Builtin* Builtins(int& count);
bool IsBuiltin(const Context& context, const TokenInfo* token);
// True for a call of a host function (QN_StdAddFunction).
bool IsNative(const Context& context, const TokenInfo* token);
// a op b for the arithmetic and comparison operators (ID_ADD..ID_NE).
double Arith(int id, double a, double b);
// Shortest text that reads back as value; integers below 2^53 without a point.
std::string FormatNumber(double value);
// Reads text as a number literal of the language (digits, an optional
// fraction, an optional exponent with its sign), in any locale; with sign,
// a leading "+" or "-" too. False for anything else.
bool ReadNumber(const char* text, size_t length, bool sign, double& out);
// True when text is written as ReadNumber reads it.
bool IsNumberText(const char* text, size_t length, bool sign);
// Name of a value type as a script writes it.
const char* TypeName(int valueType);
// The listing of the compiled program, "" when there is none
// (Disassemble.cpp).
std::string Listing(const Context& context);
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
