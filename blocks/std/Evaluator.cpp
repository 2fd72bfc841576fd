// The evaluator: computes the value of an expression tree whose types the
// engine's checker and the library's own checks have settled, so each node
// is evaluated for the one type it has. Calls of script functions run the
// callee's statements through a nested RunCompiled1.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StdContext.h"

namespace qnstd {

namespace {

// Doubles below this limit hold whole numbers exactly, and the cast to long long in FormatNumber
// cannot overflow.
constexpr double INTEGRAL_LIMIT = 9007199254740992.0;  // 2^53

// Any value other than zero is true, negative numbers and nan included; both 0 and -0 are false.
bool Truth(double value) { return value != 0; }

}  // namespace

std::string FormatNumber(double value) {
    // nan and the infinities are spelled out first, so their text does not depend on the sign of a
    // nan or on the digit formatting below.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Whole numbers print with no point or exponent: 3.0 gives "3", and -0.0 gives "0" because the
    // cast drops the sign.
    if (value == std::floor(value) && std::fabs(value) < INTEGRAL_LIMIT)
        return std::to_string(static_cast<long long>(value));
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest text that reads back as the same
    // double, so 0.1 gives "0.1". Such text is far shorter than 64 characters, so the call cannot
    // run out of room.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool Context::EvalNum(TokenTree* node, double& out) {
    TokenInfo* t = node->token;
    switch (t->kind) {
        case TOKEN_NUMBER:
            out = t->numValue;
            return true;
        case TOKEN_VARIABLE:
            out = t->variable->numValue;
            return true;
        case TOKEN_ARITH:
        case TOKEN_OPERATOR:
            // The range test relies on the operator ids lying between ID_ADD and ID_NOT; IsStd
            // then confirms that the token really is a standard one and not another block's with
            // the same number.
            if (t->keywordId >= ID_ADD && t->keywordId <= ID_NOT && IsStd(*this, t, t->keywordId))
                return EvalOperator(node, out);
            break;
        case TOKEN_KEYWORD:
            if (IsStd(*this, t, ID_TO_NUM)) {
                TokenTree* argument = Branch(node, 0);
                if (argument->valueType == TOKEN_NUMBER) return EvalNum(argument, out);
                std::string text;
                if (!EvalStr(argument, text)) return false;
                char* end = nullptr;
                out = std::strtod(text.c_str(), &end);
                // strtod stops at the first character it cannot use, so "12abc" leaves end at 'a'
                // and is refused. The empty text needs its own test: there end already points at
                // the terminator, which would look like a complete read.
                if (text.empty() || *end)
                    return Fail(24, t->line, "num(\"" + text + "\"): not a number");
                return true;
            }
            if (IsStd(*this, t, ID_INDEX)) {
                Value value;
                if (!EvalElement(node, value)) return false;
                out = value.num;
                return true;
            }
            break;
        default:
            break;
    }
    // This test stops endless recursion: for a direct node of number type, Eval would hand the
    // node straight back to EvalNum. Only nodes that Eval computes by a call or through another
    // block may go on.
    if (!IsIndirect(node)) return Fail(0, t->line, "cannot compute this as a number");
    Value value;
    if (!Eval(node, value)) return false;
    out = value.num;
    return true;
}

// Applies a binary operator to two operands already computed. Comparisons yield 1 or 0, so 2 < 3
// gives 1. Under IEEE arithmetic, division by zero gives an infinity or nan instead of stopping
// the script, and fmod keeps the sign of the left operand: -7 % 3 is -1.
double Arith(int id, double a, double b) {
    switch (id) {
        case ID_ADD:
            return a + b;
        case ID_SUB:
            return a - b;
        case ID_MUL:
            return a * b;
        case ID_DIV:
            return a / b;
        case ID_MOD:
            return std::fmod(a, b);
        case ID_POW:
            return std::pow(a, b);
        case ID_LT:
            return a < b;
        case ID_LE:
            return a <= b;
        case ID_GT:
            return a > b;
        case ID_GE:
            return a >= b;
        case ID_EQ:
            return a == b;
        case ID_NE:
            return a != b;
        default:
            // EvalOperator gets here only when the left operand did not decide, that is, true for
            // && or false for ||, so the result is the truth of the right one alone.
            return Truth(b);  // the right operand of && and ||
    }
}

bool Context::EvalOperator(TokenTree* node, double& out) {
    const int id = node->token->keywordId;
    double a = 0, b = 0;
    if (!EvalNum(Branch(node, 0), a)) return false;
    if (BranchCount(node) == 1) {
        // With one operand, - negates, ! gives 1 or 0, and + returns the value unchanged.
        out = id == ID_SUB ? -a : id == ID_NOT ? !Truth(a) : a;
        return true;
    }
    // && and || decide on the left operand when they can.
    if (id == ID_AND && !Truth(a)) return out = 0, true;
    // The result is 1, not the operand itself: 5 || x gives 1, and x is not evaluated, so a call
    // in it does not run.
    if (id == ID_OR && Truth(a)) return out = 1, true;
    if (!EvalNum(Branch(node, 1), b)) return false;
    out = Arith(id, a, b);
    return true;
}

bool Context::EvalStr(TokenTree* node, std::string& out) {
    TokenInfo* t = node->token;
    // The settled type is tested before the + below, so a numeric sum is added, not joined: (1 +
    // 2) + "a" gives "3a", while ("a" + 1) + 2 gives "a12".
    if (node->valueType == TOKEN_NUMBER) {
        double value = 0;
        if (!EvalNum(node, value)) return false;
        out = FormatNumber(value);
        return true;
    }
    if (t->kind == TOKEN_STRING) return out = t->text ? t->text : "", true;
    if (t->kind == TOKEN_VARIABLE) {
        out = t->variable->strValue ? t->variable->strValue : "";
        return true;
    }
    if (IsStd(*this, t, ID_ADD) && BranchCount(node) == 2) {
        // Concatenation; a number on the left is written as print writes it.
        std::string right;
        // The left side is written straight into out, so after a failure out may hold part of the
        // text and must not be used.
        if (!EvalStr(Branch(node, 0), out) || !EvalStr(Branch(node, 1), right)) return false;
        out += right;
        return true;
    }
    if (IsStd(*this, t, ID_TO_STR)) return EvalStr(Branch(node, 0), out);
    if (IsStd(*this, t, ID_INDEX)) {
        Value value;
        if (!EvalElement(node, value)) return false;
        out = std::move(value.str);
        return true;
    }
    if (!IsIndirect(node)) return Fail(0, t->line, "cannot compute this as text");
    Value value;
    if (!Eval(node, value)) return false;
    out = std::move(value.str);
    return true;
}

// Any node, for its settled type: calls, plug-in functions, and the nodes of
// blocks other than the standard ones.
bool Context::Eval(TokenTree* node, Value& out) {
    TokenInfo* t = node->token;
    if (t->kind == TOKEN_FUNCCALL) return Call(node, out);
    if (IsStd(*this, t, ID_PLUGIN_CALL)) return CallPlugin(node, out);
    if (IsBuiltin(*this, t)) return EvalBuiltin(node, out);
    // Calls, plug-in calls and builtins have been handled above, so a node that is still indirect
    // here belongs to another block.
    if (IsIndirect(node)) return EvalForeign(node, out);
    out.type = node->valueType;
    if (node->valueType == TOKEN_NUMBER) return EvalNum(node, out.num);
    if (node->valueType == TOKEN_STRING) return EvalStr(node, out.str);
    if (node->valueType == TOKEN_NUMLIST) return EvalNums(node, out.nums);
    if (node->valueType == TOKEN_STRLIST) return EvalStrs(node, out.strs);
    return Fail(24, t->line,
                std::string("a ") + TypeName(node->valueType) + " value cannot be used here");
}

// Tells whether a node's value must come from a call, a plug-in, a builtin or another block.
// EvalNum and EvalStr send such nodes to Eval; Eval sends the rest back to them, so the two sides
// must agree on this test.
bool Context::IsIndirect(const TokenTree* node) const {
    const TokenInfo* t = node->token;
    if (t->kind == TOKEN_FUNCCALL || IsStd(*this, t, ID_PLUGIN_CALL) || IsBuiltin(*this, t))
        return true;
    // Variables and number literals are read directly, whatever block index their token carries.
    if (t->kind == TOKEN_VARIABLE || t->kind == TOKEN_NUMBER) return false;
    for (int index : blockIndex) {
        if (index == t->blockIndex) return false;
    }
    return true;
}

// Another block's node inside an expression: its ProcessFunction computes
// the value into the result variable, as it would for a statement.
bool Context::EvalForeign(TokenTree* node, Value& out) {
    const QN_List* blocks = engine.blockList->GetList(BLOCK_COLUMN_BLOCK);
    const int at = node->token->blockIndex;
    if (at < 0 || at >= blocks->count)
        return Fail(0, node->token->line,
                    std::string("no block computes '") + node->token->text + "'");
    auto block = reinterpret_cast<QN_ScriptBlock*>(blocks->intArray[at]);
    QN_Variable result;
    // ProcessFunction takes a statement index by reference, but an expression has no place of its
    // own in the program list; anything written to this one is dropped.
    int index = -1;
    if (!block || !block->ProcessFunction(node, index, result) || engine.errorFlag) {
        // A general message is given only if the block has not already raised an error of its own.
        if (!engine.errorFlag) Fail(0, node->token->line, "the expression failed");
        return false;
    }
    out.type = node->valueType;
    Load(result, out);
    return true;
}

// Gives a variable the empty value of its type. The variable owns its text and lists, so the old
// ones are freed before fresh ones take their place.
void Context::Reset(QN_Variable* variable) {
    if (variable->type == VAR_STRING) {
        std::free(variable->strValue);
        variable->strValue = QN_StrDup("");
    } else if (variable->type == VAR_NUMLIST) {
        delete variable->numList;
        variable->numList = NewNumList();
    } else if (variable->type == VAR_STRLIST) {
        delete variable->strList;
        variable->strList = NewStrList();
    } else {
        variable->numValue = 0;
    }
}

// Copies a value into a variable, choosing the field by the variable's type, not by value.type.
// The value holds its own text and lists, so freeing the variable's old ones first does no harm
// even in s = s.
void Context::Store(QN_Variable* variable, const Value& value) {
    if (variable->type == VAR_STRING) {
        std::free(variable->strValue);
        variable->strValue = QN_StrDup(value.str.c_str());
    } else if (variable->type == VAR_NUMLIST) {
        // A list is assigned by copy: the source list stays as it was.
        delete variable->numList;
        variable->numList = new QN_ListMath(QN_STYLE_PLAIN, static_cast<int>(value.nums.size()),
                                            value.nums.data(), 100);
    } else if (variable->type == VAR_STRLIST) {
        delete variable->strList;
        variable->strList = NewStrList();
        for (const std::string& s : value.strs) variable->strList->Add(s.c_str());
    } else {
        variable->numValue = value.num;
    }
}

bool Context::Assign(TokenTree* assignment) {
    TokenTree* target = Branch(assignment, 0);
    TokenTree* source = Branch(assignment, 1);
    if (IsStd(*this, target->token, ID_INDEX)) return AssignElement(target, source);
    QN_Variable* variable = target->token->variable;
    // The result goes directly into the variable. EvalNum writes it only after the operands are
    // read, so x = x + 1 still sees the old x.
    if (target->valueType == TOKEN_NUMBER) return EvalNum(source, variable->numValue);
    if (target->valueType == TOKEN_NUMLIST || target->valueType == TOKEN_STRLIST) {
        Value value;
        if (!Eval(source, value)) return false;
        Store(variable, value);
        return true;
    }
    // s = s + t appends in place when t is a single token, which cannot
    // change s while it is read.
    if (IsStd(*this, source->token, ID_ADD) && BranchCount(source) == 2 &&
        Branch(source, 0)->token->variable == variable && BranchCount(Branch(source, 1)) == 0 &&
        Branch(source, 1)->token->kind != TOKEN_FUNCCALL) {
        // The tail is copied out before the buffer is resized, because realloc may move it; this
        // is what makes s = s + s work.
        std::string tail;
        if (!EvalStr(Branch(source, 1), tail)) return false;
        const size_t length = variable->strValue ? std::strlen(variable->strValue) : 0;
        auto grown = static_cast<char*>(std::realloc(variable->strValue, length + tail.size() + 1));
        if (!grown) return Fail(0, assignment->token->line, "out of memory");
        // Copies the tail with its terminator over the old terminator: for "ab" + "cd" the length
        // is 2, the buffer 5 bytes, and 3 bytes go to offset 2.
        std::memcpy(grown + length, tail.c_str(), tail.size() + 1);
        variable->strValue = grown;
        return true;
    }
    Value value;
    if (!EvalStr(source, value.str)) return false;
    Store(variable, value);
    return true;
}

bool Context::RunDeclaration(TokenTree* declaration) {
    // Names are handled from left to right. One without an initialiser is reset each time the
    // declaration runs, so in a loop body it starts empty on every pass.
    for (int b = 0; b < BranchCount(declaration); ++b) {
        TokenTree* name = Branch(declaration, b);
        if (name->token->kind == TOKEN_VARIABLE) {
            Reset(name->token->variable);
        } else if (!Assign(name)) {
            return false;
        }
    }
    return true;
}

// A long computation made of many short calls never keeps one executor run
// busy for 3 seconds, so the executor would not poll the terminator until
// it is over; the call block polls it itself, every POLL_CALLS calls once
// more than 3 seconds have passed.
bool Context::PollUserBreak(int line) {
    constexpr unsigned POLL_CALLS = 1024;
    // Out of every 1024 calls, 1023 end here without reading the clock.
    if (++callCount % POLL_CALLS) return true;
    const long long now = QN_Platform::CurrentTime();
    if (now - lastPoll <= 3) return true;
    if (engine.terminator && engine.terminator->Terminate()) return Fail(5, line, "");
    lastPoll = now;
    return true;
}

// The callee's parameters and locals are taken out of their variables for
// the length of the call and put back afterwards, so recursion works in the
// engine's one variable table and a callee never changes its caller's locals.
bool Context::Call(TokenTree* call, Value& out) {
    TokenInfo* t = call->token;
    // aux1 is the index in functions that the linker's ResolveCall stored in the token.
    const Function& f = functions[t->aux1];
    if (interrupt.load(std::memory_order_relaxed)) return Fail(5, t->line, "interrupted");
    // Each script call nests another RunCompiled1 on the host stack, so 200 is a ceiling that a
    // larger maxCallDepth cannot raise. At that limit 200 calls may be open, and the next one
    // fails.
    if (frames.size() >= static_cast<size_t>(std::min(maxCallDepth, 200))) {
        return Fail(4, t->line,
                    "call depth exceeds " + std::to_string(std::min(maxCallDepth, 200)) +
                        " nested calls (calling '" + f.name + "')");
    }
    if (!PollUserBreak(t->line)) return false;
    // All arguments are computed before any variable is taken away: in a recursive f(n - 1), n
    // must still be the caller's. A failure here needs no undoing, as nothing of this call has
    // been saved yet.
    std::vector<Value> arguments(f.params.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!Eval(Branch(call, static_cast<int>(i)), arguments[i])) return false;
    }
    const size_t mark = saved.size();
    for (QN_Variable* v : f.locals) {
        // The pointers move into saved, and ownership moves with them. They must be cleared before
        // Reset, which would otherwise free the caller's text and lists.
        saved.push_back({v, v->numValue, v->strValue, v->numList, v->strList});
        v->strValue = nullptr;
        v->numList = nullptr;
        v->strList = nullptr;
        Reset(v);
    }
    // Parameters are filled only after the resets, which would wipe them.
    for (size_t i = 0; i < arguments.size(); ++i) Store(f.params[i], arguments[i]);
    frames.push_back({t->aux1, false, Value()});
    // Execution starts at the "{" after the function's head; the linker's NeedOpen has made sure
    // it is there.
    int index = f.head + 1;
    const int ran = engine.RunCompiled1(index);
    // The result is moved out before its frame is popped. The frame and the saved variables are
    // unwound whether or not the run succeeded, and only then is success reported.
    out = std::move(frames.back().result);
    out.type = f.returnType;
    frames.pop_back();
    Restore(mark);
    return ran != 0 && !engine.errorFlag;
}

