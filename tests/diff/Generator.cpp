// Generator.cpp: builds a random program from a seed. Termination: loops
// run a few times on counters nothing else writes, a function calls only
// those defined before it (recursion only on a decreasing counter), and a
// loop body calls only functions without loops of their own.
#include "Generator.h"

#include <vector>

namespace qndiff {

namespace {

// splitmix64: the same sequence everywhere, unlike the <random> distributions.
class Rng {
public:
    explicit Rng(uint64_t seed) : state(seed) {}
    // The state moves on by a constant and the result is a mix of the new state. All arithmetic is
    // on uint64_t, where overflow wraps by definition, so a seed gives the same numbers on every
    // platform.
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive: 0 would divide by zero. The remainder is taken
    // unsigned, so the result cannot be negative.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // Chance(30) is true for the draws 0 to 29 out of 0 to 99. It uses up one draw whatever the
    // percentage.
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        // The list must not be empty, since Below(0) is not allowed; callers with a variable list
        // test it for empty first.
        return items[Below(static_cast<int>(items.size()))];
    }

private:
    uint64_t state;
};

// The order matters. The values index TYPE_NAMES, Below(2) picks one of the two plain types, "type
// >= NUMS" tests for a list, and 1 + Below(3) picks a type that has a length.
enum T { NUM, STR, NUMS, STRS };
const char* const TYPE_NAMES[] = {"num", "str", "num[]", "str[]"};
// Lies outside T, so a result is kept as an int and must be compared with VOID before it is cast
// to T or used as an index.
constexpr int VOID = -1;

// A variable that is not assignable can still be read in expressions. Loop counters and the
// recursion counter are marked so, because a write to them could keep a program from ending.
struct Var {
    std::string name;
    T type;
    bool assignable;
};

struct Fn {
    std::string name;
    int result;  // a T or VOID
    std::vector<T> params;
    bool heavy;  // has loops or recursion: not called from loop bodies
};

// What an expression may contain where it stands.
struct Ctx {
    bool calls = true;   // script and host functions, push, input
    bool errors = true;  // operations that may fail at run time
};

const std::vector<std::string> NUMBERS = {
    "0",     "1",    "2",         "3",       "4",
    "7",     "10",   "0.5",       "2.5",     "0.1",
    "1e21",  "1e-5", "123456789", "2.5E+10", "9007199254740993",
    "1e300", "0.3"};
const std::vector<std::string> TEXTS = {
    R"("")",    R"("a")",  R"("qn")",   R"("hi")",    R"("A b")",    R"("x,y,z")", R"("a\\b")",
    R"("q\"")", R"("\\")", R"("l\nm")", R"("t\tu")",  R"("12")",     R"("-2.5")",  R"("1e-05")",
    R"("Ab,")", R"(",")",  R"("7x")",   R"(" a b ")", R"("\t x\n")", R"("abab")"};
// What replace looks for: short texts that the texts above hold now and then.
const std::vector<std::string> PIECES = {R"("a")", R"("b")",  R"(",")",
                                         R"(" ")", R"("ab")", R"("\\")"};
const std::vector<std::string> SEPARATORS = {R"(",")", R"("")", R"("a")", R"(" ")", R"("b,")"};

class Gen {
public:
    Gen(uint64_t seed, const GeneratorOptions& options) : rng(seed), opt(options) {}

    std::string Program() {
        // The draws, in their order, are the program. One draw more or less anywhere shifts all
        // that follow, and a known seed then gives another program.
        plugin = rng.Chance(30);
        rareEscape = rng.Chance(4);
        if (plugin) Line("#plugin \"libqnmath.so\"");
        // Globals come first so that functions can use them. Each function joins fns only when it
        // is finished, so calls go to earlier functions, and main, written last, can call them
        // all.
        Globals();
        int count = 3 + rng.Below(4);
        if (rng.Chance(60)) Recursive();
        for (int i = 0; i < count; ++i) Function();
        Main();
        return out;
    }

private:
    void Line(const std::string& text) { out += std::string(indent * 2, ' ') + text + "\n"; }
    // Every Open needs one Close, or the indentation of the rest of the program is off. If
    // replaces a Close by hand to write "} else" on one line.
    void Open(const std::string& head) {
        Line(head + " {");
        ++indent;
    }
    void Close(const std::string& tail = "}") {
        --indent;
        Line(tail);
    }

    // Half of the draws are limited to num and str, so the plain types come up more often: num has
    // 25 + 12.5 = 37.5 percent, and a list type 12.5 percent.
    T AnyType() { return static_cast<T>(rng.Chance(50) ? rng.Below(2) : rng.Below(4)); }

    void Globals() {
        // Initial values contain no calls and no operation that may fail, so a program does not
        // end before main starts. They may read the globals declared above them.
        Ctx constant{false, false};
        if (opt.hostFunctions) {
            // The host functions reach these two by name, so they must exist with exactly these
            // names and types whenever host functions are on.
            AddGlobal("hg", NUM, Number());
            AddGlobal("hs", STR, Text());
        }
        int count = 3 + rng.Below(4);
        for (int i = 0; i < count; ++i) {
            // The first globals take the types in turn, so that later code finds a variable of
            // each type. With a count of 3, the smallest, there is no str[] global.
            T type = i < 4 ? static_cast<T>(i) : AnyType();
            std::string name = "g" + std::to_string(i);
            AddGlobal(name, type, rng.Chance(15) ? "" : Expr(type, 1, constant));
        }
    }
    void AddGlobal(const std::string& name, T type, const std::string& init) {
        Line(std::string(TYPE_NAMES[type]) + " " + name + (init.empty() ? "" : " = " + init) + ";");
        // The variable is recorded after its line is written, and the caller built init before
        // that, so an initial value cannot mention its own variable.
        globals.push_back({name, type, true});
    }

