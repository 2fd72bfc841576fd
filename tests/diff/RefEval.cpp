// RefEval.cpp: the reference's tree walker. Every value is a copy; operands
// and arguments are evaluated left to right, each fixed when it is
// evaluated; runtime faults throw an Error with the engine's code.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>

#include "RefTree.h"

namespace qnref {

namespace {

// Below this bound a double holds each whole number exactly, so FormatNumber can go through long
// long without losing a digit. From the bound on, it writes the shortest form instead.
constexpr double INTEGRAL_BOUND = 9007199254740992.0;  // 2^53
// Bounds the index of a store: StoreElement accepts positions up to 16777215. Reads are bounded by
// the list's own size instead.
constexpr double MAX_ELEMENTS = 16777216;

// Throws with load set to false; Interpreter::Load turns it to true for faults in initialisers.
// Code 4 stands for most faults of the language, 24 for text that num cannot read, and -1 for the
// reference giving up at one of its own limits.
[[noreturn]] void RunFail(int code, const std::string& message) {
    throw Error{code, false, message};
}

// How a statement ended. RunBlock stops at the first result other than Next and hands it up; Loop
// consumes Break and Continue, while Return passes through to CallFunction, which finds the value
// in Frame::result.
enum class Flow { Next, Break, Continue, Return };

// The state of one call. Arguments take the first slots and the other locals follow; the slot
// count is fixed before the body runs, so a reference from Ref stays valid while operands are
// evaluated.
struct Frame {
    std::vector<Value> slots;
    Value result;
};

// A value of another kind makes std::get throw std::bad_variant_access, which Load and Call do not
// catch: they catch Error alone. The walker therefore depends on the tree being well typed.
double Num(const Value& v) { return std::get<double>(v); }
// Refers into v, so v has to outlive the use.
const std::string& Str(const Value& v) { return std::get<std::string>(v); }

// A whole number at least 0 and below bound, as a position.
size_t Position(double value, double bound, const std::string& what) {
    // The negated tests also refuse nan, which fails every ordered comparison, before the cast
    // sees it. With bound 3, the values 0, 1 and 2 pass while 3, 1.5 and -1 fail; an empty list
    // gives bound 0 and refuses every index.
    if (!(value >= 0) || value != std::floor(value) || !(value < bound))
        RunFail(4, what + " " + FormatNumber(value));
    return static_cast<size_t>(value);
}

// Follows IEEE arithmetic, so a zero divisor is no fault: 1 / 0 is inf and 0 / 0 is nan. The
// remainder takes the sign of the left operand, so -7 % 3 is -1. An operator not listed counts as
// a power.
double Arith(char op, double a, double b) {
    switch (op) {
        case '+':
            return a + b;
        case '-':
            return a - b;
        case '*':
            return a * b;
        case '/':
            return a / b;
        case '%':
            return std::fmod(a, b);
        default:
            return std::pow(a, b);
    }
}

// The bool becomes 1.0 or 0.0, the language's truth values. If either side is nan, != gives 1 and
// the other operators give 0.
double Compare(const std::string& op, double a, double b) {
    if (op == "<") return a < b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    if (op == ">=") return a >= b;
    if (op == "==") return a == b;
    return a != b;
}

using Numbers = std::vector<double>;
using Strings = std::vector<std::string>;

// Works element by element on a copy, so neither operand changes. The number-first case needs its
// own branch because the order matters: 10 - [1, 2] is [9, 8], while [1, 2] - 10 is [-9, -8].
Value ListArith(char op, const Value& a, const Value& b) {
    if (std::holds_alternative<double>(a)) {
        Numbers out = std::get<Numbers>(b);
        for (double& x : out) x = Arith(op, Num(a), x);
        return out;
    }
    Numbers out = std::get<Numbers>(a);
    if (std::holds_alternative<double>(b)) {
        for (double& x : out) x = Arith(op, x, Num(b));
        return out;
    }
    const Numbers& right = std::get<Numbers>(b);
    // Has to come before the loop, which indexes right by the length of out without a check of its
    // own.
    if (right.size() != out.size()) RunFail(4, "lists of different lengths");
    for (size_t i = 0; i < out.size(); ++i) out[i] = Arith(op, out[i], right[i]);
    return out;
}

// The kinds of the operands decide the shape: a number before a string is formatted and joined to
// it, a string before a list becomes its first element, a string after a list its last, and two
// lists are chained.
Value Concatenate(const Value& a, const Value& b) {
    if (std::holds_alternative<double>(a)) return FormatNumber(Num(a)) + Str(b);
    if (std::holds_alternative<std::string>(a)) {
        if (std::holds_alternative<std::string>(b)) return Str(a) + Str(b);
        Strings out{Str(a)};
        const Strings& tail = std::get<Strings>(b);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }
    Strings out = std::get<Strings>(a);
    if (std::holds_alternative<std::string>(b)) {
        out.push_back(Str(b));
    } else {
        const Strings& tail = std::get<Strings>(b);
        out.insert(out.end(), tail.begin(), tail.end());
    }
    return out;
}

Value ApplyBinary(const std::string& op, const Value& a, const Value& b) {
    bool numbers = std::holds_alternative<double>(a) && std::holds_alternative<double>(b);
    // The operators of two characters are comparisons, as are < and >. Once they are gone, each
    // operator left is a single character and op[0] is enough for the rest.
    if (op.size() == 2 || op == "<" || op == ">") return Compare(op, Num(a), Num(b));
    if (numbers) return Arith(op[0], Num(a), Num(b));
    // One string or string list on either side is enough to make this a concatenation, whatever
    // the operator; ListArith is left with number lists and numbers.
    bool textual = std::holds_alternative<std::string>(a) ||
                   std::holds_alternative<std::string>(b) || std::holds_alternative<Strings>(a) ||
                   std::holds_alternative<Strings>(b);
    if (textual) return Concatenate(a, b);
    return ListArith(op[0], a, b);
}

// Checks the whole text before ReadNumber calls strtod, which would also take leading blanks,
// hexadecimal or just a valid prefix. "5." and "-2e+3" pass; ".5", "1e" and "7x" do not.
bool ValidNumberText(const std::string& s) {
    size_t i = 0, n = s.size();
    // Moves the shared position i past a run of digits and tells whether there was at least one.
    auto digits = [&] {
        size_t start = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        return i > start;
    };
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
    if (i < n && s[i] == '.') {
        ++i;
        // The result is ignored on purpose of the grammar: digits after the point are optional.
        digits();
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

// Maps the ASCII letters alone and leaves other bytes as they are, so the result does not depend
// on the locale.
std::string CaseMapped(std::string s, bool up) {
    for (char& c : s) {
        if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!up && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

Strings Split(const std::string& s, const std::string& sep) {
    Strings out;
    // An empty separator cuts the text into single bytes, and an empty text then gives an empty
    // list. It must not reach the loop below, where find would match at the same position forever.
    if (sep.empty()) {
        for (char c : s) out.push_back(std::string(1, c));
        return out;
    }
    size_t start = 0;
    // Neighbouring separators give empty pieces: "a,,b" at "," becomes "a", "" and "b". The text
    // after the last separator is added behind the loop, so an empty text yields one empty piece.
    for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + sep.size())
        out.push_back(s.substr(start, at - start));
    out.push_back(s.substr(start));
    return out;
}

std::string Join(const Strings& list, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) out += (i ? sep : "") + list[i];
    return out;
}

// std::string::compare promises only the sign of its result, so cmp passes it through here to get
// exactly -1, 0 or 1.
double Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// A count or a position of the library: a whole number from 0 to 1e15.
size_t Count(double value, const std::string& what) {
    // Unlike Position, the upper bound is included and does not depend on a list's length; nan is
    // refused by the first test.
    if (!(value >= 0) || value != std::floor(value) || value > 1e15)
        RunFail(4, what + " " + FormatNumber(value));
    return static_cast<size_t>(value);
}

// Halves away from zero; x - floor(x) is exact for every double.
double RoundHalfAway(double x) {
    if (std::isnan(x) || std::isinf(x)) return x;
    // Mirrors the positive case, so -2.5 gives -3. A small negative such as -0.3 gives -0, which
    // FormatNumber shows as "-0".
    if (x < 0) return -RoundHalfAway(-x);
    double down = std::floor(x);
    // Compares the fraction rather than taking floor(x + 0.5): for 0.49999999999999994 that sum
    // rounds up to 1 and would give 1 instead of 0.
    return x - down >= 0.5 ? down + 1 : down;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Numbers ascending, nan after them all, equal ones in their order.
void SortNumbers(Numbers& v) {
    // A plain a < b would treat nan as equal to every number, which is not the strict weak
    // ordering that stable_sort requires. Here nan values are equal to each other and greater than
    // any number.
    std::stable_sort(v.begin(), v.end(), [](double a, double b) {
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    });
}

}  // namespace

// Runs one load's program against the interpreter's globals.
class Walker {
public:
    // Binds the parsed program by reference, so the interpreter must hold one already. Load and
    // Call each make a new walker, so steps and depth start at zero while globals carry over.
    // Output goes straight into the outcome's strings, so text written before a fault is kept.
    Walker(Interpreter& interpreter, std::string& output, std::string& errorOutput)
        : in(interpreter), program(*interpreter.program), out(output), errors(errorOutput) {}

    // Fills every local with its type's default, then puts the arguments over the first slots, so
    // there must be no more arguments than locals. The result starts as a default too, which is
    // what a body that ends without a return value gives. Depth is counted in ScriptCall, so the
    // entry call itself is not included.
    Value CallFunction(int index, std::vector<Value> args) {
        const Function& f = program.functions[index];
        Frame frame;
        for (Type t : f.locals) frame.slots.push_back(DefaultValue(t));
        for (size_t i = 0; i < args.size(); ++i) frame.slots[i] = std::move(args[i]);
        frame.result = DefaultValue(f.result);
        RunBlock(f.body, frame);
        // main's number is the exit status of the qn command.
        if (f.name == "main" && f.result == Type::Num) {
            // Applies to each call of main, also one made by the script. The condition is written
            // as a negation so that nan fails with -1, 256 and 1.5.
            double status = Num(frame.result);
            if (!(status >= 0 && status <= 255 && status == std::floor(status)))
                RunFail(4, "main returns " + FormatNumber(status));
        }
        // A member of a local is not moved implicitly on return; without std::move a large result
        // would be copied.
        return std::move(frame.result);
    }

    // Returns a value of its own for each expression, so a later side effect cannot change an
    // operand that was already evaluated: in x + f(), the old x is used even if f assigns x.
    Value Eval(const Expr& e, Frame& f) {
        switch (e.kind) {
            case Expr::Number:
                return e.number;
            case Expr::Text:
                return e.text;
            case Expr::List:
                return ListValue(e, f);
            case Expr::Var:
                return Ref(e.slot, f);
            case Expr::Index:
                return Element(e, f);
            case Expr::Call:
                return Guard(CallExpr(e, f));
            case Expr::Unary:
                return Unary(e, f);
            case Expr::Binary: {
                // Two statements fix the order. Written as two arguments of ApplyBinary, the calls
                // could run in either order.
                Value a = Eval(*e.kids[0], f);
                Value b = Eval(*e.kids[1], f);
                return Guard(ApplyBinary(e.text, a, b));
            }
            case Expr::And:
                // The C++ operator skips the right side when the left decides, so its side effects
                // do not happen. The result is 1 or 0, not an operand: 5 && 7 is 1.
                return Truth(*e.kids[0], f) && Truth(*e.kids[1], f) ? 1.0 : 0.0;
            case Expr::Or:
                return Truth(*e.kids[0], f) || Truth(*e.kids[1], f) ? 1.0 : 0.0;
        }
        return 0.0;
    }

private:
    // Gives the variable itself, not a copy; Push, Change and the assignments write through it.
    Value& Ref(const Slot& slot, Frame& f) {
        return slot.global ? in.globals[slot.index] : f.slots[slot.index];
    }

    // Any number other than zero is true, nan included; -0 is false.
    bool Truth(const Expr& e, Frame& f) { return Num(Eval(e, f)) != 0; }

    // Stops a run whose values grow past the size limit (a string's bytes,
    // a list's elements and the bytes of its strings).
    Value Guard(Value v) const {
        // A number keeps size 0 and passes. Each string in a list costs one more than its bytes,
        // so ["ab", ""] counts 4 and a long list of empty strings is still bounded. A size equal
        // to the limit is allowed.
        size_t size = 0;
        if (auto* t = std::get_if<std::string>(&v)) size = t->size();
        if (auto* n = std::get_if<Numbers>(&v)) size = n->size();
        if (auto* l = std::get_if<Strings>(&v))
            for (const std::string& t : *l) size += 1 + t.size();
        if (size > in.options.sizeLimit) RunFail(-1, "the reference's size limit");
        return v;
    }

    // Called for each script call and each loop round, which is what ends an endless loop or a run
    // with too many calls. Exactly stepLimit steps pass; the next one fails.
    void Step() {
        if (++steps > in.options.stepLimit) RunFail(-1, "the reference's step limit");
    }

    Value ListValue(const Expr& e, Frame& f) {
        // The kind comes from the type on the node, since an empty literal has no element to tell
        // it.
        if (e.type == Type::NumList) {
            Numbers list;
            for (const ExprPtr& k : e.kids) list.push_back(Num(Eval(*k, f)));
            return list;
        }
        Strings list;
        for (const ExprPtr& k : e.kids) list.push_back(Str(Eval(*k, f)));
        return list;
    }

    Value Element(const Expr& e, Frame& f) {
        // Copies the list before the index runs, so the index may change the variable. With v =
        // [1, 2], v[pop(v) - 1] reads position 1 of the copy and gives 2, though v has one element
        // left.
        Value list = Eval(*e.kids[0], f);
        double at = Num(Eval(*e.kids[1], f));
        if (auto* n = std::get_if<Numbers>(&list))
            return (*n)[Position(at, double(n->size()), "index")];
        const Strings& s = std::get<Strings>(list);
        return s[Position(at, double(s.size()), "index")];
    }

    Value Unary(const Expr& e, Frame& f) {
        Value v = Eval(*e.kids[0], f);
        // A list of numbers is negated element by element without a look at the operator. For a
        // number, an operator other than - and ! returns it unchanged.
        if (auto* list = std::get_if<Numbers>(&v)) {
            for (double& x : *list) x = -x;
            return v;
        }
        if (e.text == "-") return -Num(v);
        if (e.text == "!") return Num(v) == 0 ? 1.0 : 0.0;
        return v;
    }

    std::vector<Value> Arguments(const Expr& e, Frame& f) {
        std::vector<Value> args;
        for (const ExprPtr& k : e.kids) args.push_back(Eval(*k, f));
        return args;
    }

    // The calls that change a list get the unevaluated expression, because they need the slot of
    // the variable in the first argument; Arguments would hand them a copy and the change would be
    // lost.
    Value CallExpr(const Expr& e, Frame& f) {
        switch (e.callKind) {
            case CallKind::Script:
                return ScriptCall(e, f);
            case CallKind::Host:
                return HostCall(e, f);
            case CallKind::Plugin:
                return PluginCall(e, Arguments(e, f));
            case CallKind::Builtin:
                break;
        }
        if (e.text == "push") return Push(e, f);
        if (e.text == "print" || e.text == "eprint") return Print(e, f);
        if (e.text == "insert" || e.text == "remove" || e.text == "pop") return Change(e, f);
        return BuiltinCall(e.text, Arguments(e, f));
    }

    Value ScriptCall(const Expr& e, Frame& f) {
        // Arguments run before the step and depth checks, so their output and faults come ahead of
        // "call depth exceeded".
        std::vector<Value> args = Arguments(e, f);
        Step();
        // With a limit of 60, sixty nested script calls below the entry function pass and the next
        // fails. A throw skips the decrement below, but it also ends this walker's run.
        if (depth >= in.options.maxCallDepth) RunFail(4, "call depth exceeded");
        ++depth;
        Value result = CallFunction(e.callee, std::move(args));
        --depth;
        return result;
    }

    Value HostCall(const Expr& e, Frame& f) {
        std::vector<Value> args = Arguments(e, f);
        const HostFunction& h = in.options.hosts[e.callee];
        // The host function starts from a default of its declared type, which stands if it sets
        // nothing. Returning false becomes a fault of code 4 with the text it left in failure.
        Value result = DefaultValue(h.result);
        std::string failure;
        if (!h.call(in, args, result, failure)) RunFail(4, failure);
        return Guard(std::move(result));
    }

    // Results outside a function's domain are values, not faults: sqrt(-1) is nan. A name not
    // tested here is taken as the logarithm.
    static Value PluginCall(const Expr& e, const std::vector<Value>& a) {
        double x = Num(a[0]);
        if (e.text == "pow") return std::pow(x, Num(a[1]));
        if (e.text == "sin") return std::sin(x);
        if (e.text == "cos") return std::cos(x);
        if (e.text == "tan") return std::tan(x);
        if (e.text == "sqrt") return std::sqrt(x);
        if (e.text == "exp") return std::exp(x);
        return std::log(x);
    }

    Value Push(const Expr& e, Frame& f) {
        // The item is evaluated before the list is looked up. With v = [1, 2], push(v, pop(v))
        // takes 2 off, appends it to [1] and returns the new length 2.
        Value item = Eval(*e.kids[1], f);
        Value& list = Ref(e.kids[0]->slot, f);
        // Called for its throw alone; the returned copy is dropped. It measures the list before
        // the new item is added, so the list can pass the limit by one item, and the next push
        // then stops the run.
        Guard(list);
        if (auto* n = std::get_if<Numbers>(&list)) {
            n->push_back(Num(item));
            return double(n->size());
        }
        Strings& s = std::get<Strings>(list);
        s.push_back(Str(item));
        return double(s.size());
    }

    Value Print(const Expr& e, Frame& f) {
        // The line is collected first, so a fault in a later argument prints none of it, and text
        // printed by a function called in an argument appears ahead of it.
        std::string line;
        for (const ExprPtr& k : e.kids) line += FormatValue(Eval(*k, f));
        std::string& to = e.text == "eprint" ? errors : out;
        // print hands the host zero-ended texts: a NUL byte is dropped.
        if (&to == &out) line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
        to += line + "\n";
        // Each stream is measured on its own, after the line has been added.
        if (to.size() > 8 * in.options.sizeLimit) RunFail(-1, "the reference's output limit");
        return 0.0;
    }

    // insert(v, i, x), remove(v, i) and pop(v): the arguments first, then
    // the list variable as it is then.
    Value Change(const Expr& e, Frame& f) {
        double at = e.kids.size() > 1 ? Num(Eval(*e.kids[1], f)) : 0;
        Value item = e.kids.size() > 2 ? Eval(*e.kids[2], f) : Value();
        Value& list = Ref(e.kids[0]->slot, f);
        Guard(list);
        // One body serves both list kinds; Item is double or std::string, and std::get<Item> picks
        // the matching alternative of the inserted value.
        auto change = [&](auto& v) -> Value {
            using Item = typename std::decay_t<decltype(v)>::value_type;
            if (e.text == "insert") {
                // The bound is one more than the size because inserting at the end is allowed: a
                // list of 3 takes positions 0 to 3, while remove takes 0 to 2.
                size_t i = Position(at, double(v.size() + 1), "insert at");
                v.insert(v.begin() + static_cast<long>(i), std::get<Item>(item));
                return double(v.size());
            }
            // Must precede the next line, where size() - 1 on an empty list would wrap around to a
            // huge position.
            if (e.text == "pop" && v.empty()) RunFail(4, "pop of an empty list");
            size_t i = e.text == "pop" ? v.size() - 1 : Position(at, double(v.size()), "remove at");
            // Copied out before erase, which overwrites or destroys the element.
            Item taken = v[i];
            v.erase(v.begin() + static_cast<long>(i));
            return taken;
        };
        if (auto* n = std::get_if<Numbers>(&list)) return change(*n);
        return change(std::get<Strings>(list));
    }

    // Works through the names in turn and asks Library in between; a name that matches nothing is
    // taken as eof, so a new builtin has to be tested before the last line.
    Value BuiltinCall(const std::string& name, const std::vector<Value>& a) {
        if (name == "len") {
            if (auto* s = std::get_if<std::string>(&a[0])) return double(s->size());
            if (auto* n = std::get_if<Numbers>(&a[0])) return double(n->size());
            return double(std::get<Strings>(a[0]).size());
        }
        if (name == "eq") return Str(a[0]) == Str(a[1]) ? 1.0 : 0.0;
        if (name == "cmp") return Sign(Str(a[0]).compare(Str(a[1])));
        if (name == "substr") return Substr(Str(a[0]), Num(a[1]), Num(a[2]));
        if (name == "find") {
            size_t from = a.size() == 3 ? Count(Num(a[2]), "find from") : 0;
            // A start equal to the length is still searched, so looking for "" from 3 in "abc"
            // gives 3; a start beyond it gives -1.
            size_t at =
                from > Str(a[0]).size() ? std::string::npos : Str(a[0]).find(Str(a[1]), from);
            return at == std::string::npos ? -1.0 : double(at);
        }
        if (name == "upper" || name == "lower") return CaseMapped(Str(a[0]), name == "upper");
        if (name == "split") return Split(Str(a[0]), Str(a[1]));
        if (name == "join") return Join(std::get<Strings>(a[0]), Str(a[1]));
        if (name == "abs") return std::fabs(Num(a[0]));
        if (name == "floor") return std::floor(Num(a[0]));
        if (name == "min" || name == "max") return MinMax(name == "min", a);
        if (auto v = Library(name, a)) return *v;
        if (name == "str") return FormatNumber(Num(a[0]));
        if (name == "num") return ReadNumber(Str(a[0]));
        if (name == "argc") return double(in.options.arguments.size());
        if (name == "argv") {
            const auto& words = in.options.arguments;
            return words[Position(Num(a[0]), double(words.size()), "argv")];
        }
        if (name == "readline") return ReadLine();
        // The flag is set by ReadLine, not by looking ahead. After "a\n" has been read once, eof
        // is still 0; the next readline returns an empty text and sets it.
        return !in.options.allowInput || in.inputEnded ? 1.0 : 0.0;  // eof
    }

    static Value MinMax(bool least, const std::vector<Value>& a) {
        // A single argument is a list whose elements are compared; several arguments are the
        // numbers themselves.
        Numbers all;
        if (a.size() == 1) {
            all = std::get<Numbers>(a[0]);
            if (all.empty()) RunFail(4, "min or max of an empty list");
        } else {
            for (const Value& v : a) all.push_back(Num(v));
        }
        // A nan gives way to any number; of two zeros -0 is the lesser.
        double best = all[0];
        for (double x : all) {
            // For min(nan, 3, nan), 3 replaces the first nan, and the second loses because both
            // comparisons with nan are false. For min(0, -0), the values are equal and the sign
            // bit lets -0 win.
            const bool better = least ? x < best || (x == best && std::signbit(x))
                                      : x > best || (x == best && !std::signbit(x));
            if (std::isnan(best) || better) best = x;
        }
        return best;
    }

    // A text of n bytes the reference can hold, or the reference's limit.
    void Room(double bytes) const {
        // The order matters: a length over 2^40 also exceeds a smaller sizeLimit, but it must be
        // reported as the language's fault, not as the reference's limit. Taking a double lets
        // callers pass a product that size_t could not hold.
        if (bytes > double(1ull << 40)) RunFail(4, "too long");
        if (bytes > double(in.options.sizeLimit)) RunFail(-1, "the reference's size limit");
    }

    // An empty optional means that the name is not handled here, and BuiltinCall goes on with its
    // own tests.
    std::optional<Value> Library(const std::string& name, const std::vector<Value>& a) {
        if (name == "round") return RoundHalfAway(Num(a[0]));
        if (name == "trunc") return std::trunc(Num(a[0]));
        if (name == "ceil") return std::ceil(Num(a[0]));
        if (name == "idiv") {
            // Also catches -0, which equals 0. The quotient is rounded down, not towards zero:
            // idiv(-7, 2) is -4.
            if (Num(a[1]) == 0) RunFail(4, "idiv by 0");
            return std::floor(Num(a[0]) / Num(a[1]));
        }
        if (name == "format") {
            double x = Num(a[0]), digits = Num(a[1]);
            if (!(digits >= 0 && digits <= 17 && digits == std::floor(digits)))
                RunFail(4, "format digits");
            // printf's spelling of these values varies between platforms, so FormatNumber supplies
            // it.
            if (std::isnan(x) || std::isinf(x)) return FormatNumber(x);
            // Enough for the longest case: a sign, 309 digits before the point, the point, 17
            // decimals and the ending zero make 329 characters.
            std::vector<char> text(400);
            std::snprintf(text.data(), text.size(), "%.*f", static_cast<int>(digits), x);
            return std::string(text.data());
        }
        if (name == "lpad" || name == "rpad") {
            double width = Num(a[1]);
            size_t w = Count(width, "width");
            if (width > double(1ull << 40)) RunFail(4, "width");
            std::string s = Str(a[0]);
            // A text already wide enough comes back unchanged, and it does so before Room can
            // object to the width.
            if (s.size() >= w) return s;
            Room(width);
            std::string fill(w - s.size(), ' ');
            return name == "lpad" ? fill + s : s + fill;
        }
        if (name == "ord") {
            const std::string& s = Str(a[0]);
            // The cast keeps bytes from 128 to 255 positive where char is signed.
            return double(
                static_cast<unsigned char>(s[Position(Num(a[1]), double(s.size()), "ord")]));
        }
        if (name == "chr")
            return std::string(1, static_cast<char>(Position(Num(a[0]), 256, "chr")));
        if (name == "trim") {
            std::string s = Str(a[0]);
            while (!s.empty() && Blank(s.back())) s.pop_back();
            size_t first = 0;
            while (first < s.size() && Blank(s[first])) ++first;
            return s.substr(first);
        }
        if (name == "replace") {
            const std::string &s = Str(a[0]), &from = Str(a[1]), &to = Str(a[2]);
            // An empty pattern would match at each position without moving i, so the loop below
            // would not end.
            if (from.empty()) RunFail(4, "replace of nothing");
            std::string result;
            for (size_t i = 0; i < s.size();) {
                // Matches are sought in s and not in the result, so replaced text is not searched
                // again: "aaa" with "aa" to "a" matches once at 0, copies the last "a" and gives
                // "aa". Near the end compare sees a shorter piece, which is unequal.
                if (s.compare(i, from.size(), from) == 0) {
                    result += to;
                    i += from.size();
                } else {
                    result += s[i++];
                }
                Room(double(result.size()));
            }
            return result;
        }
        if (name == "startswith" || name == "endswith") {
            const std::string &s = Str(a[0]), &p = Str(a[1]);
            // Keeps s.size() - p.size() below from wrapping around.
            if (p.size() > s.size()) return 0.0;
            return s.compare(name == "startswith" ? 0 : s.size() - p.size(), p.size(), p) == 0
                       ? 1.0
                       : 0.0;
        }
        if (name == "repeat") {
            const std::string& s = Str(a[0]);
            size_t n = Count(Num(a[1]), "repeat");
            // Returns early because Room would measure 0 bytes and let the loop run up to 1e15
            // empty rounds.
            if (s.empty()) return std::string();
            Room(double(s.size()) * double(n));
            std::string result;
            for (size_t i = 0; i < n; ++i) result += s;
            return result;
        }
        if (name == "sort") {
            if (auto* n = std::get_if<Numbers>(&a[0])) {
                Numbers v = *n;
                SortNumbers(v);
                return v;
            }
            Strings v = std::get<Strings>(a[0]);
            // Strings are ordered by their bytes as unsigned values, so "B" comes before "a".
            std::stable_sort(v.begin(), v.end());
            return v;
        }
        if (name == "reverse") {
            Value v = a[0];
            // std::visit compiles the lambda for each alternative, double among them, which has no
            // begin; if constexpr drops the call there. A string is reversed byte by byte.
            std::visit(
                [](auto& x) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(x)>, double>)
                        std::reverse(x.begin(), x.end());
                },
                v);
            return v;
        }
        if (name == "slice") {
            size_t start = Count(Num(a[1]), "slice position"),
                   count = Count(Num(a[2]), "slice count");
            auto cut = [&](const auto& v) -> Value {
                using List = std::decay_t<decltype(v)>;
                if (start >= v.size()) return List();
                // Limits count to what is left instead of adding it to start first. For [1, 2, 3]
                // with start 1 and count 5, min(5, 2) gives end 3 and the result [2, 3].
                size_t end = start + std::min(count, v.size() - start);
                return List(v.begin() + static_cast<long>(start),
                            v.begin() + static_cast<long>(end));
            };
            if (auto* n = std::get_if<Numbers>(&a[0])) return cut(*n);
            return cut(std::get<Strings>(a[0]));
        }
        if (name == "indexof") {
            if (auto* n = std::get_if<Numbers>(&a[0])) {
                // Uses ==, so nan is not found even if the list holds one, and -0 finds 0.
                for (size_t i = 0; i < n->size(); ++i)
                    if ((*n)[i] == Num(a[1])) return double(i);
                return -1.0;
            }
            const Strings& t = std::get<Strings>(a[0]);
            for (size_t i = 0; i < t.size(); ++i)
                if (t[i] == Str(a[1])) return double(i);
            return -1.0;
        }
        return std::nullopt;
    }

    static Value Substr(const std::string& s, double start, double count) {
        size_t from = Position(start, INFINITY, "position");
        double n = Position(count, INFINITY, "count");
        // Reaching past the end is no fault here, unlike indexing: a start at or beyond the length
        // gives an empty text, and the count is cut to what remains, so substr("abc", 1, 9) is
        // "bc".
        if (from >= s.size()) return std::string();
        return s.substr(from, static_cast<size_t>(std::fmin(n, double(s.size() - from))));
    }

    static Value ReadNumber(const std::string& s) {
        // These are the spellings FormatNumber writes, so num reads them back; ValidNumberText
        // would refuse them.
        if (s == "inf" || s == "+inf") return HUGE_VAL;
        if (s == "-inf") return -HUGE_VAL;
        if (s == "nan") return std::nan("");
        if (!ValidNumberText(s)) RunFail(24, "num(\"" + s + "\"): not a number");
        return std::strtod(s.c_str(), nullptr);
    }

    // The read position lives in the interpreter, so a later Call goes on where the last one
    // stopped.
    Value ReadLine() {
        const std::string& text = in.options.input;
        if (!in.options.allowInput || in.inputAt >= text.size()) {
            in.inputEnded = true;
            return std::string();
        }
        size_t end = text.find('\n', in.inputAt);
        // A last line without a newline is still returned, but it sets the flag for eof at once.
        if (end == std::string::npos) {
            in.inputEnded = true;
            end = text.size();
        }
        std::string line = text.substr(in.inputAt, end - in.inputAt);
        // Steps over the newline. After a last line without one this is size() + 1, which the >=
        // test above covers.
        in.inputAt = end + 1;
        return line;
    }

    Flow RunBlock(const Block& block, Frame& f) {
        for (const StmtPtr& s : block) {
            Flow flow = Exec(*s, f);
            if (flow != Flow::Next) return flow;
        }
        return Flow::Next;
    }

    Flow Exec(const Stmt& s, Frame& f) {
        switch (s.kind) {
            case Stmt::Decl:
                // A declaration without a value resets its slot each time it runs, so a local
                // declared in a loop body starts from its default in every round.
                Ref(s.slot, f) = s.value ? Eval(*s.value, f) : DefaultValue(s.type);
                return Flow::Next;
            case Stmt::Assign: {
                // The value is complete before the variable is touched, so a fault in the
                // expression leaves the old value in place.
                Value v = Eval(*s.value, f);
                Ref(s.slot, f) = std::move(v);
                return Flow::Next;
            }
            case Stmt::IndexAssign:
                return StoreElement(s, f);
            case Stmt::Eval:
                Eval(*s.value, f);
                return Flow::Next;
            case Stmt::If:
                return RunBlock(Truth(*s.cond, f) ? s.body : s.orElse, f);
            case Stmt::While:
            case Stmt::For:
                return Loop(s, f);
            case Stmt::Break:
                return Flow::Break;
            case Stmt::Continue:
                return Flow::Continue;
            case Stmt::Return:
                // A return without a value leaves the default that CallFunction put there.
                if (s.value) f.result = Eval(*s.value, f);
                return Flow::Return;
        }
        return Flow::Next;
    }

    Flow StoreElement(const Stmt& s, Frame& f) {
        // Index, then value, then the check of the index: the value's side effects happen even if
        // the index turns out to be bad, and a fault in the value is reported first.
        double at = Num(Eval(*s.index, f));
        Value v = Eval(*s.value, f);
        size_t i = Position(at, MAX_ELEMENTS, "index");
        Value& list = Ref(s.slot, f);
        if (double(i) > double(in.options.sizeLimit)) RunFail(-1, "the reference's size limit");
        if (auto* n = std::get_if<Numbers>(&list)) {
            // Storing past the end grows the list and fills the gap with 0, or with empty strings
            // below: v = [1] after v[3] = 5 is [1, 0, 0, 5].
            if (i >= n->size()) n->resize(i + 1, 0.0);
            (*n)[i] = Num(v);
        } else {
            Strings& t = std::get<Strings>(list);
            if (i >= t.size()) t.resize(i + 1);
            t[i] = Str(v);
        }
        return Flow::Next;
    }

    Flow Loop(const Stmt& s, Frame& f) {
        RunBlock(s.init, f);
        // Without a condition the loop runs until a break, a return, a fault or the step limit.
        while (!s.cond || Truth(*s.cond, f)) {
            Step();
            Flow flow = RunBlock(s.body, f);
            if (flow == Flow::Break) break;
            if (flow == Flow::Return) return flow;
            // Reached after Continue as well as Next, so continue in a for loop still runs its
            // step.
            RunBlock(s.step, f);
        }
        return Flow::Next;
    }

    Interpreter& in;
    const Program& program;
    std::string& out;
    std::string& errors;
    int depth = 0;
    long long steps = 0;
};

std::string FormatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Tested before the whole-number branch, where the cast to long long would drop the sign.
    if (value == 0 && std::signbit(value)) return "-0";
    if (value == std::floor(value) && std::fabs(value) < INTEGRAL_BOUND)
        return std::to_string(static_cast<long long>(value));
    char text[64];
    // to_chars without a precision writes the shortest text that reads back as the same double,
    // independent of the locale: 0.1 stays "0.1". It adds no ending zero, hence the end pointer.
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Strings inside a list are written without quotes, so a list of "a" and "b" prints like a list
// holding just "a, b".
std::string FormatValue(const Value& value) {
    if (auto* n = std::get_if<double>(&value)) return FormatNumber(*n);
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    std::string out = "[";
    if (auto* n = std::get_if<Numbers>(&value)) {
        for (size_t i = 0; i < n->size(); ++i) out += (i ? ", " : "") + FormatNumber((*n)[i]);
    } else {
        const Strings& s = std::get<Strings>(value);
        for (size_t i = 0; i < s.size(); ++i) out += (i ? ", " : "") + s[i];
    }
    return out + "]";
}

Interpreter::Interpreter(Options o) : options(std::move(o)) {}
Interpreter::~Interpreter() = default;

Outcome Interpreter::Load(const std::string& text, const std::string& file) {
    Outcome outcome;
    // Cleared first, so that after a failed load Call, GetGlobal and SetGlobal refuse to work on a
    // half-prepared state.
    loaded = false;
    try {
        program = Parse(text, file, options.hosts, options.scriptArguments);
        globals.clear();
        // All globals get their defaults before the first initialiser runs, so a function called
        // from one sees later globals as defaults rather than missing slots.
        for (const Global& g : program->globals) globals.push_back(DefaultValue(g.type));
        Walker walker(*this, outcome.output, outcome.errors);
        // Initialisers run outside any function, so this frame has no slots and they can refer to
        // globals alone; functions they call make their own frames.
        Frame none;
        for (size_t i = 0; i < program->globals.size(); ++i)
            if (program->globals[i].init) globals[i] = walker.Eval(*program->globals[i].init, none);
        loaded = true;
    } catch (const Error& e) {
        outcome.ok = false;
        outcome.error = e;
        // An initialiser's runtime fault counts as a load error too.
        outcome.error.load = true;
    }
    return outcome;
}

Outcome Interpreter::Run(const std::string& entry) {
    Value ignored;
    return Call(entry, {}, ignored);
}

Outcome Interpreter::Call(const std::string& name, const std::vector<Value>& args, Value& result) {
    Outcome outcome;
    // loaded is tested first because program may hold nothing before a successful load. Code -2
    // marks a call that did not start.
    if (!loaded || !program->functionIndex.count(name)) {
        outcome.ok = false;
        outcome.error = {-2, false, "no function " + name};
        return outcome;
    }
    try {
        Walker walker(*this, outcome.output, outcome.errors);
        // Count and types of args are not checked here; the caller must match the function's
        // parameters. On a fault result keeps its old value, while changes already made to globals
        // remain.
        result = walker.CallFunction(program->functionIndex.at(name), args);
    } catch (const Error& e) {
        outcome.ok = false;
        outcome.error = e;
    }
    return outcome;
}

std::vector<std::string> Interpreter::ZeroArgumentFunctions() const {
    std::vector<std::string> names;
    if (!loaded) return names;
    for (const Function& f : program->functions)
        if (f.params.empty()) names.push_back(f.name);
    return names;
}

bool Interpreter::GetGlobal(const std::string& name, Value& value) const {
    if (!loaded) return false;
    for (size_t i = 0; i < program->globals.size(); ++i) {
        if (program->globals[i].name != name) continue;
        value = globals[i];
        return true;
    }
    return false;
}

bool Interpreter::SetGlobal(const std::string& name, const Value& value) {
    if (!loaded) return false;
    for (size_t i = 0; i < program->globals.size(); ++i) {
        // A value of another kind is refused with false, so a global keeps the type that Num, Str
        // and the list code expect of it.
        if (program->globals[i].name != name || globals[i].index() != value.index()) continue;
        globals[i] = value;
        return true;
    }
    return false;
}

}  // namespace qnref
