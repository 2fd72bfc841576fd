// The library's checks of a linked program (the control block's VerifyTree),
// run once the engine's checker has settled every node's type: operator
// combinations the engine's rules let through but that mean nothing, call
// arguments, conditions and return values.
#include <string>
#include <utility>
#include <vector>

#include "StdContext.h"

namespace qnstd {

namespace {

// Checks the types of a linked program one statement at a time and stops at the first failure,
// which goes out through Context::Fail. CheckProgram feeds a single Checker the trees in program
// order, because the checker remembers between statements which function it is in. For each
// statement, Node visits the tree bottom-up and One picks the rule for each node; some rules also
// write the node's valueType, which the parent's rule then reads. Tests that depend on the kind of
// statement, such as conditions, returns and global initialisers, come after that walk.
bool IsScalar(int type) { return type == TOKEN_NUMBER || type == TOKEN_STRING; }
// Compares whole types, not bits. The type -1 of something without a value has all its bits set
// and would pass any non-zero mask, so the mask tests below are paired with this one.
bool IsValue(int type) { return IsScalar(type) || type == TOKEN_NUMLIST || type == TOKEN_STRLIST; }
bool IsNumeric(int type) { return type == TOKEN_NUMBER || type == TOKEN_NUMLIST; }

// One instance serves a whole program. Its methods return 1 to go on and 0 to stop.
class Checker {
public:
    explicit Checker(Context& context) : c(context) {}
    int Statement(TokenTree* tree, const Link& link);

private:
    int Node(TokenTree* root);
    int One(TokenTree* node);
    int Operator(TokenTree* node);
    int Prefix(TokenTree* node, int operand);
    int Plus(TokenTree* node, int left, int right);
    int List(TokenTree* node);
    int Builtin(TokenTree* node);
    int MinMax(TokenTree* node, const char* name);
    int ListArgument(TokenTree* node, const char* changer, int element);
    int Call(TokenTree* node);
    int Plugin(TokenTree* node);
    int Native(TokenTree* node);
    int Return(TokenTree* node);
    int Constant(TokenTree* root);

