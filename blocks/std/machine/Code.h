// The compiled form of a standard-language program: register code, one
// array of instructions per function, made once at load by Compiler.cpp and
// run by Machine.cpp. Every operation is typed (the program is checked
// before it is compiled), so no instruction tests a value's type at run time.
#ifndef QN_STD_CODE_H
#define QN_STD_CODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "Shared.h"
#include "Value.h"
#include "qnscript.h"

namespace qnstd {

// Number registers are plain indices into the running function's window.
// String and list operands carry a space in their low two bits: a register
// of the window, a global, or (strings only) a constant of the program.
enum Space { SPACE_LOCAL = 0, SPACE_GLOBAL = 1, SPACE_CONST = 2 };
inline int Operand(int index, int space) { return index * 4 + space; }
inline int OperandIndex(int operand) { return operand >> 2; }
inline int OperandSpace(int operand) { return operand & 3; }

// The operations, in one list so that the machine's dispatch table follows
// the enumeration. "n" names a number register, "s" a string operand, "l" a num[]
// operand, "t" a str[] operand, "k" a number constant, "@" a jump target.
#define QN_OPS(X)                                                                                \
    X(OP_LOADK) /* n(a) = k(b) */                                                                \
    X(OP_MOV)   /* n(a) = n(b) */                                                                \
    X(OP_GETG)  /* n(a) = global number b */                                                     \
    X(OP_SETG)  /* global number a = n(b) */                                                     \
    X(OP_ADD)   /* n(a) = n(b) op n(c), for ADD..NE */                                           \
    X(OP_SUB)                                                                                    \
    X(OP_MUL)                                                                                    \
    X(OP_DIV)                                                                                    \
    X(OP_MOD)                                                                                    \
    X(OP_POW)                                                                                    \
    X(OP_LT)                                                                                     \
    X(OP_LE)                                                                                     \
    X(OP_GT)                                                                                     \
    X(OP_GE)                                                                                     \
    X(OP_EQ)                                                                                     \
    X(OP_NE)                                                                                     \
    X(OP_ADDK) /* n(a) = n(b) op k(c), for ADDK..NEK */                                          \
    X(OP_SUBK)                                                                                   \
    X(OP_MULK)                                                                                   \
    X(OP_DIVK)                                                                                   \
    X(OP_MODK)                                                                                   \
    X(OP_POWK)                                                                                   \
    X(OP_LTK)                                                                                    \
    X(OP_LEK)                                                                                    \
    X(OP_GTK)                                                                                    \
    X(OP_GEK)                                                                                    \
    X(OP_EQK)                                                                                    \
    X(OP_NEK)                                                                                    \
    X(OP_NEG)   /* n(a) = -n(b) */                                                               \
    X(OP_NOT)   /* n(a) = !n(b) */                                                               \
    X(OP_TRUTH) /* n(a) = n(b) != 0 */                                                           \
    X(OP_MATH)  /* n(a) = abs, floor, round, trunc, ceil (of n(b)), min, max (of n(b), n(c)); x: \
                   the built-in */                                                               \
    X(OP_JMP)   /* to @a */                                                                      \
    X(OP_JT)    /* to @a when n(b) != 0 */                                                       \
    X(OP_JF)    /* to @a when n(b) == 0 */                                                       \
    X(OP_JLT)   /* to @a when (n(b) op n(c)) == x, for JLT..JNE */                               \
    X(OP_JLE)                                                                                    \
    X(OP_JGT)                                                                                    \
    X(OP_JGE)                                                                                    \
    X(OP_JEQ)                                                                                    \
    X(OP_JNE)                                                                                    \
    X(OP_JLTK) /* to @a when (n(b) op k(c)) == x, for JLTK..JNEK */                              \
    X(OP_JLEK)                                                                                   \
    X(OP_JGTK)                                                                                   \
    X(OP_JGEK)                                                                                   \
    X(OP_JEQK)                                                                                   \
    X(OP_JNEK)                                                                                   \
    /* Strings. */                                                                               \
    X(OP_SCOPY)    /* s(a) = s(b) */                                                             \
    X(OP_SMOVE)    /* s(a) = s(b), b a temporary given up */                                     \
    X(OP_SCLEAR)   /* s(a) = "" */                                                               \
    X(OP_SCONCAT)  /* s(a) = s(b) + s(c) */                                                      \
    X(OP_SAPPEND)  /* s(a) += s(b) */                                                            \
    X(OP_NUMSTR)   /* s(a) = str(n(b)) */                                                        \
    X(OP_STRNUM)   /* n(a) = num(s(b)) */                                                        \
    X(OP_SLEN)     /* n(a) = len(s(b)) */                                                        \
    X(OP_SEQ)      /* n(a) = eq(s(b), s(c)) */                                                   \
    X(OP_SCMP)     /* n(a) = cmp(s(b), s(c)) */                                                  \
    X(OP_SFIND)    /* n(a) = find(s(b), s(c)) */                                                 \
    X(OP_SUBSTR)   /* s(a) = substr(s(b), n(c), n(c + 1)) */                                     \
    X(OP_UPPER)    /* s(a) = upper(s(b)) */                                                      \
    X(OP_LOWER)    /* s(a) = lower(s(b)) */                                                      \
    X(OP_SPLIT)    /* t(a) = split(s(b), s(c)) */                                                \
    X(OP_JOIN)     /* s(a) = join(t(b), s(c)) */                                                 \
    X(OP_READLINE) /* s(a) = readline() */                                                       \
    X(OP_EOF)      /* n(a) = eof() */                                                            \
    /* Number lists. */                                                                          \
    X(OP_LCOPY)  /* l(a) = l(b) */                                                               \
    X(OP_LMOVE)  /* l(a) = l(b), b a temporary given up */                                       \
    X(OP_LCLEAR) /* l(a) = [] */                                                                 \
    X(OP_LPUSH)  /* push(l(a), n(b)) */                                                          \
    X(OP_LLEN)   /* n(a) = len(l(b)) */                                                          \
    X(OP_LGET)   /* n(a) = l(b)[n(c)] */                                                         \
    X(OP_LSET)   /* l(a)[n(b)] = n(c) */                                                         \
    X(OP_VEC)    /* l(a) = b op c element-wise; x: operator and which sides are lists */         \
    X(OP_VNEG)   /* l(a) = -l(b) */                                                              \
    /* String lists. */                                                                          \
    X(OP_TCOPY)  /* t(a) = t(b) */                                                               \
    X(OP_TMOVE)  /* t(a) = t(b), b a temporary given up */                                       \
    X(OP_TCLEAR) /* t(a) = [] */                                                                 \
    X(OP_TPUSH)  /* push(t(a), s(b)) */                                                          \
    X(OP_TLEN)   /* n(a) = len(t(b)) */                                                          \
    X(OP_TGET)   /* s(a) = t(b)[n(c)] */                                                         \
    X(OP_TSET)   /* t(a)[n(b)] = s(c) */                                                         \
    X(OP_TCAT)   /* t(a) = b + c; x: which sides are lists */                                    \
    /* The library's string and list functions; "+" reads the operand of the OP_EXTRA after. */  \
    X(OP_IDIV)    /* n(a) = idiv(n(b), n(c)) */                                                  \
    X(OP_LMINMAX) /* n(a) = min or max of l(b); x: ID_MIN or ID_MAX */                           \
    X(OP_FORMAT)  /* s(a) = format(n(b), n(c)) */                                                \
    X(OP_PAD)     /* s(a) = lpad (x 0) or rpad (x 1) of s(b) to width n(c) */                    \
    X(OP_ORD)     /* n(a) = ord(s(b), n(c)) */                                                   \
    X(OP_CHR)     /* s(a) = chr(n(b)) */                                                         \
    X(OP_SFINDAT) /* n(a) = find(s(b), s(c), n(+)) */                                            \
    X(OP_TRIM)    /* s(a) = trim(s(b)) */                                                        \
    X(OP_REPLACE) /* s(a) = replace(s(b), s(c), s(+)) */                                         \
    X(OP_AFFIX)   /* n(a) = startswith (x 0) or endswith (x 1) of s(b), s(c) */                  \
    X(OP_REPEAT)  /* s(a) = repeat(s(b), n(c)) */                                                \
    X(OP_SORT)    /* a = sort(b); x: the class of the lists */                                   \
    X(OP_REVERSE) /* a = reverse(b); x: the class of the values */                               \
    X(OP_SLICE)   /* a = slice(b, n(c), n(+)); x: the class of the lists */                      \
    X(OP_INDEXOF) /* n(a) = indexof(b, c); x: the class of the list b */                         \
    X(OP_INSERT)  /* insert(a, n(b), c), n(+) = the new length; x: the class of the list */      \
    X(OP_REMOVE)  /* c = remove(a, n(b)); x: the class of the list */                            \
    X(OP_POP)     /* b = pop(a); x: the class of the list */                                     \
    X(OP_STATUS)  /* n(a) must be an exit status (main's result): 0 to 255 */                    \
    X(OP_EXTRA)   /* the third operand (a) of the instruction before; does nothing */            \
    /* Calls and the rest. */                                                                    \
    X(OP_CALL)      /* script call: site a */                                                    \
    X(OP_RET)       /* return the value of class x in operand a (x CLASS_NONE: none) */          \
    X(OP_RETZERO)   /* a function's "}": the zero value of its result type */                    \
    X(OP_PLUGIN)    /* "#plugin" function: site a */                                             \
    X(OP_NATIVE)    /* host function: site a */                                                  \
    X(OP_FOREIGN)   /* another block's node inside an expression: site a */                      \
    X(OP_STATEMENT) /* another block's statement: statement index a */                           \
    X(OP_PRINT)     /* print (x 0) or eprint (x 1): site a */                                    \
    X(OP_END)       /* ends a global initialiser */

#define QN_OP_ENUM(op) op,
enum Op : uint16_t { QN_OPS(QN_OP_ENUM) OP_COUNT };
#undef QN_OP_ENUM

struct Ins {
    uint16_t op;
    uint16_t x;  // a second selector: an operator, a polarity, a class
    int32_t a, b, c;
};

// One typed value a call, print or another block's node takes or gives.
struct Arg {
    int cls;      // CLASS_*
    int operand;  // a number register, or a string or list operand
    bool temp;    // a temporary: its value may be moved away
};

struct Site {
    int target = -1;  // function, plug-in procedure, native, or -1
    int index = 0;    // the plug-in's own function index
    std::vector<Arg> args;
    Arg result{CLASS_NONE, 0, false};
    TokenTree* node = nullptr;  // another block's node
    bool numeric = true;        // every argument is a number
};

struct FunctionCode {
    std::vector<Ins> code;
    std::vector<int> lines;        // the source line of each instruction
    std::vector<int> statementPc;  // pc of each statement of the function, by offset from head
    int registers[CLASS_COUNT] = {0, 0, 0, 0};  // window size by class
    int locals[CLASS_COUNT] = {0, 0, 0, 0};     // the named ones, cleared at entry
    std::vector<int> paramRegs;                 // register of each parameter
    std::vector<int> paramClasses;
    int resultClass = CLASS_NONE;
    bool numeric = false;  // only number registers: calls take the short path
};

struct Global {
    QN_Variable* variable;
    int cls;
    int reg;  // among the globals of its class
};

struct Code {
    std::vector<FunctionCode> functions;  // by function index
    FunctionCode init;                    // the global initialisers
    std::vector<double> numbers;
    std::vector<Text> strings;
    std::vector<Site> sites;
    std::vector<Global> globals;
    int globalCount[CLASS_COUNT] = {0, 0, 0, 0};
    std::vector<int> globalByReg[CLASS_COUNT];  // index into globals, by class and register
};

}  // namespace qnstd

#endif
