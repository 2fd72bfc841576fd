// The listing of a compiled program (QN_StdDumpCode): the global
// initialisers, then every function by index, one instruction a line with
// its operands decoded by kind. Operands read as the machine reads them:
// n3 a number register, s1 l0 t2 a string, num[] or str[] register of the
// window, g:name a global, a number constant by its value, a string
// constant quoted, @12 the instruction a jump goes to. The text depends on
// the program alone (no addresses), so a test can compare it whole.
#include <cstdio>
#include <string>
#include <vector>

#include "Code.h"
#include "StdContext.h"

namespace qnstd {

namespace {

// The operations' names, from the same list as the enumeration.
#define QN_OP_NAME(op) #op,
// Indexed by the operation's number: QN_OPS applies the macro to each operation in turn, and the
// comma inside the macro separates the strings.
const char* const OP_NAMES[] = {QN_OPS(QN_OP_NAME)};
#undef QN_OP_NAME
static_assert(sizeof OP_NAMES / sizeof OP_NAMES[0] == OP_COUNT, "one name per operation");

// Returns a pointer into the table's literal, three characters in, so "OP_LOADK" is shown as
// "LOADK". The range test comes first, so an unknown operation number gives "?" and the rest of
// the listing still prints.
const char* OpName(int op) {
    // "OP_" is not part of the name a listing shows.
    return op >= 0 && op < OP_COUNT ? OP_NAMES[op] + 3 : "?";
}

// This table and the letters below are indexed by class number, so a new or reordered class has to
// be carried into both.
const char* const CLASS_TYPES[CLASS_COUNT] = {"num", "str", "num[]", "str[]"};
const char CLASS_LETTERS[CLASS_COUNT] = {'n', 's', 'l', 't'};
// Operators by their offset from ID_ADD, as OP_VEC's selector holds them.
const char* const OPERATORS[] = {"+", "-", "*", "/", "%", "^", "<", "<=", ">", ">=", "==", "!="};

// Guards every index into the class tables. It also tells whether there is a value at all: a
// result whose class fails here is listed as void, or without its arrow.
bool ValidClass(int cls) { return cls >= 0 && cls < CLASS_COUNT; }

// A string constant as a script would write it; other control bytes as
// \xHH, so that every instruction keeps to one line.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Plain char may be signed, and a byte from 0x80 up would then compare as less than 0x20
        // and be escaped. Through unsigned char such bytes, UTF-8 text for instance, reach the
        // listing unchanged.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    // The escape takes four characters and the terminator: byte 0x0b becomes \x0b.
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                    out += escape;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// Builds the listing for one compiled program. The code supplies instructions, registers and
// constants; the context supplies the names of functions, natives and statements. Both are held by
// reference and have to outlive the object. Run appends to the shared text without clearing it
// first, so an instance serves for one call.
class Lister {
public:
    Lister(const Context& context, const Code& compiled) : c(context), code(compiled) {}

    std::string Run();

private:
    void Globals();
    void Header(const char* title, const FunctionCode& f);
    void Instructions(const FunctionCode& f);
    void Instruction(const FunctionCode& f, size_t pc);

    // Operands, by kind.
    std::string Num(int reg) const { return "n" + std::to_string(reg); }
    std::string Value(int cls, int operand) const;
    std::string GlobalName(int cls, int reg) const;
    std::string Constant(int index) const;
    std::string Target(int pc) const { return "@" + std::to_string(pc); }
    // With call set, the argument list follows the name; the result is appended in either case
    // when the site has one.
    std::string SiteText(int index, const char* name, bool call) const;
    std::string Args(const Site& site) const;
    std::string FunctionName(int index) const;
    std::string BuiltinName(int id) const;
    std::string StatementText(int statement) const;