    // Literals.
    std::string Number() {
        if (rng.Chance(50)) return std::to_string(rng.Below(10));
        return rng.Pick(NUMBERS);
    }
    // A backslash before an escaped quote only in a few programs: it must
    // not hide the rest.
    std::string Text() { return rareEscape && rng.Chance(5) ? R"("a\\\"b")" : rng.Pick(TEXTS); }
    // Callers ask for at least one element. A length of 0 would give "[]", which has no type of
    // its own and is left to Value.
    std::string ListLiteral(T type, int length) {
        std::string s = "[";
        for (int i = 0; i < length; ++i) s += (i ? ", " : "") + (type == NUMS ? Number() : Text());
        return s + "]";
    }
    std::string Literal(T type) {
        if (type == NUM) return Number();
        if (type == STR) return Text();
        return ListLiteral(type, 1 + rng.Below(4));
    }
    // Where the type is known from the place ("[]" takes it from there).
    std::string Value(T type, int depth, Ctx ctx) {
        if (type >= NUMS && rng.Chance(8)) return "[]";
        return Expr(type, depth, ctx);
    }

    // Visible variables of a type, the innermost first.
    std::vector<const Var*> VarsOf(T type, bool assignable) const {
        // The pointers lead into scope and globals and hold until one of these vectors grows.
        // Callers may keep one while they build expressions, because building an expression
        // declares no variable.
        std::vector<const Var*> found;
        for (auto it = scope.rbegin(); it != scope.rend(); ++it)
            if (it->type == type && (!assignable || it->assignable)) found.push_back(&*it);
        for (const Var& g : globals) {
            // A global whose name a local or parameter has taken is left out even when the types
            // differ, because in the program the name now means the inner variable.
            bool shadowed = false;
            for (const Var& v : scope) shadowed = shadowed || v.name == g.name;
            // The assignable flag is not tested here, since AddGlobal marks every global as
            // assignable.
            if (g.type == type && !shadowed) found.push_back(&g);
        }
        return found;
    }
    // Without a variable of the type the result is a literal, so callers that need something to
    // assign to must use VarsOf or ListVar instead.
    std::string VarOf(T type) {
        std::vector<const Var*> vars = VarsOf(type, false);
        return vars.empty() ? Literal(type) : rng.Pick(vars)->name;
    }
    // Finds a list that may be changed. name is set only when the result is true.
    bool ListVar(T type, std::string& name) {
        std::vector<const Var*> vars = VarsOf(type, true);
        if (vars.empty()) return false;
        name = rng.Pick(vars)->name;
        return true;
    }

    std::string Leaf(T type) { return rng.Chance(55) ? VarOf(type) : Literal(type); }

    std::string Expr(T type, int depth, Ctx ctx) {
        // Each level passes on a smaller depth, so nesting ends at a leaf at the latest when it
        // reaches 0; a quarter of the expressions end earlier.
        if (depth <= 0 || rng.Chance(25)) return Leaf(type);
        switch (type) {
            case NUM:
                return NumExpr(depth - 1, ctx);
            case STR:
                return StrExpr(depth - 1, ctx);
            case NUMS:
                return NumsExpr(depth - 1, ctx);
            default:
                return StrsExpr(depth - 1, ctx);
        }
    }

    // A call of a script function giving type (VOID: any function), or "".
    std::string ScriptCall(int type, int depth, Ctx ctx) {
        // fns holds finished functions only, so a function cannot be made to call itself through
        // here. Inside a loop the heavy ones are left out, as loops that call loops would multiply
        // the number of steps.
        std::vector<const Fn*> fit;
        for (const Fn& f : fns)
            if ((type == VOID || f.result == type) && !(loopDepth > 0 && f.heavy))
                fit.push_back(&f);
        if (fit.empty()) return "";
        const Fn& f = *rng.Pick(fit);
        std::string s = f.name + "(";
        for (size_t i = 0; i < f.params.size(); ++i) {
            // The first argument of r0 is its recursion counter. An ordinary expression could be a
            // huge number such as 1e21, so a small literal is used instead.
            std::string arg =
                f.name == "r0" && i == 0 ? RecursionDepth() : Expr(f.params[i], depth, ctx);
            s += (i ? ", " : "") + arg;
        }
        return s + ")";
    }
    std::string RecursionDepth() {
        // Mostly 0 to 11. In 8 percent of the calls the depth lies around the limit: with a
        // maxCallDepth of 60 it is 58 to 63, so both sides must agree on where the calls become
        // too deep.
        return std::to_string(rng.Chance(8) ? opt.maxCallDepth - 2 + rng.Below(6) : rng.Below(12));
    }

    std::string HostCall(int depth, Ctx ctx) {
        // Only the host functions that give a num are here. hcat gives a str and is made in
        // StrExpr.
        switch (rng.Below(3)) {
            case 0:
                return "hget()";
            case 1:
                return "hset(" + Expr(NUM, depth, ctx) + ")";
            default:
                return "hfail(" + (rng.Chance(4) ? "-1" : Expr(NUM, depth, ctx)) + ")";
        }
    }

    std::string Index(T list, int depth, Ctx ctx) {
        // Small indexes dominate so that most accesses hit an element: 0 in about half of all
        // cases, otherwise 0 to 2, and in 15 percent any number expression, which may be negative,
        // fractional or too large.
        std::string index = rng.Chance(85) ? std::to_string(rng.Chance(60) ? 0 : rng.Below(3))
                                           : Expr(NUM, depth, ctx);
        std::vector<const Var*> vars = VarsOf(list, false);
        if (vars.empty()) return Leaf(list == NUMS ? NUM : STR);  // only a variable takes an index
        return rng.Pick(vars)->name + "[" + index + "]";
    }