    Context& c;
    // Index into c.functions of the body being checked, or -1 outside one. Statement sets it at a
    // function's head and clears it at the closing brace, and Return reads it.
    int function = -1;
};

int Checker::Statement(TokenTree* tree, const Link& link) {
    if (link.kind == STMT_HEAD) function = link.function;
    // This has to come first: the walk may still change the valueType that the condition and
    // return tests read.
    if (!Node(tree)) return 0;
    TokenInfo* t = tree->token;
    if (link.kind == STMT_IF || link.kind == STMT_WHILE || link.kind == STMT_FOR) {
        // A for keeps its start in branch 0 and its condition in branch 1; if and while have the
        // condition in branch 0.
        TokenTree* condition = Branch(tree, link.kind == STMT_FOR ? 1 : 0);
        const int type = condition->valueType;
        // An omitted condition has no number type and is let through; the compiler treats it as
        // true in a for.
        if (type != TOKEN_NUMBER && !IsStd(c, condition->token, ID_EMPTY)) {
            return c.Fail(
                QN_ERR_NUMBER_EXPECTED, t->line,
                std::string("the condition is a ") + TypeName(type) + "; conditions are numbers");
        }
    }
    if (IsStd(c, t, ID_RETURN)) return Return(tree);
    if (link.kind == STMT_CLOSE_FUNCTION) function = -1;
    if (link.kind == STMT_GLOBAL) return Constant(tree);
    return 1;
}

// Every node after its branches, on a stack of its own: trees may be as
// deep as the engine allows, which host stacks need not be.
int Checker::Node(TokenTree* root) {
    // Each entry pairs a node with the index of its next branch to visit. For a + b * c the nodes
    // are finished in the order a, b, c, *, +, so the + finds the type of the product settled.
    std::vector<std::pair<TokenTree*, int>> pending{{root, 0}};
    while (!pending.empty()) {
        auto& [node, next] = pending.back();
        if (next < BranchCount(node)) {
            // The index is advanced before the push_back, which may move the vector's storage and
            // leave the references node and next dangling.
            TokenTree* branch = Branch(node, next++);
            pending.push_back({branch, 0});
            continue;
        }
        // Copied out because pop_back destroys the entry that node refers to.
        TokenTree* done = node;
        pending.pop_back();
        if (!One(done)) return 0;
    }
    return 1;
}

// Picks the rule for a single node whose branches have already passed. Nodes that match none of
// the tests, such as variables and literals, are accepted as they are.
int Checker::One(TokenTree* node) {
    TokenInfo* t = node->token;
    // The operator ids lie in one run from ID_ADD to ID_NOT, so a new operator has to be numbered
    // inside it to reach Operator.
    if (t->keywordId >= ID_ADD && t->keywordId <= ID_NOT && IsStd(c, t, t->keywordId))
        return Operator(node);
    if (t->kind == TOKEN_FUNCCALL) return Call(node);
    if (IsStd(c, t, ID_PLUGIN_CALL)) return Plugin(node);
    if (IsNative(c, t)) return Native(node);
    if (IsStd(c, t, ID_ASSIGN) && !IsValue(Branch(node, 0)->valueType))
        return c.Fail(QN_ERR_ASSIGN_TYPES, t->line, "");
    if (IsStd(c, t, ID_LIST)) return List(node);
    if (IsStd(c, t, ID_INDEX) && Branch(node, 1)->valueType != TOKEN_NUMBER)
        return c.Fail(QN_ERR_NUMBER_EXPECTED, t->line, "a list index is a number");
    if (IsBuiltin(c, t)) return Builtin(node);
    const bool conversion = IsStd(c, t, ID_TO_NUM) || IsStd(c, t, ID_TO_STR);
    if (IsPrint(c, t) || conversion) {
        for (int b = 0; b < BranchCount(node); ++b) {
            const int type = Branch(node, b)->valueType;
            // print takes lists as well as scalars, but the two conversions take scalars only.
            if (!IsValue(type) || (conversion && !IsScalar(type))) {
                return c.Fail(
                    QN_ERR_ARGUMENT_TYPE, t->line,
                    std::string("'") + t->text + "' cannot take a " + TypeName(type) + " value");
            }
        }
    }
    return 1;
}

// Works from the built-in's table row: first the number of arguments, then each argument against
// its mask, then the result type, and last the rules a mask cannot express.
int Checker::Builtin(TokenTree* node) {
    TokenInfo* t = node->token;
    const qnstd::Builtin* row = FindBuiltin(t->keywordId);
    const int count = BranchCount(node);
    if (count < row->minArgs || count > row->maxArgs) {
        // The text follows the row: "3" for substr, "2 to 3" for find, "1 or more" for min.
        std::string takes = std::to_string(row->minArgs);
        if (row->maxArgs == MANY_ARGS) {
            takes += " or more";
        } else if (row->maxArgs != row->minArgs) {
            takes += " to " + std::to_string(row->maxArgs);
        }
        return c.Fail(QN_ERR_ARGUMENT_COUNT, t->line,
                      std::string("'") + row->name + "' takes " + takes + " argument(s)");
    }
    for (int b = 0; b < count; ++b) {
        const int type = Branch(node, b)->valueType;
        if (!IsValue(type) || !(type & row->Mask(b))) {
            return c.Fail(QN_ERR_ARGUMENT_TYPE, t->line,
                          "argument " + std::to_string(b + 1) + " of '" + row->name +
                              "' cannot be a " + TypeName(type));
        }
    }
    // PrintBlock::Parse did this with the types known at parse time; it is repeated because the
    // walk may have retyped the argument since. readline and eof have no first argument and keep
    // the type they were registered with.
    if (count > 0) node->valueType = t->valueType = BuiltinResult(*row, Branch(node, 0)->valueType);
    // The last argument of ListArgument is the position of the element, counted from 0: 1 in
    // push(v, x), 2 in insert(v, i, x), and -1 for remove and pop, which take none.
    switch (t->keywordId) {
        case ID_MIN:
        case ID_MAX:
            return MinMax(node, row->name);
        case ID_PUSH:
            return ListArgument(node, row->name, 1);
        case ID_INSERT:
            return ListArgument(node, row->name, 2);
        case ID_INDEXOF:
            return ListArgument(node, nullptr, 1);
        case ID_REMOVE:
        case ID_POP:
            return ListArgument(node, row->name, -1);
        default:
            return 1;
    }
}

// min and max take two or more numbers, or one num[].
int Checker::MinMax(TokenTree* node, const char* name) {
    const int count = BranchCount(node);
    for (int b = 0; b < count; ++b) {
        const int type = Branch(node, b)->valueType;
        // The masks alone would let min(3) and min(list, 2) through. Here a single argument has to
        // be a num[], and two or more have to be numbers.
        if (count == 1 ? type != TOKEN_NUMLIST : type != TOKEN_NUMBER) {
            return c.Fail(QN_ERR_ARGUMENT_TYPE, node->token->line,
                          std::string("'") + name +
                              "' takes two or more numbers or one num[], not a " + TypeName(type));
        }
    }
    return 1;
}

// A list built-in's first argument; when changer names the function, it
// changes the list, which must then be a variable. Argument element (if
// not -1) has the list's element type.
int Checker::ListArgument(TokenTree* node, const char* changer, int element) {
    TokenTree* list = Branch(node, 0);
    const int line = node->token->line;
    const bool push = node->token->keywordId == ID_PUSH;
    // indexof passes a null changer since it only reads, so its list may be any list expression, a
    // literal included.
    if (changer && list->token->kind != TOKEN_VARIABLE) {
        return c.Fail(QN_ERR_NOT_VARIABLE, line,
                      push ? std::string("push(v, x)")
                           : std::string("'") + changer + "' changes a list variable: " + changer +
                                 "(v, ...)");
    }
    const int want = list->valueType == TOKEN_STRLIST ? TOKEN_STRING : TOKEN_NUMBER;
    // push gets its own wording here, so the general element test below finds nothing left to
    // refuse for it.
    if (push && Branch(node, 1)->valueType != want) {
        return c.Fail(
            QN_ERR_ARGUMENT_TYPE, line,
            std::string("push onto a ") + TypeName(list->valueType) + " takes a " + TypeName(want));
    }
    // The position is counted from 0 and reported from 1: a wrong x in insert(v, i, x) is element
    // 2 and shows up as argument 3.
    if (element >= 0 && Branch(node, element)->valueType != want) {
        return c.Fail(QN_ERR_ARGUMENT_TYPE, line,
                      std::string("argument ") + std::to_string(element + 1) + " of '" +
                          node->token->text + "' on a " + TypeName(list->valueType) + " must be " +
                          TypeName(want) + ", got " + TypeName(Branch(node, element)->valueType));
    }
    return 1;
}

// Every element of a list literal has the list's element type.
int Checker::List(TokenTree* node) {
    // The literal's own type decides, not its first element. An empty literal passes, as there is
    // nothing to compare.
    const int element = node->valueType == TOKEN_STRLIST ? TOKEN_STRING : TOKEN_NUMBER;
    for (int b = 0; b < BranchCount(node); ++b) {
        if (Branch(node, b)->valueType != element) {
            return c.Fail(QN_ERR_ARGUMENT_TYPE, node->token->line,
                          std::string("the elements of a ") + TypeName(node->valueType) + " are " +
                              TypeName(element) + " values");
        }
    }
    return 1;
}

// Takes both prefix and binary operators, told apart by the number of branches. The arithmetic
// rules set the node's type; accepted comparisons and logic leave it as it was.
int Checker::Operator(TokenTree* node) {
    TokenInfo* t = node->token;
    const int id = t->keywordId;
    const int left = Branch(node, 0)->valueType;
    // A prefix operator has no right operand; number stands in for it so that the value test below
    // depends on the left one alone.
    const int right = BranchCount(node) == 2 ? Branch(node, 1)->valueType : TOKEN_NUMBER;
    if (!IsValue(left) || !IsValue(right)) {
        return c.Fail(QN_ERR_ARGUMENT_TYPE, t->line,
                      std::string("'") + t->text + "' cannot take a " +
                          TypeName(IsValue(left) ? right : left) + " value");
    }
    if (BranchCount(node) == 1) return Prefix(node, left);
    if (id == ID_NOT) return c.Fail(QN_ERR_SYNTAX, t->line, "'!' takes one operand");
    if (id == ID_ADD) return Plus(node, left, right);
    const int numericType =
        left == TOKEN_NUMLIST || right == TOKEN_NUMLIST ? TOKEN_NUMLIST : TOKEN_NUMBER;
    if (id >= ID_SUB && id <= ID_POW) {
        // A list may be raised to a number, but an exponent that is a list is refused. For the
        // other arithmetic, one list operand is enough to make the result a num[].
        if (IsNumeric(left) && IsNumeric(right) && (id != ID_POW || right == TOKEN_NUMBER)) {
            node->valueType = numericType;
            return 1;
        }
        return c.Fail(id == ID_SUB   ? QN_ERR_ADD_TYPES
                      : id == ID_POW ? QN_ERR_POWER_TYPES
                                     : QN_ERR_MULTIPLY_TYPES,
                      t->line, "");
    }
    // What is left are comparisons and logic, which take two numbers and nothing else.
    if (left == TOKEN_NUMBER && right == TOKEN_NUMBER) return 1;
    if (id == ID_AND || id == ID_OR) return c.Fail(QN_ERR_LOGIC_TYPES, t->line, "");
    return c.Fail(QN_ERR_COMPARE_TYPES, t->line, "strings compare with eq(a, b) and cmp(a, b)");
}

// Prefix + and - take a number or a numeric list, ! a number.
int Checker::Prefix(TokenTree* node, int operand) {
    TokenInfo* t = node->token;
    const int id = t->keywordId;
    if (id != ID_ADD && id != ID_SUB && id != ID_NOT)
        return c.Fail(QN_ERR_SYNTAX, t->line, std::string("'") + t->text + "' needs two operands");
    // So -[1, 2] passes and stays a num[], while ![1, 2] and -"a" are refused.
    if (operand != TOKEN_NUMBER && !(id != ID_NOT && operand == TOKEN_NUMLIST))
        return c.Fail(QN_ERR_PREFIX_TYPES, t->line, "");
    node->valueType = operand;
    return 1;
}

// "+" adds numbers (element-wise over lists), concatenates texts, and
// appends to string lists. A number followed by a string concatenates; the
// engine types a string followed by a number as a number, which means
// nothing, so that is refused.
int Checker::Plus(TokenTree* node, int left, int right) {
    TokenInfo* t = node->token;
    if (left == TOKEN_STRING && right == TOKEN_NUMBER)
        return c.Fail(QN_ERR_ADD_TYPES, t->line, "use str(x) to add a number to a string");
    // The two may be mixed in either order, and one str[] makes the result a str[]: "a" + ["b"] is
    // a list, "a" + "b" a string.
    const bool texts = (left == TOKEN_STRING || left == TOKEN_STRLIST) &&
                       (right == TOKEN_STRING || right == TOKEN_STRLIST);
    if (IsNumeric(left) && IsNumeric(right)) {
        node->valueType =
            left == TOKEN_NUMLIST || right == TOKEN_NUMLIST ? TOKEN_NUMLIST : TOKEN_NUMBER;
    } else if (texts) {
        node->valueType =
            left == TOKEN_STRLIST || right == TOKEN_STRLIST ? TOKEN_STRLIST : TOKEN_STRING;
    } else if (left == TOKEN_NUMBER && right == TOKEN_STRING) {
        node->valueType = TOKEN_STRING;
    } else {
        // Reached by mixtures such as a num[] with a string or a number with a str[].
        return c.Fail(QN_ERR_ADD_TYPES, t->line, "");
    }
    return 1;
}

// aux1 is the function's index in c.functions. Types have to match exactly, with no conversion.
// Only types are compared, so the call must not have more branches than paramTypes has entries.
int Checker::Call(TokenTree* node) {
    TokenInfo* t = node->token;
    const Function& f = c.functions[t->aux1];
    for (int b = 0; b < BranchCount(node); ++b) {
        const int have = Branch(node, b)->valueType;
        const int param = f.paramTypes[b];
        if (have != param) {
            return c.Fail(QN_ERR_ARGUMENT_TYPE, t->line,
                          "argument " + std::to_string(b + 1) + " of '" + f.name + "' must be " +
                              TypeName(param) + ", got " + TypeName(have));
        }
    }
    return 1;
}

int Checker::Plugin(TokenTree* node) {
    TokenInfo* t = node->token;
    for (int b = 0; b < BranchCount(node); ++b) {
        // An argument beyond the declared masks gets mask 0, which no type matches, so it is
        // refused by the same test as a wrong type.
        const int mask =
            t->argTypes && b < t->argTypes->count ? static_cast<int>(t->argTypes->intArray[b]) : 0;
        if (!(Branch(node, b)->valueType & mask) || !IsValue(Branch(node, b)->valueType))
            return c.Fail(QN_ERR_ARGUMENT_TYPE, t->line,
                          "argument " + std::to_string(b + 1) + " of '" + t->text + "'");
    }
    return 1;
}

// A host function: its arity and argument types as the host declared them.
int Checker::Native(TokenTree* node) {
    TokenInfo* t = node->token;
    const qnstd::Native& f = c.natives[t->keywordId - ID_NATIVE];
    // Has to precede the loop, which indexes argTypes by branch.
    if (static_cast<size_t>(BranchCount(node)) != f.argTypes.size()) {
        return c.Fail(
            QN_ERR_ARGUMENT_COUNT, t->line,
            "'" + f.name + "' takes " + std::to_string(f.argTypes.size()) + " argument(s)");
    }
    for (int b = 0; b < BranchCount(node); ++b) {
        const int have = Branch(node, b)->valueType;
        if (have != f.argTypes[b]) {
            return c.Fail(QN_ERR_ARGUMENT_TYPE, t->line,
                          "argument " + std::to_string(b + 1) + " of '" + f.name + "' must be " +
                              TypeName(f.argTypes[b]) + ", got " + TypeName(have));
        }
    }
    return 1;
}

int Checker::Return(TokenTree* node) {
    TokenInfo* t = node->token;
    // -1 means "no value" on both sides: the type of a void function or of code outside any
    // function, and that of a bare return. A bare return in a void function therefore matches at
    // once, and the tests below only choose the message.
    const int want = function >= 0 ? c.functions[function].returnType : -1;
    const int have = BranchCount(node) == 1 ? Branch(node, 0)->valueType : -1;
    if (want == have) return 1;
    if (want == -1) return c.Fail(QN_ERR_ASSIGN_TYPES, t->line, "a void function returns no value");
    if (have == -1)
        return c.Fail(QN_ERR_ASSIGN_TYPES, t->line,
                      std::string("return needs a ") + TypeName(want) + " value");
    return c.Fail(
        QN_ERR_ASSIGN_TYPES, t->line,
        std::string("return of a ") + TypeName(have) + " from a " + TypeName(want) + " function");
}

// Global initialisers run once at load time, before any function: a call
// cannot be among them.
int Checker::Constant(TokenTree* root) {
    // The order of the visits does not matter here, so a plain stack of nodes will do, without the
    // branch counters that Node keeps.
    std::vector<TokenTree*> pending{root};
    while (!pending.empty()) {
        TokenTree* node = pending.back();
        pending.pop_back();
        if (node->token->kind == TOKEN_FUNCCALL) {
            return c.Fail(QN_ERR_SYNTAX, node->token->line,
                          "a global initialiser must be a constant expression");
        }
        for (int b = 0; b < BranchCount(node); ++b) pending.push_back(Branch(node, b));
    }
    return 1;
}

}  // namespace

// Needs links to run parallel to program, with links[i] describing trees[i]. Nothing is checked if
// the engine has already recorded an error.
int Context::CheckProgram(QN_List* program) {
    if (engine.errorFlag) return 0;
    Checker checker(*this);
    const QN_PointerView<TokenTree> trees(program);
    for (int i = 0; i < trees.Count(); ++i) {
        if (!checker.Statement(trees[i], links[i])) return 0;
    }
    return 1;
}

}  // namespace qnstd
