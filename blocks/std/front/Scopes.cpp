// The lexical scopes of the functions being parsed: a variable leaf's local
// or global, the declaring of locals and parameters, and the report of a
// name used before the global that declares it.
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "QN_SourceMap.h"
#include "QN_TokenList.h"
#include "QN_VarTable.h"
#include "QN_Variable.h"
#include "StdContext.h"

namespace qnstd {

namespace {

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
        return Fail(QN_ERR_UNDEFINED, t->line, Undefined(t));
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
        return Fail(QN_ERR_SYNTAX, t->line,
                    std::string("parameter '") + t->text + "' is declared twice");
    if (local >= 0 && scope.locals[local].type != type) {
        return Fail(QN_ERR_ASSIGN_TYPES, t->line,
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

}  // namespace qnstd