    std::string Binary(const char* op, const std::string& a, const std::string& b) {
        // The parentheses fix the order of evaluation whatever op is. Precedence is left to Chain.
        return "(" + a + " " + op + " " + b + ")";
    }

    std::string NumExpr(int d, Ctx ctx) {
        static const char* const ARITH[] = {"+", "-", "*", "/", "%"};
        static const char* const COMPARE[] = {"<", "<=", ">", ">=", "==", "!="};
        // A case that does not fit the context or finds no variable continues, which draws again.
        // The loop ends because the default case, a leaf, always fits; a new case that can refuse
        // must keep such a way out.
        for (;;) {
            switch (rng.Below(27)) {
                case 0:
                case 1:
                case 2:
                    return Binary(ARITH[rng.Below(5)], Expr(NUM, d, ctx), Expr(NUM, d, ctx));
                case 19: {
                    static const char* const ONE[] = {"round", "trunc", "ceil"};
                    return std::string(ONE[rng.Below(3)]) + "(" + Expr(NUM, d, ctx) + ")";
                }
                case 20:
                    // A divisor of 0 is error 4.
                    return "idiv(" + Expr(NUM, d, ctx) + ", " +
                           (ctx.errors && rng.Chance(30) ? Expr(NUM, d, ctx) : std::string("2")) +
                           ")";
                case 21: {
                    std::string s = rng.Chance(50) ? "min(" : "max(";
                    if (rng.Chance(40)) {
                        // One list; an empty one is error 4.
                        return s +
                               (ctx.errors && rng.Chance(30)
                                    ? Expr(NUMS, d, ctx)
                                    : ListLiteral(NUMS, 1 + rng.Below(3))) +
                               ")";
                    }
                    int count = 2 + rng.Below(3);
                    for (int i = 0; i < count; ++i) s += (i ? ", " : "") + Expr(NUM, d, ctx);
                    return s + ")";
                }
                case 22:
                    // ord takes a position that may lie past the end of the text, so it is made
                    // only where errors are allowed; elsewhere the first branch is always taken.
                    if (rng.Chance(70) || !ctx.errors) {
                        return std::string(rng.Chance(50) ? "startswith(" : "endswith(") +
                               Expr(STR, d, ctx) + ", " + Expr(STR, d, ctx) + ")";
                    }
                    return "ord(" + Expr(STR, d, ctx) + ", " + std::to_string(rng.Below(2)) + ")";
                case 23: {
                    std::string start =
                        ctx.errors && rng.Chance(5) ? "-1" : std::to_string(rng.Below(5));
                    return "find(" + Expr(STR, d, ctx) + ", " + Expr(STR, d, ctx) + ", " + start +
                           ")";
                }
                case 24: {
                    // The list type is drawn once and the element type follows from it, so both
                    // arguments fit together.
                    T list = rng.Chance(50) ? NUMS : STRS;
                    return "indexof(" + Expr(list, d, ctx) + ", " +
                           Expr(list == NUMS ? NUM : STR, d, ctx) + ")";
                }
                case 25: {
                    // The list changers inside an expression: an operand read
                    // before them keeps what it read.
                    T list = rng.Chance(50) ? NUMS : STRS;
                    std::string name;
                    if (!ctx.calls || !ctx.errors || !ListVar(list, name)) continue;
                    // insert serves both kinds of list here, but pop and remove give the element
                    // itself, which is a num only for num[]. Those of str[] are made in StrExpr.
                    if (list == STRS || rng.Chance(60))
                        return "insert(" + name + ", 0, " + Expr(list == NUMS ? NUM : STR, d, ctx) +
                               ")";
                    if (rng.Chance(50)) return "pop(" + name + ")";
                    return "remove(" + name + ", " + std::to_string(rng.Below(2)) + ")";
                }
                case 3:
                    // The exponent is a literal from -1 to 2, which keeps powers from running off
                    // to infinity at once. A base of 0 with -1 is still possible.
                    return Binary("^", Expr(NUM, d, ctx), std::to_string(rng.Below(4) - 1));
                case 4:
                    return Binary(COMPARE[rng.Below(6)], Expr(NUM, d, ctx), Expr(NUM, d, ctx));
                case 5:
                    return Binary(rng.Chance(50) ? "&&" : "||", Expr(NUM, d, ctx),
                                  Expr(NUM, d, ctx));
                case 6:
                    // The operand is a leaf, and no number literal is written with a sign, so a
                    // minus in front of it cannot turn into "--".
                    return std::string(rng.Chance(50) ? "-" : "!") + Leaf(NUM);
                case 7:
                    return Chain();
                case 8:
                    // 1 + Below(3) gives STR, NUMS or STRS, the types that len takes, and leaves
                    // out NUM.
                    return "len(" + Expr(static_cast<T>(1 + rng.Below(3)), d, ctx) + ")";
                case 9: {
                    static const char* const TEXTUAL[] = {"eq", "cmp", "find"};
                    return std::string(TEXTUAL[rng.Below(3)]) + "(" + Expr(STR, d, ctx) + ", " +
                           Expr(STR, d, ctx) + ")";
                }
                case 10: {
                    static const char* const ONE[] = {"abs", "floor"};
                    static const char* const TWO[] = {"min", "max"};
                    if (rng.Chance(50))
                        return std::string(ONE[rng.Below(2)]) + "(" + Expr(NUM, d, ctx) + ")";
                    return std::string(TWO[rng.Below(2)]) + "(" + Expr(NUM, d, ctx) + ", " +
                           Expr(NUM, d, ctx) + ")";
                }
                case 11:
                    if (!ctx.errors) continue;
                    // Mostly a number is turned into text and back, which tests how both are
                    // written and read. The remaining texts are often no number at all, such as
                    // "qn", and so test the failure.
                    return "num(" + (rng.Chance(90) ? "str(" + Expr(NUM, d, ctx) + ")" : Text()) +
                           ")";
                case 12:
                    if (!ctx.errors) continue;
                    return Index(NUMS, d, ctx);
                case 13:
                case 14: {
                    std::string call = ctx.calls ? ScriptCall(NUM, d, ctx) : "";
                    if (call.empty()) continue;
                    return call;
                }
                case 15:
                    if (!ctx.calls || !opt.hostFunctions) continue;
                    return HostCall(d, ctx);
                case 16: {
                    // push stands in a number expression because it gives a num. It changes its
                    // list while the rest of the expression is evaluated, so it needs ctx.calls.
                    T list = rng.Chance(50) ? NUMS : STRS;
                    std::string name;
                    if (!ctx.calls || !ListVar(list, name)) continue;
                    return "push(" + name + ", " + Expr(list == NUMS ? NUM : STR, d, ctx) + ")";
                }
                case 17: {
                    static const char* const MATH[] = {"sin", "cos", "tan", "sqrt", "exp", "log"};
                    // These names come with the plug-in, so they may be used only when Program has
                    // written the #plugin line.
                    if (!plugin) continue;
                    if (rng.Chance(20))
                        return "pow(" + Expr(NUM, d, ctx) + ", " + Expr(NUM, d, ctx) + ")";
                    return std::string(MATH[rng.Below(6)]) + "(" + Expr(NUM, d, ctx) + ")";
                }
                case 18:
                    if (!opt.scriptArguments || !ctx.calls) continue;
                    return rng.Chance(50) ? "argc()" : "eof()";
                default:
                    return Leaf(NUM);
            }
        }
    }

