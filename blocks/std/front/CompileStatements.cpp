// The compiler's statements: assignments, declarations, print, return, and
// the jumps of if, else, while and for along the links (Compiler.h).
#include <string>
#include <vector>

#include "Compiler.h"

namespace qnstd {

// Turns the statements of a function into instructions. Statement is called with a statement's
// index, places its label and goes by the kind of its link: control flow becomes jumps to other
// statements' labels, and the rest passes through Plain to Effect, which picks assignment, print,
// declaration or a bare expression. Loops are tested once at the top to enter and again at the
// closing brace to repeat. Temporaries last for one statement or part of one, so ResetTemps marks
// each point where earlier ones may be reused.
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
            // The local is offered as the place for the result. If Num returns that same operand
            // the value is already there, and no move is needed.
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
        // Only a left operand that is the target itself qualifies: s = s + "x" appends, while s =
        // "x" + s takes the general path below.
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
    // Both tables are indexed by class, so their order has to follow number, string, number list,
    // string list.
    static const int COPY[] = {OP_MOV, OP_SCOPY, OP_LCOPY, OP_TCOPY};
    static const int MOVE[] = {OP_MOV, OP_SMOVE, OP_LMOVE, OP_TMOVE};
    if (cls == CLASS_STR) value = Str(source, dest);
    if (cls == CLASS_NUMS) value = Nums(source, dest);
    if (cls == CLASS_STRS) value = Strs(source, dest);
    // A temporary is moved, as nobody reads it again; anything else is copied so that the source
    // keeps its value. Nothing is emitted when the result was built in dest.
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
        // A name with an initialiser arrives as an assignment node rather than a variable, and the
        // assignment alone sets it.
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
                // A global number is written with OP_SETG from an operand, so the zero needs a
                // temporary first.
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
    // A call without a result has no class that Value could return, so it is compiled directly
    // with no destination.
    if (ClassOf(node->valueType) == CLASS_NONE) {
        Call(node, CLASS_NONE, -1);
        return;
    }
    Value(node);
}

// The arguments go into a site of their own, as their number varies; the instruction carries the
// site's index, which is 0 for the first one pushed. The last operand is 1 for eprint and 0 for
// print.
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
    // The second operand tells whether the value is a temporary, the last one its class.
    Emit(OP_RET, value.operand, value.temp ? 1 : 0, 0, static_cast<uint16_t>(value.cls));
}

void Compiler::Plain(TokenTree* tree, int statement) {
    TokenInfo* t = tree->token;
    if (IsStd(c, t, ID_LINE_COMMENT) || IsStd(c, t, ID_BLOCK_COMMENT)) return;
    if (IsStd(c, t, ID_RETURN)) return Return(tree);
    bool standard = false;
    // A token is standard if its block is one of this library's. A keyword of another block
    // becomes OP_STATEMENT with the statement's index instead of instructions of its own.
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
    // The body starts right after the loop's head: for a while at statement 4 closed at 7, the
    // test jumps back to 5 while it holds and otherwise falls through to 8.
    const int body = StatementLabel(statement + 1);
    if (IsStd(c, condition->token, ID_EMPTY)) {
        Jump(OP_JMP, body);
    } else {
        Cond(condition, true, body);
    }
}

int Compiler::Statement(int i) {
    Place(StatementLabel(i));
    // Kept relative to the function's first statement, so that entry 0 is the function's own
    // start.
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
        // The start runs once and its temporaries are dropped before the first test. Without a
        // condition there is no jump out, and the body is entered directly.
        case STMT_FOR:
            Effect(Branch(tree, 0));
            ResetTemps();
            if (!IsStd(c, Branch(tree, 1)->token, ID_EMPTY))
                Cond(Branch(tree, 1), false, StatementLabel(link.target));
            break;
        case STMT_CLOSE_WHILE:
            LoopTest(Tree(link.target), 0, link.target);
            break;
        // The step is compiled here, from the head's third branch, so that it runs after the body
        // and before the test.
        case STMT_CLOSE_FOR:
            Effect(Branch(Tree(link.target), 2));
            ResetTemps();
            LoopTest(Tree(link.target), 1, link.target);
            break;
        case STMT_ELSE:
            // Goes where the statement just before the else, at i - 1, is linked, so that running
            // into the else skips its branch.
            Jump(OP_JMP, StatementLabel(c.links[i - 1].target));
            break;
        case STMT_CLOSE_IF:
            // A jump to the very next statement would change nothing, so it is left out.
            if (link.target != i + 1) Jump(OP_JMP, StatementLabel(link.target));
            break;
        case STMT_BREAK:
        case STMT_CONTINUE:
            Jump(OP_JMP, StatementLabel(link.target));
            break;
        case STMT_CLOSE_FUNCTION:
            // Ends a body whose control reaches the closing brace without a return.
            Emit(OP_RETZERO);
            break;
        default:
            Plain(tree, i);
            break;
    }
    return failed ? 0 : 1;
}

}  // namespace qnstd
