// The state the standard blocks share: the scopes of the functions being
// parsed, the linked program (functions, jump targets), and the machine that
// runs its compiled form (Runtime.h is the part of this state the machine
// sees). Each block holds the context through a shared_ptr, so it
// lives until the last standard block is destroyed.
#ifndef QN_STD_CONTEXT_H
#define QN_STD_CONTEXT_H

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Ids.h"
#include "Numbers.h"
#include "QN_PointerView.h"
#include "QN_StdBlocks.h"
#include "Runtime.h"
#include "Value.h"
#include "qnscript.h"

namespace qnstd {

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

class Machine;

// The machine's part (Runtime.h) and what the blocks add to it.
class Context : public Runtime {
public:
    explicit Context(QN_Script& owner);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    int blockIndex[ROLE_COUNT] = {-1, -1, -1, -1, -1};

    // Parsing: the function whose statements are being parsed (-1 at the
    // top level) and the braces open in it.
    std::vector<Scope> scopes;
    std::unordered_map<std::string, int> scopeByName;
    int parseScope = -1;
    int braceDepth = 0;

    // Linked program, rebuilt by every load (the functions themselves are
    // the machine's part).
    std::vector<Link> links;
    std::unordered_map<std::string, int> functionByName;
    std::unordered_map<std::string, int> procByLibrary;

    // The machine that runs the compiled program.
    std::unique_ptr<Machine> machine;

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

    // Running (Entry.cpp, into the machine): the statement the executor
    // hands a block.
    int Run(TokenTree* tree, int& index);
    // A call of function from the host, with typed arguments.
    int CallFromHost(int function, const QN_Variable* args, int count, QN_Variable* result);
};

// Helpers shared by the blocks.
inline int BranchCount(const TokenTree* node) { return node->branches->count; }
inline TokenTree* Branch(const TokenTree* node, int i) {
    return QN_PointerView<TokenTree>(node->branches)[i];
}
// Error 4 ("out of memory") through engine, unless it has stopped already.
void ReportOutOfMemory(QN_Script& engine);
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