    const Context& c;
    const Code& code;
    // Globals, Header and Instruction append here; the operand helpers are const and return their
    // text instead.
    std::string out;
};

std::string Lister::Run() {
    // Globals ends with a blank line of its own, so the initialisers' header follows directly;
    // each function puts its blank line in front.
    Globals();
    Header("init", code.init);
    Instructions(code.init);
    for (size_t i = 0; i < code.functions.size(); ++i) {
        const FunctionCode& f = code.functions[i];
        std::string title = "function ";
        title += ValidClass(f.resultClass) ? CLASS_TYPES[f.resultClass] : "void";
        title += " " + FunctionName(static_cast<int>(i)) + "(";
        for (size_t p = 0; p < f.paramRegs.size(); ++p) {
            // The registers set the number of parameters. Should the class list be shorter, the
            // parameter still appears, with "?" for both its type and its register.
            const int cls = p < f.paramClasses.size() ? f.paramClasses[p] : CLASS_NONE;
            if (p) title += ", ";
            title += ValidClass(cls) ? CLASS_TYPES[cls] : "?";
            // A parameter is stored as a bare register index. Value takes a number register in
            // that form but expects the other classes to carry their space, so these are packed as
            // local operands first. Index 1 gives "n1" for a num and "s1" for a str.
            title += " " + Value(cls, cls == CLASS_NUM ? f.paramRegs[p]
                                                       : Operand(f.paramRegs[p], SPACE_LOCAL));
        }
        title += ")";
        out += "\n";
        Header(title.c_str(), f);
        Instructions(f);
    }
    return out;
}

void Lister::Globals() {
    out += "globals:";
    if (code.globals.empty()) out += " none";
    for (size_t g = 0; g < code.globals.size(); ++g) {
        const Global& global = code.globals[g];
        // The first global follows the colon after a space, later ones after a comma, as in
        // "globals: num a, str b".
        out += g ? ", " : " ";
        out += ValidClass(global.cls) ? CLASS_TYPES[global.cls] : "?";
        out += " ";
        out += global.variable && global.variable->name ? global.variable->name : "?";
    }
    out += "\n\n";
}

// "init: 4 instructions", then "  registers: 2 num (1 named), 1 str".
void Lister::Header(const char* title, const FunctionCode& f) {
    out += title;
    out += ": " + std::to_string(f.code.size()) +
           (f.code.size() == 1 ? " instruction" : " instructions") + "\n  registers:";
    bool any = false;
    for (int k = 0; k < CLASS_COUNT; ++k) {
        // Classes without registers are left out; if that leaves no class, the line says "none".
        if (f.registers[k] == 0) continue;
        out += any ? ", " : " ";
        out += std::to_string(f.registers[k]) + " " + CLASS_TYPES[k];
        if (f.locals[k] > 0) out += " (" + std::to_string(f.locals[k]) + " named)";
        any = true;
    }
    if (!any) out += " none";
    out += "\n";
}

void Lister::Instructions(const FunctionCode& f) {
    // The position passed on is the number printed in front of the line, the same numbering that
    // "@12" refers to.
    for (size_t pc = 0; pc < f.code.size(); ++pc) Instruction(f, pc);
}

std::string Lister::GlobalName(int cls, int reg) const {
    // Registers are numbered within their class, so a register number alone does not identify a
    // global. The class's table turns it into an index into code.globals: with globals num a, num
    // b, str c, a string register 0 may stand for index 2. Both steps are range checked, and a
    // failure gives "g:?".
    if (!ValidClass(cls) || reg < 0 || static_cast<size_t>(reg) >= code.globalByReg[cls].size())
        return "g:?";
    const int index = code.globalByReg[cls][static_cast<size_t>(reg)];
    if (index < 0 || static_cast<size_t>(index) >= code.globals.size()) return "g:?";
    const QN_Variable* variable = code.globals[static_cast<size_t>(index)].variable;
    return std::string("g:") + (variable && variable->name ? variable->name : "?");
}

std::string Lister::Constant(int index) const {
    // Covers the number constants, which instructions name by a bare index; string constants are
    // reached through Value, by the operand's space.
    if (index < 0 || static_cast<size_t>(index) >= code.numbers.size()) return "k?";
    return FormatNumber(code.numbers[static_cast<size_t>(index)]);
}

// A register or operand of class cls.
std::string Lister::Value(int cls, int operand) const {
    // A number operand is a plain register index with no space packed in, so it has to leave
    // before the decoding below. Number globals and constants have instructions of their own, such
    // as OP_GETG and OP_LOADK.
    if (cls == CLASS_NUM) return Num(operand);
    if (!ValidClass(cls)) return "?";
    const int index = OperandIndex(operand);
    switch (OperandSpace(operand)) {
        case SPACE_LOCAL:
            return CLASS_LETTERS[cls] + std::to_string(index);
        case SPACE_GLOBAL:
            return GlobalName(cls, index);
        case SPACE_CONST:
            // Strings are the one class with constants here; a list operand that claims the
            // constant space is shown as "?".
            if (cls == CLASS_STR && index >= 0 && static_cast<size_t>(index) < code.strings.size())
                return Quoted(code.strings[static_cast<size_t>(index)].Get());
            return "?";
        default:
            return "?";
    }
}

std::string Lister::FunctionName(int index) const {
    // The context's functions and the compiled ones share their numbering, which is why Run can
    // pass its loop index here.
    if (index < 0 || static_cast<size_t>(index) >= c.functions.size()) return "?";
    return c.functions[static_cast<size_t>(index)].name;
}

std::string Lister::BuiltinName(int id) const {
    const Builtin* row = FindBuiltin(id);
    return row ? row->name : "?";
}

// Another block's statement, by the text of its keyword.
std::string Lister::StatementText(int statement) const {
    // The statement number is a position in the engine's program list, so the text can be found
    // only while that program is present; otherwise the note is "?".
    const QN_List* program = c.engine.program;
    if (!program || statement < 0 || statement >= program->count) return "?";
    const TokenTree* tree = QN_PointerView<TokenTree>(program)[statement];
    return tree && tree->token && tree->token->text ? Quoted(tree->token->text) : "?";
}

std::string Lister::Args(const Site& site) const {
    std::string text = "(";
    for (size_t i = 0; i < site.args.size(); ++i) {
        if (i) text += ", ";
        // Each argument carries its own class, since the same operand number reads differently as
        // a num and as a str.
        text += Value(site.args[i].cls, site.args[i].operand);
    }
    return text + ")";
}

// "fib(n1) -> n2" for the call site index; name null: the site's node.
std::string Lister::SiteText(int index, const char* name, bool call) const {
    if (index < 0 || static_cast<size_t>(index) >= code.sites.size()) return "?";
    const Site& site = code.sites[static_cast<size_t>(index)];
    std::string text;
    // Calls whose target has a name of its own pass it in; plugin calls and foreign nodes pass
    // null and show the text of the node's token.
    if (name) {
        text = name;
    } else if (site.node && site.node->token && site.node->token->text) {
        text = site.node->token->text;
    } else {
        text = "?";
    }
    if (call) text += Args(site);
    // A site without a result has no valid class, and the arrow is dropped.
    if (ValidClass(site.result.cls)) text += " -> " + Value(site.result.cls, site.result.operand);
    return text;
}

// Gathers the operands and an optional note first, then lays out the line in one place. The switch
// is needed because a, b, c and x have no fixed meaning: the same field may be a register, a
// constant's index, a jump target or a call site, depending on the operation.
void Lister::Instruction(const FunctionCode& f, size_t pc) {
    const Ins& in = f.code[pc];
    std::vector<std::string> operands;
    std::string note;
    const auto n = [&](int reg) { operands.push_back(Num(reg)); };
    const auto v = [&](int cls, int operand) { operands.push_back(Value(cls, operand)); };
    const auto k = [&](int index) { operands.push_back(Constant(index)); };
    const auto word = [&](const std::string& text) { operands.push_back(text); };
    // The element class of the list class x (OP_INDEXOF, OP_INSERT, ...).
    const int listClass = in.x == CLASS_STRS ? CLASS_STRS : CLASS_NUMS;
    // Worked out for every instruction, although x means something else in many of them; just the
    // cases for list operations use the two classes.
    const int elementClass = listClass == CLASS_STRS ? CLASS_STR : CLASS_NUM;
    // The jumps on a comparison: the condition, and whether it must hold.
    const auto compare = [&](int offset, const std::string& right) {
        // The comparisons start at index 6 of OPERATORS, after the six arithmetic signs. For
        // OP_JGE the offset is 3, giving entry 9, ">=". With x zero, b 1 and c 2 the note reads
        // "unless n1 >= n2".
        note = std::string(in.x ? "if " : "unless ") + Num(in.b) + " " + OPERATORS[6 + offset] +
               " " + right;
    };
    // There is no default, so a compiler can warn when a new operation lacks a case. An unknown
    // number matches nothing and is listed as "?" without operands.
    switch (static_cast<Op>(in.op)) {
        case OP_LOADK:
            n(in.a);
            k(in.b);
            break;
        case OP_MOV:
        case OP_NEG:
        case OP_NOT:
        case OP_TRUTH:
            n(in.a);
            n(in.b);
            break;
        case OP_GETG:
            n(in.a);
            word(GlobalName(CLASS_NUM, in.b));
            break;
        // The destination comes first here too, so the global is in a and the register in b, the
        // reverse of OP_GETG.
        case OP_SETG:
            word(GlobalName(CLASS_NUM, in.a));
            n(in.b);
            break;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
        case OP_POW:
        case OP_LT:
        case OP_LE:
        case OP_GT:
        case OP_GE:
        case OP_EQ:
        case OP_NE:
        case OP_IDIV:
            n(in.a);
            n(in.b);
            n(in.c);
            break;
        // In the constant forms c is an index into the number constants, not a register, and the
        // value itself is printed.
        case OP_ADDK:
        case OP_SUBK:
        case OP_MULK:
        case OP_DIVK:
        case OP_MODK:
        case OP_POWK:
        case OP_LTK:
        case OP_LEK:
        case OP_GTK:
        case OP_GEK:
        case OP_EQK:
        case OP_NEK:
            n(in.a);
            n(in.b);
            k(in.c);
            break;
        case OP_MATH:
            n(in.a);
            n(in.b);
            // The other functions take one argument, so c is shown for min and max alone.
            if (in.x == ID_MIN || in.x == ID_MAX) n(in.c);
            word(BuiltinName(in.x));
            break;
        case OP_JMP:
            word(Target(in.a));
            break;
        case OP_JT:
        case OP_JF:
            word(Target(in.a));
            n(in.b);
            break;
        case OP_JLT:
        case OP_JLE:
        case OP_JGT:
        case OP_JGE:
        case OP_JEQ:
        case OP_JNE:
            word(Target(in.a));
            n(in.b);
            n(in.c);
            // The offset relies on the six jumps standing in the enumeration in the order of the
            // comparison signs; the constant forms below rely on the same.
            compare(in.op - OP_JLT, Num(in.c));
            break;
        case OP_JLTK:
        case OP_JLEK:
        case OP_JGTK:
        case OP_JGEK:
        case OP_JEQK:
        case OP_JNEK:
            word(Target(in.a));
            n(in.b);
            k(in.c);
            compare(in.op - OP_JLTK, Constant(in.c));
            break;
        case OP_SCOPY:
        case OP_SMOVE:
        case OP_UPPER:
        case OP_LOWER:
        case OP_TRIM:
            v(CLASS_STR, in.a);
            v(CLASS_STR, in.b);
            break;
        case OP_SCLEAR:
        case OP_READLINE:
            v(CLASS_STR, in.a);
            break;
        case OP_SCONCAT:
        case OP_REPLACE:
            v(CLASS_STR, in.a);
            v(CLASS_STR, in.b);
            v(CLASS_STR, in.c);
            break;
        case OP_SAPPEND:
            v(CLASS_STR, in.a);
            v(CLASS_STR, in.b);
            break;
        case OP_NUMSTR:
        case OP_CHR:
            v(CLASS_STR, in.a);
            n(in.b);
            break;
        case OP_STRNUM:
        case OP_SLEN:
            n(in.a);
            v(CLASS_STR, in.b);
            break;
        case OP_SEQ:
        case OP_SCMP:
        case OP_SFIND:
        case OP_SFINDAT:
            n(in.a);
            v(CLASS_STR, in.b);
            v(CLASS_STR, in.c);
            break;
        case OP_AFFIX:
            n(in.a);
            v(CLASS_STR, in.b);
            v(CLASS_STR, in.c);
            word(in.x ? "endswith" : "startswith");
            break;
        case OP_SUBSTR:
            // The position and the count, in two registers side by side.
            v(CLASS_STR, in.a);
            v(CLASS_STR, in.b);
            n(in.c);
            n(in.c + 1);
            break;
        case OP_SPLIT:
            v(CLASS_STRS, in.a);
            v(CLASS_STR, in.b);
            v(CLASS_STR, in.c);
            break;
        case OP_JOIN:
            v(CLASS_STR, in.a);
            v(CLASS_STRS, in.b);
            v(CLASS_STR, in.c);
            break;
        case OP_EOF:
        case OP_STATUS:
            n(in.a);
            break;
        case OP_LCOPY:
        case OP_LMOVE:
        case OP_VNEG:
            v(CLASS_NUMS, in.a);
            v(CLASS_NUMS, in.b);
            break;
        case OP_LCLEAR:
            v(CLASS_NUMS, in.a);
            break;
        case OP_LPUSH:
            v(CLASS_NUMS, in.a);
            n(in.b);
            break;
        case OP_LLEN:
            n(in.a);
            v(CLASS_NUMS, in.b);
            break;
        case OP_LGET:
            n(in.a);
            v(CLASS_NUMS, in.b);
            n(in.c);
            break;
        case OP_LSET:
            v(CLASS_NUMS, in.a);
            n(in.b);
            n(in.c);
            break;
        case OP_VEC:
            // x packs three things: the low four bits choose the operator, 16 marks the left
            // operand as a list and 32 the right one. An x of 18 is 16 + 2: a list on the left, a
            // number on the right, operator "*".
            v(CLASS_NUMS, in.a);
            v(in.x & 16 ? CLASS_NUMS : CLASS_NUM, in.b);
            v(in.x & 32 ? CLASS_NUMS : CLASS_NUM, in.c);
            // Entries from 6 on are comparisons, which are not shown for a vector operation; such
            // a selector gives "?".
            word((in.x & 15) < 6 ? OPERATORS[in.x & 15] : "?");
            break;
        case OP_TCOPY:
        case OP_TMOVE:
            v(CLASS_STRS, in.a);
            v(CLASS_STRS, in.b);
            break;
        case OP_TCLEAR:
            v(CLASS_STRS, in.a);
            break;
        case OP_TPUSH:
            v(CLASS_STRS, in.a);
            v(CLASS_STR, in.b);
            break;
        case OP_TLEN:
            n(in.a);
            v(CLASS_STRS, in.b);
            break;
        case OP_TGET:
            v(CLASS_STR, in.a);
            v(CLASS_STRS, in.b);
            n(in.c);
            break;
        case OP_TSET:
            v(CLASS_STRS, in.a);
            n(in.b);
            v(CLASS_STR, in.c);
            break;
        case OP_TCAT:
            v(CLASS_STRS, in.a);
            // Bit 1 of x marks the left side as a list and bit 2 the right. An x of 1 is a list
            // followed by a single string, 3 is two lists.
            v(in.x & 1 ? CLASS_STRS : CLASS_STR, in.b);
            v(in.x & 2 ? CLASS_STRS : CLASS_STR, in.c);
            break;
        case OP_LMINMAX:
            n(in.a);
            v(CLASS_NUMS, in.b);
            word(BuiltinName(in.x));
            break;
        case OP_FORMAT:
            v(CLASS_STR, in.a);
            n(in.b);
            n(in.c);
            break;
        case OP_PAD:
            v(CLASS_STR, in.a);
            v(CLASS_STR, in.b);
            n(in.c);
            word(in.x ? "rpad" : "lpad");
            break;
        case OP_ORD:
            n(in.a);
            v(CLASS_STR, in.b);
            n(in.c);
            break;
        case OP_REPEAT:
            v(CLASS_STR, in.a);
            v(CLASS_STR, in.b);
            n(in.c);
            break;
        case OP_SORT:
        case OP_REVERSE:
            // Here x is the class of the list itself and goes to the decoder as it stands.
            v(in.x, in.a);
            v(in.x, in.b);
            break;
        case OP_SLICE:
            v(listClass, in.a);
            v(listClass, in.b);
            n(in.c);
            break;
        case OP_INDEXOF:
            n(in.a);
            v(listClass, in.b);
            v(elementClass, in.c);
            break;
        case OP_INSERT:
        case OP_REMOVE:
            v(listClass, in.a);
            n(in.b);
            v(elementClass, in.c);
            break;
        case OP_POP:
            v(listClass, in.a);
            v(elementClass, in.b);
            break;
        case OP_EXTRA: {
            // The third operand of the instruction before: a string for
            // replace, else a number.
            const bool text = pc > 0 && f.code[pc - 1].op == OP_REPLACE;
            v(text ? CLASS_STR : CLASS_NUM, in.a);
            break;
        }
        case OP_CALL: {
            // The operand is the number of a call site, and the function is that site's target.
            // SiteText checks the index again, but the target is read before that call and needs
            // its own check.
            const bool known = in.a >= 0 && static_cast<size_t>(in.a) < code.sites.size();
            const std::string name =
                known ? FunctionName(code.sites[static_cast<size_t>(in.a)].target) : "?";
            word(SiteText(in.a, name.c_str(), true));
            break;
        }
        case OP_PLUGIN:
            word(SiteText(in.a, nullptr, true));
            break;
        case OP_NATIVE: {
            const bool known = in.a >= 0 && static_cast<size_t>(in.a) < code.sites.size();
            // Two lookups, each checked: the site, then its target among the declared natives. An
            // unknown site yields -1, which fails the second test and gives "?".
            const int target = known ? code.sites[static_cast<size_t>(in.a)].target : -1;
            const bool declared = target >= 0 && static_cast<size_t>(target) < c.natives.size();
            const std::string name = declared ? c.natives[static_cast<size_t>(target)].name : "?";
            word(SiteText(in.a, name.c_str(), true));
            break;
        }
        case OP_FOREIGN:
            // Another block's node, which evaluates its own operands.
            word(SiteText(in.a, nullptr, false));
            break;
        case OP_STATEMENT:
            word(std::to_string(in.a));
            note = StatementText(in.a);
            break;
        case OP_PRINT: {
            const bool known = in.a >= 0 && static_cast<size_t>(in.a) < code.sites.size();
            // The arguments are taken straight from the site, without SiteText, so no result arrow
            // can appear.
            word((in.x ? "eprint" : "print") +
                 (known ? Args(code.sites[static_cast<size_t>(in.a)]) : std::string("?")));
            break;
        }
        case OP_RET: {
            // The cast restores the sign of a class kept in x: 65535 reads as -1, which is no
            // class, and the return is listed without an operand.
            const int cls = static_cast<int16_t>(in.x);
            if (ValidClass(cls)) v(cls, in.a);
            break;
        }
        // None of these has operands to show; OP_COUNT is the size of the enumeration and stands
        // here to complete the switch.
        case OP_RETZERO:
        case OP_END:
        case OP_COUNT:
            break;
    }
    // Columns: the index, the source line, the name, the operands, a note.
    const int line = pc < f.lines.size() ? f.lines[pc] : -1;
    std::string text = std::to_string(pc);
    // Right-aligns the index to five places, so 12 gets three spaces in front. The comparison
    // keeps the unsigned subtraction from wrapping for longer numbers, which are printed whole.
    text.insert(0, text.size() < 5 ? 5 - text.size() : 0, ' ');
    text += "  [" + (line > 0 ? std::to_string(line) : std::string("-")) + "]";
    // Pads to column at, or by gap spaces if the text already reaches too far, so neighbouring
    // columns never touch. After "    7  [12]", 11 characters long, column(14, 1) adds three
    // spaces; a text of 20 would get one.
    const auto column = [&](size_t at, size_t gap) {
        text.append(text.size() + gap <= at ? at - text.size() : gap, ' ');
    };
    column(14, 1);
    text += OpName(in.op);
    for (size_t i = 0; i < operands.size(); ++i) {
        if (i == 0) {
            column(24, 1);
        } else {
            text += ", ";
        }
        text += operands[i];
    }
    if (!note.empty()) {
        // A long operand list pushes the note to the right by two spaces and is not cut.
        column(46, 2);
        text += "; " + note;
    }
    out += text + "\n";
}

}  // namespace

std::string Listing(const Context& context) {
    // A context that holds no compiled program gives an empty listing; the test has to precede the
    // dereference below.
    if (!context.code) return std::string();
    return Lister(context, *context.code).Run();
}

}  // namespace qnstd
