// What the standard blocks share at parse and run time: the lexical scopes
// of the functions being parsed, the entry from the executor into the
// compiled form, calls from the host, and the reading and writing of
// numbers, which follows no locale.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "Machine.h"
#include "QN_SourceMap.h"
#include "QN_TokenList.h"
#include "QN_VarTable.h"
#include "QN_Variable.h"

namespace qnstd {

namespace {

constexpr double INTEGRAL_LIMIT = 9007199254740992.0;  // 2^53

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

bool IsWordChar(char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return std::isalnum(byte) || ch == '_' || byte > 127;
}

// The globals the rest of the program text, from p on, declares: found(name,
// lines) for each, lines the line feeds before it, until found gives true.
// depth is the braces open at p. A light reading of the text (strings and
// comments skipped, declarations found only where braces are closed), for
// reports only.
template <typename Found>
void LaterGlobals(const char* p, int depth, Found&& found) {
    int lines = 0, parens = 0, outer = 0;  // outer: parentheses open outside a declaration
    bool declaring = false, expectName = false;
    while (*p) {
        const char ch = *p;
        if (ch == '\n') ++lines;
        if (ch == '"') {
            for (++p; *p && *p != '"'; ++p) {
                if (*p == '\\' && p[1]) ++p;
                if (*p == '\n') ++lines;
            }
            if (*p) ++p;
            continue;
        }
        if (ch == '/' && p[1] == '/') {
            while (*p && *p != '\n') ++p;
            continue;
        }
        if (ch == '/' && p[1] == '*') {
            for (p += 2; *p && !(*p == '*' && p[1] == '/'); ++p) {
                if (*p == '\n') ++lines;
            }
            if (*p) p += 2;
            continue;
        }
        if (IsWordChar(ch)) {
            const char* start = p;
            while (IsWordChar(*p)) ++p;
            const std::string word(start, p);
            if (depth == 0 && outer == 0 && !declaring && (word == "num" || word == "str")) {
                declaring = expectName = true;
                parens = 0;
                const char* q = p;
                while (*q == ' ' || *q == '\t') ++q;
                if (*q == '[') {
                    ++q;
                    while (*q == ' ' || *q == '\t') ++q;
                    if (*q == ']') p = q + 1;
                }
            } else if (declaring && expectName) {
                expectName = false;
                const char* q = p;
                while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n') ++q;
                if (*q == '(') {
                    declaring = false;  // a function head
                } else if (!IsDigit(word[0]) && found(word, lines)) {
                    return;
                }
            }
            continue;
        }
        if (ch == '{') ++depth;
        if (ch == '}' && depth > 0) --depth;
        if (!declaring) {
            // A function head's parameters are no globals.
            if (ch == '(') ++outer;
            if (ch == ')' && outer > 0) --outer;
        } else {
            if (ch == '(' || ch == '[') ++parens;
            if ((ch == ')' || ch == ']') && parens > 0) --parens;
            if (ch == ',' && parens == 0) expectName = true;
            if (ch == ';' || ch == '{') declaring = false;
        }
        ++p;
    }
}

}  // namespace

Context::Context(QN_Script& owner) : engine(owner), machine(std::make_unique<Machine>(*this)) {}

Context::~Context() = default;

int Scope::Find(const std::string& localName) const {
    for (size_t i = 0; i < locals.size(); ++i) {
        if (locals[i].name == localName) return static_cast<int>(i);
    }
    return -1;
}

// A variable leaf names a local of the function being parsed, or else a
// global: declared at the top level before, or by the host. A name that only
// another function declares is undefined here.
int Context::ResolveLeaf(TokenTree* leaf) {
    TokenInfo* t = leaf->token;
    t->aux1 = t->aux2 = -1;
    if (parseScope >= 0) {
        const Scope& scope = scopes[parseScope];
        const int local = scope.Find(t->text);
        if (local >= 0) {
            t->aux1 = local;
            t->aux2 = parseScope;
            leaf->valueType = t->valueType = scope.locals[local].type;
            return 1;
        }
    }
    if (!t->variable || t->valueType == -1 || ClassOf(t->valueType) == CLASS_NONE)
        return Fail(27, t->line, Undefined(t));
    return 1;
}

// The globals declared below a function's head are entered now, without a
// type, so that a function that uses one before its declaration meets it
// as a name without a type (ResolveLeaf), whose report says where it is
// declared, rather than as a word the lexer does not know. Once per text.
void Context::NoteLaterGlobals() {
    const char* text = engine.programText;
    if (!text || !engine.scanPosition || !engine.varTable) return;
    if (text == notedText && std::strlen(text) == notedLength) return;
    notedText = text;
    notedLength = std::strlen(text);
    LaterGlobals(engine.scanPosition, 0, [&](const std::string& global, int) {
        std::string name(global);
        if (engine.tokenTable->Find(&name[0]) < 0 && !engine.varTable->Find(&name[0])) {
            QN_Variable declared(&name[0]);
            if (!engine.varTable->AssignEx(declared)) throw std::bad_alloc();
        }
        return false;
    });
}

// The report of an undefined name: the name, and what the newcomer most
// likely meant.
std::string Context::Undefined(const TokenInfo* t) {
    const std::string name = t->text ? t->text : "";
    std::string text = "'" + name + "'";
    if (name.find("&&") != std::string::npos || name.find("||") != std::string::npos)
        return text + ": write operators with spaces around them, as in a && b";
    int below = -1;
    if (engine.scanPosition) {
        LaterGlobals(engine.scanPosition, parseScope >= 0 ? braceDepth : 0,
                     [&](const std::string& global, int lines) {
                         if (global == name) below = lines;
                         return below >= 0;
                     });
    }
    if (below < 0) return text;
    int line = t->line + below, here = t->line;
    const char* file = engine.sourceMap ? engine.sourceMap->MapLine(line) : "";
    const char* current = engine.sourceMap ? engine.sourceMap->MapLine(here) : "";
    std::string where = "line " + std::to_string(line);
    if (std::string(file) != current) {
        const std::string path(file);
        const size_t slash = path.find_last_of("/\\");
        where += " of " + (slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return text + " is declared below, at " + where +
           ": declare a global above the functions that use it";
}

int Context::DeclareLocal(TokenTree* leaf, int type, bool parameter) {
    TokenInfo* t = leaf->token;
    Scope& scope = scopes[parseScope];
    int local = scope.Find(t->text);
    if (local >= 0 && parameter)
        return Fail(0, t->line, std::string("parameter '") + t->text + "' is declared twice");
    if (local >= 0 && scope.locals[local].type != type) {
        return Fail(28, t->line,
                    std::string("'") + t->text + "' is already declared as " +
                        TypeName(scope.locals[local].type) + ", not " + TypeName(type));
    }
    if (local < 0) {
        const int cls = ClassOf(type);
        scope.locals.push_back({t->text, type, scope.count[cls]++});
        local = static_cast<int>(scope.locals.size()) - 1;
        if (parameter) scope.params = local + 1;
    }
    t->aux1 = local;
    t->aux2 = parseScope;
    leaf->valueType = t->valueType = type;
    return 1;
}

void Context::EndParse() {
    parseScope = -1;
    braceDepth = 0;
}

// The executor hands over a statement: a function head (the usual entry) or
// any statement inside a function, which runs from there to the function's
// end. The whole function runs here; the index then ends the executor's run.
int Context::Run(TokenTree* tree, int& index) {
    if (engine.errorFlag) return 0;
    if (!code || !engine.program || index < 0 || static_cast<size_t>(index) >= links.size())
        return Fail(0, tree ? tree->token->line : -1, "statement run outside its program");
    for (size_t f = 0; f < functions.size(); ++f) {
        const Function& function = functions[f];
        if (index < function.head || index > function.close) continue;
        const int pc = code->functions[f].statementPc[index - function.head];
        QN_Variable result;
        const int ran = machine->Run(static_cast<int>(f), pc, nullptr, 0, &result);
        if (function.name == "main")
            exitStatus = ran && result.type == VAR_NUMBER ? static_cast<int>(result.numValue) : 0;
        index = engine.program->count;
        return ran;
    }
    return 1;  // a global's declaration ran at load; nothing else stands outside
}

int Context::CallFromHost(int function, const QN_Variable* args, int count, QN_Variable* result) {
    if (engine.errorFlag) return 0;
    if (!code || function < 0 || static_cast<size_t>(function) >= functions.size())
        return Fail(27, -1, "no such function");
    const Function& f = functions[function];
    if (count != static_cast<int>(f.paramTypes.size()) || (count > 0 && !args)) {
        return Fail(
            3, -1,
            "'" + f.name + "' takes " + std::to_string(f.paramTypes.size()) + " argument(s)");
    }
    for (int i = 0; i < count; ++i) {
        const int given = engine.Variable2TokenType(args[i].type);
        if (given != f.paramTypes[i]) {
            return Fail(24, -1,
                        "argument " + std::to_string(i + 1) + " of '" + f.name + "' must be " +
                            TypeName(f.paramTypes[i]) + ", got " + TypeName(given));
        }
    }
    return machine->Run(function, 0, args, count, result);
}

std::string FormatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0 && std::signbit(value)) return "-0";
    if (value == std::floor(value) && std::fabs(value) < INTEGRAL_LIMIT)
        return std::to_string(static_cast<long long>(value));
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// digits ["." digits] [("e" | "E") ["+" | "-"] digits]
bool IsNumberText(const char* text, size_t length, bool sign) {
    const char* p = text;
    const char* end = text + length;
    if (sign && p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !IsDigit(*p)) return false;
    while (p < end && IsDigit(*p)) ++p;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && IsDigit(*p)) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !IsDigit(*p)) return false;
        while (p < end && IsDigit(*p)) ++p;
    }
    return p == end;
}

bool ReadNumber(const char* text, size_t length, bool sign, double& out) {
    if (!IsNumberText(text, length, sign)) return false;
    const char* end = text + length;
    const char* digits = text + (sign && (*text == '+' || *text == '-') ? 1 : 0);
    double value = 0;
    const auto read = std::from_chars(digits, end, value);
    if (read.ec == std::errc::result_out_of_range) {
        // Beyond the largest number, or below the smallest: as strtod reads it.
        const char* e = digits;
        while (e < end && *e != 'e' && *e != 'E') ++e;
        value = e + 1 < end && e[1] == '-' ? 0.0 : HUGE_VAL;
    } else if (read.ec != std::errc() || read.ptr != end) {
        return false;
    }
    out = text[0] == '-' && sign ? -value : value;
    return true;
}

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
            return b != 0;  // the right operand of && and ||
    }
}

}  // namespace qnstd
