// RefTree.h: the reference's syntax tree, typed and with every name
// resolved by the parser (RefParser.cpp); RefEval.cpp walks it.
#ifndef QN_TEST_REF_TREE_H
#define QN_TEST_REF_TREE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Reference.h"

namespace qnref {

// A variable: a global's index or a local's slot in the call's frame.
struct Slot {
    bool global = false;
    int index = 0;
};

enum class CallKind { Script, Builtin, Host, Plugin };

struct Expr {
    enum Kind { Number, Text, List, Var, Index, Call, Unary, Binary, And, Or } kind;
    Type type = Type::Num;
    double number = 0;
    std::string text;  // a string literal, an operator, or the called name
    Slot slot;
    CallKind callKind = CallKind::Script;
    int callee = 0;  // a script function's or a host function's index
    std::vector<std::unique_ptr<Expr>> kids;
};
using ExprPtr = std::unique_ptr<Expr>;

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct Stmt {
    enum Kind { Decl, Assign, IndexAssign, Eval, If, While, For, Break, Continue, Return } kind;
    Slot slot;              // Decl, Assign, IndexAssign
    Type type = Type::Num;  // Decl: the variable's type
    ExprPtr index;          // IndexAssign
    ExprPtr value;          // Decl (may be null), Assign, IndexAssign, Eval, Return (may be null)
    ExprPtr cond;           // If, While, For (null: true)
    Block body;             // If: then; While, For: the loop body; For: init at front
    Block orElse;           // If
    Block init, step;       // For
};

struct Function {
    std::string name;
    Type result = Type::Void;
    std::vector<Type> params;
    std::vector<Type> locals;  // every slot, the parameters first
    Block body;
};

struct Global {
    std::string name;
    Type type;
    ExprPtr init;  // may be null
};

struct Program {
    std::vector<Global> globals;
    std::vector<Function> functions;
    std::map<std::string, int> functionIndex;
};

// Parses a program; throws Error (load) on a fault it sees.
std::unique_ptr<Program> Parse(const std::string& text, const std::string& file,
                               const std::vector<HostFunction>& hosts, bool scriptArguments);

bool IsList(Type type);
Value DefaultValue(Type type);

}  // namespace qnref

#endif
