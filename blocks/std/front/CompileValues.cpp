// The compiler's expressions: numbers (with constant operands folded by the
// machine's own operators), strings, lists, the built-in functions and
// calls (Compiler.h).
#include <cstring>
#include <string>
#include <vector>

#include "Compiler.h"
#include "Operators.h"

namespace qnstd {

// Numbers ---------------------------------------------------------------

int Compiler::Num(TokenTree* node, int hint) {
    // Returns the register that holds the number. It may differ from hint: a local comes back as
    // its own register, so a caller that needs the value in one place must compare and move, as
    // the substr case in Builtin does.
    TokenInfo* t = node->token;
    line = t->line;
    if (node->valueType != TOKEN_NUMBER) {
        // The 0 returned after a failure is a placeholder register. Callers go on compiling with
        // it, and the failed flag keeps later errors from being reported over the first.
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
        // A local number costs no instruction, while a global is loaded into a register here. A
        // call in a later operand can then change the global without changing this value.
        if (local >= 0) return local;
        const int dest = Dest(CLASS_NUM, hint);
        Emit(OP_GETG, dest, GlobalOf(t->variable, CLASS_NUM));
        return dest;
    }
    // The range test relies on the ids from ID_ADD to ID_NOT being contiguous. NumOperator and
    // Cond also do arithmetic on them.
    if (t->keywordId >= ID_ADD && t->keywordId <= ID_NOT && IsStd(c, t, t->keywordId))
        return NumOperator(node, hint);
    if (Is(node, ID_TO_NUM)) {
        TokenTree* argument = Branch(node, 0);
        // Converting something that is already a number emits nothing of its own, so the hint
        // passes straight through.
        if (argument->valueType == TOKEN_NUMBER) return Num(argument, hint);
        const int text = Str(argument);
        const int dest = Dest(CLASS_NUM, hint);
        line = t->line;
        Emit(OP_STRNUM, dest, text);
        return dest;
    }
    if (Is(node, ID_INDEX)) {
        // The list is fixed before the index is computed. In v[pop(v)] the index changes v, so
        // Settle first takes a handle on v into a temporary and the lookup reads the list as it
        // was before the pop.
        const int listOperand = Settle(CLASS_NUMS, Leaf(Branch(node, 0), CLASS_NUMS), node, 0);
        const int at = Num(Branch(node, 1));
        const int dest = Dest(CLASS_NUM, hint);
        // Compiling the index may have moved line to another source line. Emit records the current
        // one with each instruction, so it is set back to this node's line first.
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
        // A signed or negated literal becomes one load: -5 loads -5, !0 loads 1 and !7 loads 0.
        if (IsNumberLiteral(left)) {
            const double v = left->token->numValue;
            const int dest = Dest(CLASS_NUM, hint);
            Emit(OP_LOADK, dest, Constant(id == ID_SUB ? -v : id == ID_NOT ? !(v != 0) : v));
            return dest;
        }
        if (id == ID_ADD) return Num(left, hint);
        // The operand's temporary is released before the destination is chosen, so both may be the
        // same register. With mark 4 and the operand in 4, the result goes to 4 as well.
        const int mark = temps[CLASS_NUM];
        const int operand = Num(left);
        temps[CLASS_NUM] = mark;
        const int dest = Dest(CLASS_NUM, hint);
        Emit(id == ID_SUB ? OP_NEG : OP_NOT, dest, operand);
        return dest;
    }
    // These leave before either side is compiled, because the right side must be jumped over when
    // the left one decides.
    if (id == ID_AND || id == ID_OR) return Logical(node, hint);
    TokenTree* right = Branch(node, 1);
    // Folding looks at direct literals, not at folded results. In 1 + 2 + 3 the inner 1 + 2
    // becomes a load of 3, and the outer node then adds the constant 3 to that register.
    if (IsNumberLiteral(left) && IsNumberLiteral(right)) {
        const int dest = Dest(CLASS_NUM, hint);
        Emit(OP_LOADK, dest, Constant(Arith(id, left->token->numValue, right->token->numValue)));
        return dest;
    }
    const int mark = temps[CLASS_NUM];
    // The left side is compiled without the hint. In x = (y + 1) * x, writing y + 1 into x at once
    // would destroy the x that the right side still has to read.
    const int a = Num(left);
    // The distance from ID_ADD selects the instruction in both the ADDK and the ADD group, so the
    // two groups must list their operators in the order of the ids.
    const int offset = id - ID_ADD;
    if (IsNumberLiteral(right)) {
        temps[CLASS_NUM] = mark;
        const int dest = Dest(CLASS_NUM, hint);
        line = node->token->line;
        Emit(OP_ADDK + offset, dest, a, Constant(right->token->numValue));
        return dest;
    }
    const int b = Num(right);
    // Both operands' temporaries are given back before the result takes one, which keeps long
    // expressions narrow. With locals in 0 to 3, (a + b) * (c + d) puts the sums in 4 and 5 and
    // the product in 4 again.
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
    // The destination may be a variable that the operands read, as in x = x && y. That works
    // because nothing is written to it until the deciding operand has been computed.
    const int dest = hint >= 0 ? hint : Temp(CLASS_NUM);
    const int decided = NewLabel(), end = NewLabel();
    // For && this jumps when the left side is false, for || when it is true. In 0 && f() the
    // literal 0 turns into a plain jump to decided, where 0 is loaded, and the call is passed
    // over.
    Cond(Branch(node, 0), !isAnd, decided);
    const int b = Num(Branch(node, 1));
    // The right side is reduced to its truth value, so 3 && 7 gives 1 and not 7.
    Emit(OP_TRUTH, dest, b);
    Jump(OP_JMP, end);
    Place(decided);
    Emit(OP_LOADK, dest, Constant(isAnd ? 0 : 1));
    Place(end);
    // A result in a temporary stays reserved and those above it are freed. When the result went to
    // hint, no temporary has to survive.
    temps[CLASS_NUM] = hint >= 0 ? mark : dest + 1;
    return dest;
}

// Jumps to label when the truth of node is when.
void Compiler::Cond(TokenTree* node, bool when, int label) {
    TokenInfo* t = node->token;
    const int id = t->keywordId;
    const bool op = id >= ID_ADD && id <= ID_NOT && IsStd(c, t, id);
    if (IsNumberLiteral(node)) {
        // A literal condition is settled now: it gives either an unconditional jump or no code, so
        // jumping on false over the literal 1 emits nothing.
        if ((t->numValue != 0) == when) Jump(OP_JMP, label);
        return;
    }
    // A negation costs no instruction; it only swaps the outcome that jumps.
    if (op && id == ID_NOT && BranchCount(node) == 1) return Cond(Branch(node, 0), !when, label);
    if (op && (id == ID_AND || id == ID_OR) && BranchCount(node) == 2) {
        // "a && b" is false when a is; "a || b" is true when a is.
        const bool shortcut = id == ID_OR;
        // Here either side alone can settle the outcome, so both jump to the same label. To jump
        // when a || b is true, a true a jumps at once and otherwise b is tested.
        if (when == shortcut) {
            Cond(Branch(node, 0), when, label);
            Cond(Branch(node, 1), when, label);
        } else {
            // Here both sides must agree before the jump is taken. To jump when a && b is true, a
            // false a goes to skip, past the test of b, and b jumps to label only when it is true.
            const int skip = NewLabel();
            Cond(Branch(node, 0), shortcut, skip);
            Cond(Branch(node, 1), when, label);
            Place(skip);
        }
        return;
    }
    const int mark = temps[CLASS_NUM];
    // A comparison of two numbers becomes a single compare-and-jump, with no 1 or 0 stored in
    // between. The ids from ID_LT to ID_NE must run in the order of the JLT and JLTK groups.
    if (op && id >= ID_LT && id <= ID_NE && BranchCount(node) == 2 &&
        Branch(node, 0)->valueType == TOKEN_NUMBER && Branch(node, 1)->valueType == TOKEN_NUMBER) {
        const int a = Num(Branch(node, 0));
        TokenTree* right = Branch(node, 1);
        line = t->line;
        if (IsNumberLiteral(right)) {
            // The wanted outcome travels in the instruction's x field. Swapping in the opposite
            // comparison would not be equivalent: with a NaN operand both a < b and a >= b are
            // false.
            Jump(OP_JLTK + (id - ID_LT), label, a, Constant(right->token->numValue), when);
        } else {
            const int b = Num(right);
            line = t->line;
            Jump(OP_JLT + (id - ID_LT), label, a, b, when);
        }
        // A jump leaves no value behind, so every number register taken for the test is free
        // again.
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
    // A number is accepted wherever text is wanted and converted here, which is what lets "n = " +
    // 5 work without an explicit conversion.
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
    // Literals and variables come back as operands in place, without an instruction and without
    // regard to hint. A variable's operand follows later writes to it, so callers with more
    // operands to evaluate pass it through Settle.
    if (t->kind == TOKEN_STRING) return StringConstant(t->text);
    if (t->kind == TOKEN_VARIABLE) return Leaf(node, CLASS_STR);
    if (Is(node, ID_ADD) && BranchCount(node) == 2) {
        // In s + f(), f may assign s, so the left text is held in a temporary before the call
        // runs. The right side has nothing after it and needs no such care.
        const int a = Settle(CLASS_STR, Str(Branch(node, 0)), node, 0);
        const int b = Str(Branch(node, 1));
        const int dest = Dest(CLASS_STR, hint);
        Emit(OP_SCONCAT, dest, a, b);
        return dest;
    }
    // Str already converts numbers and passes text through, so the conversion adds no instruction
    // of its own.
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
    // The register may still hold a list from an earlier use. Without the clear, a literal inside
    // a loop would grow by its own elements on each pass.
    Emit(strings ? OP_TCLEAR : OP_LCLEAR, dest);
    for (int b = 0; b < BranchCount(node); ++b) {
        // An element's register is free again once it has been pushed, so [a + 1, b + 2, c + 3]
        // needs one number temporary rather than three. Only the element's own class is rewound.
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
    // The operand is the variable itself and is not settled, since an append to a handle taken
    // aside would not be an append to the variable.
    const int listOperand = Leaf(target, cls);
    const int element = strings ? Str(Branch(node, 1)) : Num(Branch(node, 1));
    line = node->token->line;
    Emit(strings ? OP_TPUSH : OP_LPUSH, listOperand, element);
    return listOperand;
}

// Compiles a num[] value. A variable comes back as its own operand and a literal as a temporary,
// both ignoring hint; arithmetic works on lists and numbers mixed, and what is left goes to
// Builtin or Call.
int Compiler::Nums(TokenTree* node, int hint) {
    TokenInfo* t = node->token;
    line = t->line;
    if (t->kind == TOKEN_VARIABLE) return Leaf(node, CLASS_NUMS);
    if (Is(node, ID_LIST)) return ListLiteral(node, CLASS_NUMS);
    const int id = t->keywordId;
    if (id >= ID_ADD && id <= ID_POW && IsStd(c, t, id)) {
        // Two slots suffice because these operators have one or two branches; a third would write
        // past the array.
        int operands[2] = {0, 0};
        // The low four bits of mode hold the operator's distance from ID_ADD, which must stay
        // below 16. Bit 16 says the left side is a list and bit 32 the right: v + 2 gives 16, 2 +
        // v gives 32 and v + w gives 48.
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

// Compiles a str[] value, trying the same kinds of node in the same order as Nums. The one
// operator it accepts is a two-sided +.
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

// Compiles a node of whatever type into an operand with its class. The operand is not yet
// protected from later writes; SettledValue adds that for argument lists. On failure the class is
// CLASS_NONE, which SettledValue checks before settling.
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
    // The flag tells a value in a temporary from one that still lives in a named variable or a
    // constant.
    return {cls, operand, IsTemp(cls, operand)};
}

// Compiles a built-in function. Those that change a list or need a special register layout go
// first; the rest have their arguments evaluated left to right and then share one destination.
// Argument counts are not tested here, so a[1] and a[2] rely on the earlier check of the program.
int Compiler::Builtin(TokenTree* node, int hint) {
    TokenInfo* t = node->token;
    const int id = t->keywordId;
    std::vector<Arg> a;
    if (id == ID_PUSH) {
        int cls = CLASS_NUMS;
        const int listOperand = Push(node, cls);
        const int dest = Dest(CLASS_NUM, hint);
        // push as a value is the length of the list after the append.
        Emit(cls == CLASS_STRS ? OP_TLEN : OP_LLEN, dest, listOperand);
        return dest;
    }
    if (id == ID_SUBSTR) {
        // The position and the count go to two registers side by side.
        const int text = Settle(CLASS_STR, Str(Branch(node, 0)), node, 0);
        const int pair = Temp(CLASS_NUM);
        // The result is ignored on purpose: this call reserves the register after pair, so that
        // compiling the position or count cannot take it as scratch space.
        Temp(CLASS_NUM);
        for (int b = 1; b <= 2; ++b) {
            const int value = Num(Branch(node, b), pair + b - 1);
            // A local returns its own register and ignores the hint. With pair at 5, substr(s, i,
            // 2) moves i into 5, while the literal 2 is loaded straight into 6.
            if (value != pair + b - 1) Emit(OP_MOV, pair + b - 1, value);
        }
        const int dest = Dest(CLASS_STR, hint);
        line = t->line;
        Emit(OP_SUBSTR, dest, text, pair);
        return dest;
    }
    // This must come before the general loop, which could settle the list into a temporary and so
    // direct the change away from the variable.
    if (id == ID_INSERT || id == ID_REMOVE || id == ID_POP) return ListChange(node, hint);
    for (int b = 0; b < BranchCount(node); ++b) a.push_back(SettledValue(node, b));
    line = t->line;
    if (id == ID_MIN || id == ID_MAX) return MinMax(node, a, hint);
    const int cls = ClassOf(node->valueType);
    const int dest = Dest(cls, hint);
    switch (id) {
        case ID_LEN:
            // One name serves three types, and the argument's class picks the instruction now, so
            // nothing is left to decide when it runs.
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
                // An instruction has three operand fields and the destination uses one, so a third
                // argument travels in an EXTRA directly behind it. The two must stay adjacent.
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
            // The rounding functions and abs share one instruction, told apart by the id in its x
            // field; MinMax uses the same instruction with two operands.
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
            // The list's class goes along in x, so the same instruction handles num[] and str[].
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
    // Unlike most built-ins, these instructions carry the list in the first field. The result's
    // register is second for pop, third for remove, and in a following EXTRA for insert, whose
    // index and value fill the other fields.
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
    // Two numbers are read by one instruction, so the result can go straight to hint. With three,
    // x = max(a, b, x) would overwrite x with the larger of a and b before x is read, hence the
    // temporary and the final move.
    const int dest = a.size() == 2 ? Dest(CLASS_NUM, hint) : Temp(CLASS_NUM);
    Emit(OP_MATH, dest, a[0].operand, a[1].operand, id);
    // The running result is one operand of each further step: max(3, 9, 5) gives 9 from the first
    // pair, then 9 from 9 and 5.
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
    // The site is built aside and appended after its arguments, because calls among them append
    // sites of their own and may reallocate the vector. In f(g(1)), with no sites before, g gets
    // index 0 and f index 1.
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
        // Ids from ID_NATIVE upward number the host functions, so the distance from it is the
        // function's index.
        op = OP_NATIVE;
        site.target = t->keywordId - ID_NATIVE;
    } else {
        bool standard = false;
        for (int index : c.blockIndex) standard = standard || index == t->blockIndex;
        // A node from one of these blocks that reached this point has no code to produce its
        // value, so it is an error. A node from any other block is passed on whole.
        if (standard) {
            Failed(t->line, "cannot compute '", t->text ? t->text : "", "'");
            return 0;
        }
        op = OP_FOREIGN;
    }
    // The branches of another block's node are not compiled here; the site keeps the node itself
    // and its argument list stays empty.
    if (op != OP_FOREIGN) {
        for (int b = 0; b < BranchCount(node); ++b) site.args.push_back(SettledValue(node, b));
    }
    // One argument of another class is enough to clear the flag; with no arguments it keeps its
    // initial value.
    for (const Arg& arg : site.args) site.numeric = site.numeric && arg.cls == CLASS_NUM;
    // With CLASS_NONE the call is made for its effect and no result register is reserved.
    if (cls != CLASS_NONE) {
        site.result.cls = cls;
        site.result.operand = Dest(cls, hint);
    }
    out.sites.push_back(std::move(site));
    line = t->line;
    Emit(op, static_cast<int>(out.sites.size()) - 1);
    return out.sites.back().result.operand;
}

}  // namespace qnstd