    // Operators without parentheses, for precedence and associativity.
    std::string Chain() {
        static const char* const OPS[] = {"+", "-", "*", "/", "%", "^", "<", "==", "&&", "||"};
        // The chain has three to five operands, all of them leaves, so that the operators alone
        // decide how it is grouped: "(g0 - 2 * 3 ^ 2)" gives another value if one precedence is
        // wrong.
        std::string s = rng.Chance(20) ? "-" + Leaf(NUM) : Leaf(NUM);
        int count = 2 + rng.Below(3);
        for (int i = 0; i < count; ++i) {
            const char* op = OPS[rng.Below(10)];
            std::string operand = op[0] == '^' ? std::to_string(rng.Below(3)) : Leaf(NUM);
            // The space after the operator matters: a negated operand after a minus becomes "-
            // -x", which cannot be read as "--".
            s += std::string(" ") + op + " " + (rng.Chance(15) ? "-" + operand : operand);
        }
        return "(" + s + ")";
    }

    std::string StrExpr(int d, Ctx ctx) {
        // Cases that do not fit draw again, as in NumExpr. Joining two texts or calling str fits
        // in any context, so the loop ends.
        for (;;) {
            switch (rng.Below(18)) {
                case 12: {
                    // 18 decimals are error 4.
                    std::string digits =
                        ctx.errors && rng.Chance(3) ? "18" : std::to_string(rng.Below(5));
                    return "format(" + Expr(NUM, d, ctx) + ", " + digits + ")";
                }
                case 13:
                    return std::string(rng.Chance(50) ? "lpad(" : "rpad(") + Expr(STR, d, ctx) +
                           ", " + std::to_string(rng.Below(9)) + ")";
                case 14:
                    // chr(0) too: print drops the NUL, eprint keeps it.
                    return "chr(" +
                           std::to_string(rng.Chance(80) ? 65 + rng.Below(26) : rng.Below(256)) +
                           ")";
                case 15:
                    return std::string(rng.Chance(50) ? "trim(" : "reverse(") + Expr(STR, d, ctx) +
                           ")";
                case 16:
                    if (rng.Chance(50)) {
                        // An empty text to look for is tried in 3 percent of the cases, and only
                        // where errors are allowed; otherwise the text is one of PIECES, which are
                        // short enough to be found now and then.
                        std::string from = ctx.errors && rng.Chance(3) ? R"("")" : rng.Pick(PIECES);
                        return "replace(" + Expr(STR, d, ctx) + ", " + from + ", " +
                               Expr(STR, d, ctx) + ")";
                    }
                    return "repeat(" + Expr(STR, d, ctx) + ", " + std::to_string(rng.Below(4)) +
                           ")";
                case 17: {
                    std::string name;
                    if (!ctx.calls || !ctx.errors || !ListVar(STRS, name)) continue;
                    if (rng.Chance(50)) return "pop(" + name + ")";
                    return "remove(" + name + ", 0)";
                }
                case 0:
                case 1:
                    return Binary("+", Expr(STR, d, ctx), Expr(STR, d, ctx));
                case 2:
                    // A num on the left of a str is joined as text, so this also compares how the
                    // two sides write numbers.
                    return Binary("+", Expr(NUM, d, ctx), Expr(STR, d, ctx));
                case 3:
                    return "str(" + Expr(NUM, d, ctx) + ")";
                case 4: {
                    if (!ctx.errors) continue;
                    std::string start = rng.Chance(4) ? "-1" : std::to_string(rng.Below(4));
                    return "substr(" + Expr(STR, d, ctx) + ", " + start + ", " +
                           std::to_string(rng.Below(5)) + ")";
                }
                case 5:
                    return std::string(rng.Chance(50) ? "upper(" : "lower(") + Expr(STR, d, ctx) +
                           ")";
                case 6:
                    return "join(" + Expr(STRS, d, ctx) + ", " + rng.Pick(SEPARATORS) + ")";
                case 7:
                    if (!ctx.errors) continue;
                    return Index(STRS, d, ctx);
                case 8:
                case 9: {
                    std::string call = ctx.calls ? ScriptCall(STR, d, ctx) : "";
                    if (call.empty()) continue;
                    return call;
                }
                case 10:
                    if (!ctx.calls || !opt.hostFunctions) continue;
                    return "hcat(" + Expr(STR, d, ctx) + ")";
                default:
                    // Arguments and input come from outside the program and may run out, so both
                    // permissions are needed. Without scriptArguments the result is always
                    // readline().
                    if (!ctx.calls || !ctx.errors) continue;
                    if (opt.scriptArguments && rng.Chance(60))
                        return "argv(" + std::to_string(rng.Below(4)) + ")";
                    return "readline()";
            }
        }
    }