// Undoes saves down to mark, newest first: with mark 3 and five entries, the last two go. The
// callee's text and lists are freed and the saved pointers handed back without copying, so each
// has one owner again.
void Context::Restore(size_t mark) {
    while (saved.size() > mark) {
        Saved& s = saved.back();
        QN_Variable* v = s.variable;
        std::free(v->strValue);
        delete v->numList;
        delete v->strList;
        v->numValue = s.num;
        v->strValue = s.str;
        v->numList = s.numList;
        v->strList = s.strList;
        saved.pop_back();
    }
}

bool Context::CallPlugin(TokenTree* call, Value& out) {
    TokenInfo* t = call->token;
    const int count = BranchCount(call);
    std::vector<QN_Variable> arguments(count);
    for (int i = 0; i < count; ++i) {
        Value value;
        if (!Eval(Branch(call, i), value)) return false;
        // The type must be set before Store, which picks the field to fill by it.
        arguments[i].type = engine.Token2VariableType(value.type);
        Store(&arguments[i], value);
    }
    QN_Variable result;
    // aux2 selects the library's entry point, stored by the linker's ResolvePlugin; aux1 is passed
    // through to it.
    if (!procs[t->aux2](t->aux1, arguments.data(), count, &result))
        return Fail(24, t->line, std::string(t->text) + ": the library cannot compute it");
    out.type = call->valueType;
    Load(result, out);
    return true;
}

// Copies out the one field that matches the variable's type and leaves out.type to the caller.
// Numbers are replaced but strings are appended, so out.strs should be empty on entry. Null text
// or a null list leaves out as it was.
void Load(const QN_Variable& variable, Value& out) {
    if (variable.type == VAR_NUMBER) out.num = variable.numValue;
    if (variable.type == VAR_STRING && variable.strValue) out.str = variable.strValue;
    if (variable.type == VAR_NUMLIST && variable.numList) {
        const QN_ListMath& l = *variable.numList;
        out.nums.assign(l.dblArray, l.dblArray + l.count);
    }
    for (int i = 0; variable.type == VAR_STRLIST && variable.strList && i < variable.strList->count;
         ++i)
        out.strs.push_back(variable.strList->strArray[i] ? variable.strList->strArray[i] : "");
}

}  // namespace qnstd