    std::string NumsExpr(int d, Ctx ctx) {
        static const char* const ARITH[] = {"+", "-", "*", "/", "%"};
        // The operations of a list with a number fit in any context, so redrawing comes to an end
        // here too.
        for (;;) {
            switch (rng.Below(10)) {
                case 7:
                case 8:
                    return std::string(rng.Chance(50) ? "sort(" : "reverse(") + Expr(NUMS, d, ctx) +
                           ")";
                case 9:
                    return "slice(" + Expr(NUMS, d, ctx) + ", " + std::to_string(rng.Below(4)) +
                           ", " + std::to_string(rng.Below(5)) + ")";
                case 0: {
                    // Two lists of one length now and then; of two lengths, error 4.
                    if (!ctx.errors || rng.Chance(60)) continue;
                    std::string list = Leaf(NUMS);
                    // Repeating the text of the first operand is the simple way to two lists of
                    // equal length. Another expression is used in a fifth of the cases and mostly
                    // has a different length.
                    std::string other = rng.Chance(80) ? list : Expr(NUMS, d, ctx);
                    return Binary(ARITH[rng.Below(5)], list, other);
                }
                case 1:
                    return Binary(ARITH[rng.Below(5)], Expr(NUMS, d, ctx), Expr(NUM, d, ctx));
                case 2:
                    return Binary(ARITH[rng.Below(5)], Expr(NUM, d, ctx), Expr(NUMS, d, ctx));
                case 3:
                    return "-" + Leaf(NUMS);
                case 4:
                    return Binary("^", Expr(NUMS, d, ctx), std::to_string(rng.Below(3)));
                default: {
                    std::string call = ctx.calls ? ScriptCall(NUMS, d, ctx) : "";
                    if (call.empty()) continue;
                    return call;
                }
            }
        }
    }

    std::string StrsExpr(int d, Ctx ctx) {
        for (;;) {
            // 4 and 5 reach the default case, a call, which is drawn again when no function fits.
            // split and the joins need no permission, so the loop ends.
            switch (rng.Below(9)) {
                case 6:
                case 7:
                    return std::string(rng.Chance(50) ? "sort(" : "reverse(") + Expr(STRS, d, ctx) +
                           ")";
                case 8:
                    return "slice(" + Expr(STRS, d, ctx) + ", " + std::to_string(rng.Below(4)) +
                           ", " + std::to_string(rng.Below(5)) + ")";
                case 0:
                    return "split(" + Expr(STR, d, ctx) + ", " + rng.Pick(SEPARATORS) + ")";
                case 1:
                    return Binary("+", Expr(STRS, d, ctx), Expr(STR, d, ctx));
                case 2:
                    return Binary("+", Expr(STR, d, ctx), Expr(STRS, d, ctx));
                case 3:
                    // The right list is a literal of one or two texts, which keeps the result from
                    // growing by more than two elements.
                    return Binary("+", Expr(STRS, d, ctx), ListLiteral(STRS, 1 + rng.Below(2)));
                default: {
                    std::string call = ctx.calls ? ScriptCall(STRS, d, ctx) : "";
                    if (call.empty()) continue;
                    return call;
                }
            }
        }
    }

    // Locals and loop counters share one count, so a function gets l0, c1, l2 and no name twice.
    // Parameters and globals use other first letters and cannot clash with them.
    std::string Local(const std::string& prefix) { return prefix + std::to_string(counter++); }

    // Statements ------------------------------------------------------------

    void Statements(int count, int depth) {
        // Variables declared by these statements go out of sight at the end of the block, as they
        // do in the program. Cutting scope back to its old length drops exactly those.
        size_t marker = scope.size();
        for (int i = 0; i < count; ++i) Statement(depth);
        scope.resize(marker);
    }

    void Statement(int depth) {
        Ctx ctx;
        int e = 2;  // expression depth
        if (rng.Chance(20)) return LibraryStatement(e, ctx);
        // Without depth left, the draw stops at 11 and so leaves out the cases that open nested
        // blocks. This is what bounds the nesting, so a new case with a body belongs at 12 or
        // above.
        switch (rng.Below(depth > 0 ? 17 : 12)) {
            case 0: {
                T type = AnyType();
                std::string name = Local("l");
                bool bare = rng.Chance(15);
                Line(std::string(TYPE_NAMES[type]) + " " + name +
                     (bare ? "" : " = " + Value(type, e, ctx)) + ";");
                // Recorded after the line is built, so the initial value cannot read the variable
                // that it initialises.
                scope.push_back({name, type, true});
                return;
            }
            case 1:
            case 2:
                return Assignment(e, ctx);
            case 3:
                return SelfAssignment(e, ctx);
            case 4:
                return ElementAssignment(e, ctx);
            case 5: {
                T list = rng.Chance(50) ? NUMS : STRS;
                std::string name;
                // When no variable suits a statement, a print takes its place here and in the
                // methods below, so the number of statements does not depend on what is in scope.
                if (!ListVar(list, name)) return Print(e, ctx);
                return Line("push(" + name + ", " + Expr(list == NUMS ? NUM : STR, e, ctx) + ");");
            }
            case 6:
            case 7:
                return Print(e, ctx);
            case 8:
                return OrderProbe();
            case 9: {
                // VOID accepts any function, so a result that a function gives is sometimes thrown
                // away.
                std::string call = ScriptCall(VOID, e, ctx);
                if (call.empty() && opt.hostFunctions) call = HostCall(e, ctx);
                if (call.empty()) return Print(e, ctx);
                return Line(call + ";");
            }
            case 10:
                return CopyProbe();
            case 11:
                return EarlyExit(e, ctx);
            case 12:
            case 13:
                return If(depth);
            case 14:
                return For(depth);
            case 15:
                return While(depth);
            default:
                return LoopExit();
        }
    }

    // The short assignments, the list changers as statements, eprint.
    void LibraryStatement(int e, Ctx ctx) {
        static const char* const OPS[] = {"+=", "-=", "*=", "/=", "%="};
        std::string name;
        switch (rng.Below(6)) {
            case 0: {
                T type = AnyType();
                std::vector<const Var*> vars = VarsOf(type, true);
                if (vars.empty()) return Print(e, ctx);
                const std::string& v = rng.Pick(vars)->name;
                if (type == NUM)
                    return Line(v + " " + OPS[rng.Below(5)] + " " + Expr(NUM, e, ctx) + ";");
                if (type == STR) return Line(v + " += " + Expr(STR, e, ctx) + ";");
                if (type == NUMS) {
                    // A list on the right must have v's length (else error 4).
                    std::string right = rng.Chance(15) ? Expr(NUMS, e, ctx) : Expr(NUM, e, ctx);
                    return Line(v + " " + OPS[rng.Below(5)] + " " + right + ";");
                }
                // A str[] can take a single text or a whole list on the right; the other operators
                // do not apply to texts.
                return Line(v + " += " + Expr(rng.Chance(50) ? STR : STRS, e, ctx) + ";");
            }
            case 1: {
                std::vector<const Var*> vars = VarsOf(NUM, true);
                if (vars.empty()) return Print(e, ctx);
                return Line(rng.Pick(vars)->name + (rng.Chance(50) ? "++;" : "--;"));
            }
            case 2: {
                T list = rng.Chance(50) ? NUMS : STRS;
                if (!ListVar(list, name)) return Print(e, ctx);
                // The index is 0 or 1, so a short or empty list sometimes has no such element and
                // the statement fails on both sides.
                std::string element = name + "[" + std::to_string(rng.Below(2)) + "]";
                if (list == STRS) return Line(element + " += " + Expr(STR, e, ctx) + ";");
                if (rng.Chance(30)) return Line(element + (rng.Chance(50) ? "++;" : "--;"));
                return Line(element + " " + OPS[rng.Below(5)] + " " + Expr(NUM, e, ctx) + ";");
            }
            case 3: {
                T list = rng.Chance(50) ? NUMS : STRS;
                if (!ListVar(list, name)) return Print(e, ctx);
                return Line("insert(" + name + ", " + std::to_string(rng.Below(2)) + ", " +
                            Expr(list == NUMS ? NUM : STR, e, ctx) + ");");
            }
            case 4: {
                T list = rng.Chance(50) ? NUMS : STRS;
                if (!ListVar(list, name)) return Print(e, ctx);
                if (rng.Chance(50)) return Line("pop(" + name + ");");
                return Line("remove(" + name + ", 0);");
            }
            default: {
                // eprint's stream is compared in-process only.
                if (opt.scriptArguments) return Print(e, ctx);
                int count = 1 + rng.Below(3);
                std::string s = "eprint(";
                for (int i = 0; i < count; ++i) s += (i ? ", " : "") + Expr(AnyType(), e, ctx);
                return Line(s + ");");
            }
        }
    }

    void Assignment(int e, Ctx ctx) {
        T type = AnyType();
        std::vector<const Var*> vars = VarsOf(type, true);
        if (vars.empty()) return Print(e, ctx);
        Line(rng.Pick(vars)->name + " = " + Value(type, e, ctx) + ";");
    }

    // v = v OP e, where e may change v: the left operand is v before e runs.
    void SelfAssignment(int e, Ctx ctx) {
        T type = AnyType();
        std::vector<const Var*> vars = VarsOf(type, true);
        if (vars.empty()) return Print(e, ctx);
        const std::string& v = rng.Pick(vars)->name;
        T right = type == NUMS && rng.Chance(80) ? NUM : type;  // lists of one length are rare
        // A script call is preferred on the right because its body may write the global v. A left
        // operand read too late would then show up in the sum.
        std::string call = ScriptCall(right, e, ctx);
        if (call.empty() || rng.Chance(30)) call = Expr(right, e, ctx);
        if (type == NUM && opt.hostFunctions && rng.Chance(30))
            call = "hset(" + Expr(NUM, 1, ctx) + ")";
        Line(v + " = " + v + " + " + call + ";");
    }

    void ElementAssignment(int e, Ctx ctx) {
        T list = rng.Chance(50) ? NUMS : STRS;
        std::string name;
        if (!ListVar(list, name)) return Print(e, ctx);
        std::string index = rng.Chance(85) ? std::to_string(rng.Below(6)) : Expr(NUM, 1, ctx);
        Line(name + "[" + index + "] = " + Expr(list == NUMS ? NUM : STR, e, ctx) + ";");
    }

    void Print(int e, Ctx ctx) {
        int count = 1 + rng.Below(4);
        std::string s = "print(";
        for (int i = 0; i < count; ++i) s += (i ? ", " : "") + Expr(AnyType(), e, ctx);
        Line(s + ");");
    }

    // print(f(), f()), print(w, push(w, x)) and their kind: one operand
    // read before another changes what it read.
    void OrderProbe() {
        Ctx ctx;
        T type = AnyType();
        // The call is built before the form is chosen, although two of the forms do not use it. An
        // empty call, or no list that can be changed, leads to the plain print at the end.
        std::string call = ScriptCall(type, 1, ctx);
        std::string name;
        T list = rng.Chance(50) ? NUMS : STRS;
        switch (rng.Below(4)) {
            case 0:
                // The same text stands twice, so the function runs twice. If it changes a global
                // that it also reads, the two results differ and reveal the order of the calls.
                if (!call.empty()) return Line("print(" + call + ", \" \", " + call + ");");
                break;
            case 1:
                if (ListVar(list, name))
                    return Line("print(" + name + ", push(" + name + ", " +
                                Leaf(list == NUMS ? NUM : STR) + "), " + name + ");");
                break;
            case 2:
                if (ListVar(NUMS, name))
                    return Line("print(" + name + " + push(" + name + ", " + Leaf(NUM) + "));");
                break;
            default:
                if (!call.empty())
                    return Line("print(" + VarOf(type) + ", " + call + ", " + VarOf(type) + ");");
        }
        Print(2, ctx);
    }

    // A copy changed afterwards: the source must stay as it was.
    void CopyProbe() {
        T list = rng.Chance(50) ? NUMS : STRS;
        T item = list == NUMS ? NUM : STR;
        std::string source = rng.Chance(50) ? ScriptCall(list, 1, Ctx()) : "";
        // Without a call the source is a variable, or a literal when there is none.
        if (source.empty()) source = VarOf(list);
        std::string copy = Local("l");
        Line(std::string(TYPE_NAMES[list]) + " " + copy + " = " + source + ";");
        scope.push_back({copy, list, true});
        // The copy is changed in two ways, by writing an element and by growing. If it shared its
        // storage with the source, the final print would show the change in both. On an empty list
        // the element write tests that edge instead.
        Line(copy + "[0] = " + Leaf(item) + ";");
        Line("push(" + copy + ", " + Leaf(item) + ");");
        Line("print(" + source + ", " + copy + ");");
    }

    void EarlyExit(int e, Ctx ctx) {
        if (!rng.Chance(30)) return Print(e, ctx);
        // result is the type of the function being written, so the value fits its head; a void
        // function gets a plain return.
        std::string value = result == VOID ? "" : " " + Expr(static_cast<T>(result), e, ctx);
        // The return stands inside an if, so the statements after it can still be reached.
        Open("if (" + Expr(NUM, 1, ctx) + ")");
        Line("return" + value + ";");
        Close();
    }

    void LoopExit() {
        // break and continue make sense only inside a loop, so elsewhere a print is written.
        if (loopDepth == 0) return Print(1, Ctx());
        Open("if (" + Expr(NUM, 1, Ctx()) + ")");
        Line(rng.Chance(50) ? "break;" : "continue;");
        Close();
    }

    void If(int depth) {
        Open("if (" + Expr(NUM, 2, Ctx()) + ")");
        Statements(1 + rng.Below(3), depth - 1);
        while (rng.Chance(30)) {
            // Open raises the indentation again, so stepping back first puts "} else" level with
            // its if. Each branch replaces the Close of the one before, which is why the whole
            // chain needs a single Close at the end.
            --indent;
            Open("} else if (" + Expr(NUM, 2, Ctx()) + ")");
            Statements(1 + rng.Below(2), depth - 1);
        }
        if (rng.Chance(50)) {
            --indent;
            Open("} else");
            Statements(1 + rng.Below(2), depth - 1);
        }
        Close();
    }

    void LoopBody(int depth) {
        // The count is raised just while the body is written. ScriptCall reads it to keep heavy
        // functions out, and LoopExit to know that break is allowed.
        ++loopDepth;
        Statements(1 + rng.Below(4), depth - 1);
        --loopDepth;
    }

    void For(int depth) {
        // Marks the function being written, not the loop. Function copies the flag into its Fn
        // when the body is complete.
        heavy = true;
        std::string c = Local("c");
        // A bound from 0 to 4: with 0 the body never runs, which is a case worth comparing too.
        std::string bound = std::to_string(rng.Below(5));
        if (rng.Chance(25)) {
            // This form leaves the first and last part of the for head empty, so the counter is
            // declared before the loop and stepped at the top of the body. There a continue
            // further down cannot skip the step.
            Line("num " + c + " = 0;");
            // The counter can be read in the body, but false keeps assignments and ++ away from
            // it.
            scope.push_back({c, NUM, false});
            Open("for (; " + c + " < " + bound + "; )");
            Line(c + " = " + c + " + 1;");
        } else {
            scope.push_back({c, NUM, false});
            static const char* const STEPS[] = {"= C + 1", "++", " += 1"};
            std::string step = STEPS[rng.Below(3)];
            // The first step is only a pattern: the real name replaces C, giving for example "c0 =
            // c0 + 1". The other two are appended to the name as they stand.
            if (step[0] == '=') step = " = " + c + " + 1";
            Open("for (num " + c + " = 0; " + c + " < " + bound + "; " + c + step + ")");
        }
        LoopBody(depth);
        Close();
    }

    void While(int depth) {
        heavy = true;
        std::string c = Local("c");
        Line("num " + c + " = 0;");
        scope.push_back({c, NUM, false});
        Open("while (" + c + " < " + std::to_string(rng.Below(5)) + ")");
        // The step comes before the body, so a continue in it cannot skip the step and loop
        // forever.
        Line(c + " = " + c + " + 1;");
        LoopBody(depth);
        Close();
    }

    // Functions -------------------------------------------------------------

    std::string Head(const Fn& f, std::vector<std::string>& names) {
        std::string s =
            std::string(f.result == VOID ? "void" : TYPE_NAMES[f.result]) + " " + f.name + "(";
        for (size_t i = 0; i < f.params.size(); ++i) {
            // Now and then a parameter has a global's name and type: it shadows it.
            std::string name = "p" + std::to_string(i);
            // Only names that begin with g are taken, which leaves hg and hs visible to the
            // function. The loop does not stop at a hit, so the last global that passes wins.
            for (const Var& g : globals)
                if (g.type == f.params[i] && g.name[0] == 'g' && rng.Chance(10)) name = g.name;
            // If an earlier parameter already has the global's name, this one goes back to its p
            // name, which no other parameter can have.
            for (const std::string& n : names)
                if (n == name) name = "p" + std::to_string(i);
            names.push_back(name);
            s += (i ? ", " : "") + std::string(TYPE_NAMES[f.params[i]]) + " " + name;
        }
        return s + ")";
    }

    void BeginFunction(const Fn& f, std::vector<std::string>& names) {
        // Clears what belongs to one function. Names may repeat between functions, so the count
        // starts again. loopDepth needs no reset, because each LoopBody restores it.
        scope.clear();
        counter = 0;
        heavy = false;
        result = f.result;
        // Head also fills names, so it must run before the parameters are put into scope.
        Open(Head(f, names));
        // The first parameter of a function whose name starts with r is the recursion counter and
        // must not be assigned; all other parameters may be.
        for (size_t i = 0; i < f.params.size(); ++i)
            scope.push_back({names[i], f.params[i], i > 0 || f.name[0] != 'r'});
    }

    void Function() {
        // The number is that of the functions so far. If r0 was written, the first of these is
        // therefore f1.
        Fn f{"f" + std::to_string(fns.size()), rng.Chance(20) ? VOID : AnyType(), {}, false};
        int kind = rng.Below(6);
        // Kinds 0 to 2 are one-line functions that return a literal, a global or their parameter,
        // to test how results are handed over. The others, and all void functions, get a real body
        // and up to three parameters.
        if (kind >= 3 || f.result == VOID) {
            int params = rng.Below(4);
            for (int i = 0; i < params; ++i) f.params.push_back(AnyType());
        } else if (kind == 2) {
            f.params.push_back(static_cast<T>(f.result));
        }
        std::vector<std::string> names;
        BeginFunction(f, names);
        if (kind == 0 && f.result != VOID) {
            Line("return " + Literal(static_cast<T>(f.result)) + ";");  // a literal, each call anew
        } else if (kind == 1 && f.result != VOID) {
            // There are no parameters in this kind and scope is empty, so the variable is a
            // global, or a literal takes its place when no global has the type.
            Line("return " + VarOf(static_cast<T>(f.result)) + ";");  // a global, as it is now
        } else if (kind == 2 && f.result != VOID) {
            Line("return " + names[0] + ";");
        } else {
            Statements(2 + rng.Below(5), 2);
            if (f.result != VOID) Line("return " + Value(static_cast<T>(f.result), 2, Ctx()) + ";");
        }
        Close();
        // The flag is known only now that the body is written. It covers the function's own loops;
        // calling a heavy function does not set it.
        f.heavy = heavy;
        fns.push_back(f);
    }

    // r(n, x): recursion on a counter that nothing else writes.
    void Recursive() {
        // Program calls this before any Function, so fns is still empty: the name r0 is free, and
        // the body contains no script call but the one to itself.
        T type = AnyType();
        Fn f{"r0", type, {NUM, type}, true};
        std::vector<std::string> names;
        BeginFunction(f, names);
        // The test for the end comes first, so a depth of 0 returns at once and the call below is
        // reached only with a positive counter.
        Open("if (" + names[0] + " <= 0)");
        Line("return " + Expr(type, 1, Ctx()) + ";");
        Close();
        Statements(rng.Below(3), 1);
        // The counter falls by 1 on each call, so a first argument of 11 makes 12 calls, the last
        // of them with 0.
        std::string call = "r0(" + names[0] + " - 1, " + Expr(type, 1, Ctx()) + ")";
        // Both list types get a single value rather than a list, since two num[] of different
        // lengths could not be added.
        std::string value = type == STRS || type == STR ? Expr(STR, 1, Ctx()) : Expr(NUM, 1, Ctx());
        // With the call on the right, value is evaluated before the recursion and has to survive
        // it; with the call on the left, it is evaluated afterwards.
        Line("return " + (rng.Chance(50) ? call + " + " + value : value + " + " + call) + ";");
        Close();
        fns.push_back(f);
    }

    // Now and then main gives a number: an exit status (0 to 255), or
    // error 4 for any other number.
    void Main() {
        // Left out for programs that run through the command, where a nonzero exit status would be
        // taken for a failure.
        const bool status = !opt.scriptArguments && rng.Chance(15);
        Fn main{"main", status ? NUM : VOID, {}, false};
        std::vector<std::string> names;
        BeginFunction(main, names);
        Statements(6 + rng.Below(8), 2);
        if (status)
            Line("return " + std::string(rng.Chance(10) ? "256" : std::to_string(rng.Below(4))) +
                 ";");
        Close();
    }

    Rng rng;
    GeneratorOptions opt;
    std::string out;
    int indent = 0;
    bool plugin = false;
    bool rareEscape = false;
    // globals and fns grow over the whole program, while scope holds the locals and parameters
    // visible at the current point of one function.
    std::vector<Var> globals;
    std::vector<Var> scope;
    std::vector<Fn> fns;
    int counter = 0;
    int loopDepth = 0;
    bool heavy = false;
    int result = VOID;
};

}  // namespace

std::string Generate(uint64_t seed, const GeneratorOptions& options) {
    // Each call starts with a fresh Gen, so nothing carries over from one program to the next.
    return Gen(seed, options).Program();
}

}  // namespace qndiff
