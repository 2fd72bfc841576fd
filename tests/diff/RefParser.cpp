// RefParser.cpp: the reference's lexer and recursive-descent parser. It
// resolves names and types as it reads, so the walker never looks a name up;
// it checks the faults a well-typed generated program could trip over.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "RefTree.h"

namespace qnref {

namespace {

// A line of 0 means "not stamped yet". Real lines start at 1, so LexOne can tell fresh tokens from
// those an included file has already stamped.
struct Token {
    enum Kind { Name, Number, Text, Punct, Include, Plugin, End } kind;
    std::string text;
    double number = 0;
    int line = 0;
};

// Throws and does not return, so a checker such as SumType can end on it without a return value.
// Faults raised while parsing get their line added in ParseProgram; lexer faults keep the bare
// message.
[[noreturn]] void LoadFail(int code, const std::string& message) {
    throw Error{code, true, message};
}

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// An empty file and a missing one both give "", so found is what tells them apart. It is taken
// right after the open, before any reading.
std::string ReadText(const std::string& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Either separator: on Windows a folder walk names files with backslashes.
std::string FolderOf(const std::string& file) {
    // The separator stays in the result so a name can be appended directly: "a/b.txt" gives "a/",
    // and a bare "b.txt" gives "", which leaves the name as it was.
    size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? "" : file.substr(0, slash + 1);
}

// Splits text into tokens; an #include splices the named file's tokens.
class Lexer {
public:
    Lexer(std::vector<Token>& out, int level) : tokens(out), depth(level) {}

    // Keeps a pointer to text, not a copy, so the string must outlive the call. Both callers hold
    // it in a variable or parameter for that long.
    void Lex(const std::string& text, const std::string& file) {
        src = &text;
        folder = FolderOf(file);
        // Blanks are skipped inside the loop condition, before the end test. Trailing spaces or a
        // final comment therefore end the loop instead of reaching LexOne with nothing to read.
        for (pos = 0; SkipBlanks(), pos < text.size();) LexOne();
    }

private:
    // Past the end this yields '\0', which lets the lexer look one or two characters ahead without
    // a bounds check. Loops that could run off the end still compare pos with the size.
    char At(size_t i) const { return i < src->size() ? (*src)[i] : '\0'; }

    // Goes round until neither a blank nor a comment starts at pos, since a comment may be
    // followed by more blanks and further comments.
    void SkipBlanks() {
        for (;;) {
            while (pos < src->size() && std::isspace(static_cast<unsigned char>(At(pos)))) ++pos;
            if (At(pos) == '/' && At(pos + 1) == '/') {
                while (pos < src->size() && At(pos) != '\n') ++pos;
            } else if (At(pos) == '/' && At(pos + 1) == '*') {
                size_t end = src->find("*/", pos + 2);
                if (end == std::string::npos) LoadFail(0, "unclosed comment");
                pos = end + 2;
            } else {
                return;
            }
        }
    }

    // Stamps the line on whatever LexToken appended. An include may append many tokens or none;
    // those were stamped by the inner lexer with lines of their own file, and the test for 0
    // leaves them alone.
    void LexOne() {
        size_t before = tokens.size();
        LexToken();
        for (size_t i = before; i < tokens.size(); ++i)
            if (tokens[i].line == 0) tokens[i].line = LineAt(pos);
    }

    // Counts the newlines before the position and adds 1. It is called once the token has been
    // read, which still gives the token's own line because names, numbers, strings and signs
    // cannot contain a newline.
    int LineAt(size_t at) const {
        return 1 + static_cast<int>(std::count(
                       src->begin(), src->begin() + static_cast<long>(std::min(at, src->size())),
                       '\n'));
    }

    void LexToken() {
        char c = At(pos);
        if (IsNameStart(c)) {
            size_t start = pos;
            while (IsNameChar(At(pos))) ++pos;
            tokens.push_back({Token::Name, src->substr(start, pos - start)});
        } else if (IsDigitChar(c)) {
            LexNumber();
        } else if (c == '"') {
            tokens.push_back({Token::Text, LexString()});
        } else if (c == '#') {
            LexDirective();
        } else {
            LexPunct();
        }
    }

    // digits ["." digits] [("e" | "E") ["+" | "-"] digits]
    void LexNumber() {
        size_t start = pos;
        while (IsDigitChar(At(pos))) ++pos;
        // The dot belongs to the number only if a digit follows. "1.5" is one token, while "1."
        // stops after the 1 and the dot is then refused as a stray character.
        if (At(pos) == '.' && IsDigitChar(At(pos + 1))) {
            ++pos;
            while (IsDigitChar(At(pos))) ++pos;
        }
        // Looks ahead before taking the "e", so "2e" becomes the number 2 and the name e. In
        // "1e-3" the digit after the sign is what makes it an exponent.
        if ((At(pos) == 'e' || At(pos) == 'E') &&
            (IsDigitChar(At(pos + 1)) ||
             ((At(pos + 1) == '+' || At(pos + 1) == '-') && IsDigitChar(At(pos + 2))))) {
            // Steps over the "e" and the character after it, either a sign or the first exponent
            // digit. The loop below takes the remaining digits, if there are some.
            pos += 2;
            while (IsDigitChar(At(pos))) ++pos;
        }
        Token t{Token::Number, src->substr(start, pos - start)};
        t.number = std::strtod(t.text.c_str(), nullptr);
        tokens.push_back(t);
    }

    // Starts with pos on the opening quote and leaves it just past the closing one. The result
    // holds the decoded characters, without quotes or backslashes.
    std::string LexString() {
        std::string out;
        for (++pos;; ++pos) {
            char c = At(pos);
            // The size is tested as well as the character, because At gives '\0' at the end of the
            // text and the loop would otherwise go on forever. A raw newline is refused too; it
            // has to be written as \n.
            if (pos >= src->size() || c == '\n') LoadFail(0, "unclosed string");
            if (c == '"') break;
            if (c == '\\') {
                char e = At(++pos);
                // strchr also matches the terminating '\0' of its list, so the second test is
                // needed to refuse a backslash at the very end of the text.
                if (!std::strchr("ntr\"\\", e) || e == '\0') LoadFail(0, "unknown escape");
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            } else {
                out += c;
            }
        }
        ++pos;
        return out;
    }

    // Reads the word after "#", then a quoted name. SkipBlanks in between allows spaces, newlines
    // and even comments before the name.
    void LexDirective() {
        size_t start = ++pos;
        while (IsNameChar(At(pos))) ++pos;
        std::string word = src->substr(start, pos - start);
        SkipBlanks();
        if (At(pos) != '"') LoadFail(0, "directive without a name");
        std::string name = LexString();
        if (word == "plugin") {
            // Leaves a marker token for the parser, which reacts to its kind and does not read the
            // name.
            tokens.push_back({Token::Plugin, name});
        } else if (word == "include") {
            Include(name);
        } else {
            LoadFail(0, "unknown directive");
        }
    }

    void Include(const std::string& name) {
        // The outermost file has depth 0, so files at depths 0 to 16 may include another. This is
        // also what stops a file that includes itself, as there is no check for files already
        // read.
        if (depth > 16) LoadFail(0, "includes nest too deep");
        bool found = false;
        std::string path = folder + name;
        std::string text = ReadText(path, found);
        // The folder of the including file is tried first, then the name as given. Assigning path
        // here matters: inner.Lex takes its folder from it, so nested includes are looked up
        // beside the file that was really opened.
        if (!found) text = ReadText(path = name, found);
        if (!found) LoadFail(0, "no file " + name);
        // The inner lexer appends to the same token vector, so the included tokens land exactly
        // where the directive stood. A file included twice contributes its tokens twice.
        Lexer inner(tokens, depth + 1);
        inner.Lex(text, path);
    }

    void LexPunct() {
        static const char* const pairs[] = {
            "&&", "||", "<=", ">=", "==", "!=", "+=", "-=", "*=", "/=", "%="};
        // Two-character signs are tried before single ones, otherwise "<=" would come out as "<"
        // and "=". "++" and "--" are not in the list and arrive as two tokens, which AtStep relies
        // on.
        for (const char* p : pairs) {
            if (src->compare(pos, 2, p) == 0) {
                tokens.push_back({Token::Punct, p});
                pos += 2;
                return;
            }
        }
        if (!std::strchr("+-*/%^<>=!()[]{},;", At(pos))) LoadFail(0, "stray character");
        tokens.push_back({Token::Punct, std::string(1, At(pos++))});
    }

    // Shared with the outer lexer when files are included; the other members belong to one file.
    std::vector<Token>& tokens;
    int depth;
    const std::string* src = nullptr;
    std::string folder;
    size_t pos = 0;
};

// One row of the built-in table. The params serve twice: as type hints while the arguments are
// read, and as the list that CheckArguments compares them with.
struct Builtin {
    const char* name;
    Type result;
    std::vector<Type> params;  // Void: any list or a string (len), any list (push)
};

const std::vector<Builtin>& Builtins() {
    static const std::vector<Builtin> table = {
        {"len", Type::Num, {Type::Void}},
        {"eq", Type::Num, {Type::Str, Type::Str}},
        {"cmp", Type::Num, {Type::Str, Type::Str}},
        {"substr", Type::Str, {Type::Str, Type::Num, Type::Num}},
        {"find", Type::Num, {Type::Str, Type::Str}},
        {"upper", Type::Str, {Type::Str}},
        {"lower", Type::Str, {Type::Str}},
        {"split", Type::StrList, {Type::Str, Type::Str}},
        {"join", Type::Str, {Type::StrList, Type::Str}},
        {"abs", Type::Num, {Type::Num}},
        {"floor", Type::Num, {Type::Num}},
        {"min", Type::Num, {Type::Num, Type::Num}},
        {"max", Type::Num, {Type::Num, Type::Num}},
        {"str", Type::Str, {Type::Num}},
        {"num", Type::Num, {Type::Str}},
        {"push", Type::Num, {Type::Void, Type::Void}},
        {"readline", Type::Str, {}},
        {"eof", Type::Num, {}},
        {"print", Type::Void, {}},
        {"eprint", Type::Void, {}},
        // The library; Void: typed by the parser (LibraryCall).
        {"round", Type::Num, {Type::Num}},
        {"trunc", Type::Num, {Type::Num}},
        {"ceil", Type::Num, {Type::Num}},
        {"idiv", Type::Num, {Type::Num, Type::Num}},
        {"format", Type::Str, {Type::Num, Type::Num}},
        {"lpad", Type::Str, {Type::Str, Type::Num}},
        {"rpad", Type::Str, {Type::Str, Type::Num}},
        {"ord", Type::Num, {Type::Str, Type::Num}},
        {"chr", Type::Str, {Type::Num}},
        {"trim", Type::Str, {Type::Str}},
        {"replace", Type::Str, {Type::Str, Type::Str, Type::Str}},
        {"startswith", Type::Num, {Type::Str, Type::Str}},
        {"endswith", Type::Num, {Type::Str, Type::Str}},
        {"repeat", Type::Str, {Type::Str, Type::Num}},
        {"sort", Type::Void, {}},
        {"reverse", Type::Void, {}},
        {"slice", Type::Void, {}},
        {"indexof", Type::Void, {}},
        {"insert", Type::Void, {}},
        {"remove", Type::Void, {}},
        {"pop", Type::Void, {}},
    };
    return table;
}

// Returns null for an unknown name. BuiltinCall turns that into a fault unless the name is argc or
// argv and script arguments are on.
const Builtin* FindBuiltin(const std::string& name) {
    for (const Builtin& b : Builtins())
        if (name == b.name) return &b;
    return nullptr;
}

// One-argument functions that Call accepts once a plugin directive has been seen. "pow" is handled
// beside them because it takes two.
const std::set<std::string> MATH_ONE = {"sin", "cos", "tan", "sqrt", "exp", "log"};

// Meaningful for the two list types only: anything other than NumList yields Str. Callers test
// IsList first or already hold a list type.
Type ElementType(Type list) { return list == Type::NumList ? Type::Num : Type::Str; }

ExprPtr Node(Expr::Kind kind, Type type) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->type = type;
    return e;
}

// Reads the tokens into a Program, one function at a time.
class Parser {
public:
    Parser(std::vector<Token> toks, const std::vector<HostFunction>& hostFunctions,
           bool scriptArguments)
        : tokens(std::move(toks)), hosts(hostFunctions), arguments(scriptArguments) {
        // The End token makes tokens.size() - 1 valid even for an empty script. Peek clamps to it,
        // so looking past the end keeps returning End.
        tokens.push_back({Token::End, ""});
    }

    // Makes two passes over the same tokens: the first collects signatures, the second reads
    // globals and bodies. The finished program is moved out, so a Parser is good for one call.
    std::unique_ptr<Program> ParseProgram() {
        program = std::make_unique<Program>();
        try {
            CollectFunctions();
            for (pos = 0; Peek().kind != Token::End;) TopLevel();
        } catch (Error& e) {
            // Peek() is the token where reading stopped, which may be just after the one at fault.
            // The line is counted within the file that token came from, and the message does not
            // name that file.
            e.message += " (line " + std::to_string(Peek().line) + ")";
            throw;
        }
        return std::move(program);
    }

private:
    const Token& Peek(size_t ahead = 0) const {
        return tokens[std::min(pos + ahead, tokens.size() - 1)];
    }
    bool IsPunct(const char* p, size_t ahead = 0) const {
        return Peek(ahead).kind == Token::Punct && Peek(ahead).text == p;
    }
    // Consumes the sign only on a match and otherwise leaves pos alone, so it can serve as a test
    // in loops and optional parts.
    bool Accept(const char* p) {
        if (!IsPunct(p)) return false;
        ++pos;
        return true;
    }
    void Expect(const char* p, int code) {
        if (!Accept(p)) LoadFail(code, std::string("Symbol '") + p + "' expected");
    }
    std::string ExpectName() {
        if (Peek().kind != Token::Name) LoadFail(1, "a name expected");
        return tokens[pos++].text;
    }
    bool AtType() const {
        return Peek().kind == Token::Name && (Peek().text == "num" || Peek().text == "str");
    }
    // Expects pos to be on a type word and does not check it: whatever is not "str" counts as num.
    // Callers test AtType first or rely on the first pass having done so.
    Type ParseType() {
        bool text = tokens[pos++].text == "str";
        // Both brackets must follow directly. "num[] a" gives NumList, while a lone "[" is left
        // for the caller to deal with.
        if (IsPunct("[") && IsPunct("]", 1)) {
            pos += 2;
            return text ? Type::StrList : Type::NumList;
        }
        return text ? Type::Str : Type::Num;
    }

    // First pass: every function's signature, so calls may come first.
    void CollectFunctions() {
        for (pos = 0; Peek().kind != Token::End;) {
            if (Peek().kind == Token::Plugin) {
                // Set during the first pass, so a plugin directive enables the math functions for
                // the whole script, including functions written above it.
                plugin = true;
                ++pos;
                continue;
            }
            bool isVoid = Peek().kind == Token::Name && Peek().text == "void";
            if (!isVoid && !AtType()) LoadFail(0, "only declarations and functions here");
            Function f;
            f.result = isVoid ? (++pos, Type::Void) : ParseType();
            f.name = ExpectName();
            if (!Accept("(")) {
                // Globals are only stepped over here. If the ";" is missing, SkipPast may run to
                // End without a fault, and TopLevel reports it in the second pass.
                SkipPast(";");
                continue;
            }
            for (bool first = true; !Accept(")"); first = false) {
                if (!first) Expect(",", 1);
                if (!AtType()) LoadFail(1, "a parameter type expected");
                f.params.push_back(ParseType());
                // The parameter name is checked but dropped; FunctionBody reads it again when it
                // hands out slots.
                ExpectName();
            }
            if (!IsPunct("{")) LoadFail(13, "Symbol '{' expected");
            SkipBody();
            // The index is taken before the push, so it is the place the function is about to get.
            // No functions are added after this pass, which keeps references and pointers into the
            // vector valid while bodies are read.
            program->functionIndex[f.name] = static_cast<int>(program->functions.size());
            program->functions.push_back(std::move(f));
        }
    }
    void SkipPast(const char* p) {
        while (Peek().kind != Token::End && !Accept(p)) ++pos;
    }
    // Enters on "{" and stops just past its matching "}". Braces inside strings do not count,
    // because those are Text tokens.
    void SkipBody() {
        int level = 0;
        do {
            if (Peek().kind == Token::End) LoadFail(0, "'{' never closed");
            if (IsPunct("{")) ++level;
            if (IsPunct("}")) --level;
            ++pos;
        } while (level > 0);
    }

    // Second pass over one declaration. It takes the type word and the function lookup without
    // checks, because CollectFunctions has already walked the same tokens and faulted on anything
    // else.
    void TopLevel() {
        if (Peek().kind == Token::Plugin) {
            ++pos;
            return;
        }
        bool isVoid = Peek().text == "void";
        Type type = isVoid ? (++pos, Type::Void) : ParseType();
        if (IsPunct("(", 1)) {
            FunctionBody(program->functionIndex.at(Peek().text));
            return;
        }
        for (;;) {
            std::string name = ExpectName();
            Global g{name, type, nullptr};
            if (Accept("=")) g.init = Expression(type);
            Need(g.init.get(), type);
            // Registered after its own initialiser and before the next name, so "num a = 1, b =
            // a;" finds a. Unlike functions, a global must stand above the code that uses it.
            globals[name] = {true, static_cast<int>(program->globals.size())};
            globalTypes[name] = type;
            program->globals.push_back(std::move(g));
            if (Accept(";")) break;
            Expect(",", 11);
        }
    }

    void FunctionBody(int index) {
        function = &program->functions[index];
        locals.clear();
        ++pos;  // the name
        Expect("(", 1);
        while (!Accept(")")) {
            // The comma can be optional here because the first pass has already insisted on it.
            Accept(",");
            Type type = ParseType();
            std::string name = ExpectName();
            // Checked here because Declare would accept a repeat of the same type and return the
            // old slot. "num f(num a, num a)" would then have two parameters but one slot.
            if (locals.count(name)) LoadFail(0, "parameter '" + name + "' is declared twice");
            // Parameters are declared before the body is read and in order, so they take the first
            // local slots: in "num f(num a, str b)" a is slot 0 and b is slot 1.
            Declare(name, type);
        }
        Expect("{", 13);
        while (!Accept("}")) {
            if (Peek().kind == Token::End) LoadFail(0, "'{' never closed");
            Statement(function->body);
        }
        function = nullptr;
    }

    // Locals belong to the whole function, not to a block. Two loops that both declare "num i"
    // share one slot, while declaring i again as str is a fault.
    Slot Declare(const std::string& name, Type type) {
        auto found = locals.find(name);
        if (found != locals.end()) {
            if (function->locals[found->second.index] != type)
                LoadFail(28, "redeclared as another type");
            return found->second;
        }
        Slot slot{false, static_cast<int>(function->locals.size())};
        function->locals.push_back(type);
        locals[name] = slot;
        return slot;
    }

    // A local hides a global of the same name from its declaration onwards; before that the name
    // still means the global. On failure slot and type stay untouched, so callers must not read
    // them.
    bool Lookup(const std::string& name, Slot& slot, Type& type) const {
        auto local = locals.find(name);
        if (local != locals.end()) {
            slot = local->second;
            type = function->locals[slot.index];
            return true;
        }
        auto global = globals.find(name);
        if (global == globals.end()) return false;
        slot = global->second;
        type = globalTypes.at(name);
        return true;
    }

    static void Need(const Expr* e, Type type) {
        // A null expression passes: that is a declaration without an initialiser.
        if (e && e->type != type) LoadFail(28, "a value of another type");
    }

    void Braced(Block& block) {
        Expect("{", 13);
        while (!Accept("}")) {
            if (Peek().kind == Token::End) LoadFail(0, "'{' never closed");
            Statement(block);
        }
    }

    StmtPtr NewStmt(Stmt::Kind kind) {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        return s;
    }

    void Statement(Block& out) {
        const std::string& word = Peek().text;
        if (Peek().kind == Token::Name) {
            // "num" and "str" are also built-in functions, so a type word followed by "(" is a
            // call and falls through to Simple.
            if (AtType() && !IsPunct("(", 1)) return Declaration(out);
            if (word == "if") return If(out);
            if (word == "while") return While(out);
            if (word == "for") return For(out);
            if (word == "break" || word == "continue") {
                out.push_back(NewStmt(word == "break" ? Stmt::Break : Stmt::Continue));
                ++pos;
                return Expect(";", 11);
            }
            if (word == "return") return Return(out);
        }
        Simple(out);
        Expect(";", 11);
    }

    void Declaration(Block& out) {
        Type type = ParseType();
        for (;;) {
            std::string name = ExpectName();
            auto s = NewStmt(Stmt::Decl);
            s->type = type;
            // The value is read before the name is declared. In "num x = x + 1;" the x on the
            // right is therefore an earlier local or a global, or a fault if there is neither. The
            // hint gives "num[] a = [];" its type.
            if (Accept("=")) s->value = Expression(type);
            Need(s->value.get(), type);
            s->slot = Declare(name, type);
            // A declaration with several names becomes one Decl statement per name, in the order
            // written, so a later initialiser can use an earlier name.
            out.push_back(std::move(s));
            if (Accept(";")) return;
            Expect(",", 11);
        }
    }

    static bool IsCompound(const Token& t) {
        static const std::set<std::string> OPS = {"+=", "-=", "*=", "/=", "%="};
        return t.kind == Token::Punct && OPS.count(t.text) > 0;
    }
    // "x++" and "x--": two signs, then the end of the statement or the step.
    bool AtStep(size_t at) const {
        return (IsPunct("+", at) && IsPunct("+", at + 1)) ||
               (IsPunct("-", at) && IsPunct("-", at + 1));
    }

    // Deep copy, needed because child nodes have a single owner and the long form of "a[i] += 1"
    // uses the index in two places. A field added to Expr must be copied here as well, or the
    // element read would differ from the element written.
    static ExprPtr Copy(const Expr& e) {
        auto c = std::make_unique<Expr>();
        c->kind = e.kind;
        c->type = e.type;
        c->number = e.number;
        c->text = e.text;
        c->slot = e.slot;
        c->callKind = e.callKind;
        c->callee = e.callee;
        for (const ExprPtr& k : e.kids) c->kids.push_back(Copy(*k));
        return c;
    }

    // An assignment, an element assignment or a call (no ";"). "x OP= e",
    // "x++" and "x--" are the long form x = x OP (e), an element's index
    // written (and evaluated) twice.
    void Simple(Block& out) {
        // One token of lookahead after the name decides. "x = 1", "x[0] = 1", "x += 1" and "x++"
        // are assignments; everything else is read as an expression and must turn out to be a
        // call.
        const bool target = Peek().kind == Token::Name && (IsPunct("=", 1) || IsPunct("[", 1) ||
                                                           IsCompound(Peek(1)) || AtStep(1));
        if (target) {
            Slot slot;
            Type type;
            const std::string name = Peek().text;
            if (!Lookup(name, slot, type)) LoadFail(27, "Undefined variable");
            ++pos;
            auto s = NewStmt(Stmt::Assign);
            s->slot = slot;
            // The current value of the target, used as the left operand of the long form. A plain
            // "=" does not need it and drops it.
            ExprPtr read = Node(Expr::Var, type);
            read->text = name;
            read->slot = slot;
            if (Accept("[")) {
                if (!IsList(type)) LoadFail(24, "index of a non-list");
                s->kind = Stmt::IndexAssign;
                s->index = Expression(Type::Num);
                Need(s->index.get(), Type::Num);
                Expect("]", 1);
                type = ElementType(type);
                ExprPtr element = Node(Expr::Index, type);
                element->kids.push_back(std::move(read));
                // "a[i] += 2" ends up as an IndexAssign with index i and the value a[i] + 2, where
                // the inner i is this copy.
                element->kids.push_back(Copy(*s->index));
                read = std::move(element);
            }
            if (IsCompound(Peek()) || AtStep(0)) {
                const bool step = AtStep(0);
                // The operator is the first character of the token: "+" from "+=", and also "+"
                // from the first of the two signs in "++".
                std::string op(1, Peek().text[0]);
                pos += step ? 2 : 1;
                ExprPtr value;
                if (step) {
                    if (type != Type::Num) LoadFail(20, "++ or -- of a non-number");
                    value = Node(Expr::Number, Type::Num);
                    value->number = 1;
                } else {
                    value = Expression(type);
                }
                // The type is worked out before the operands are moved into Binary, since read and
                // value are null afterwards.
                Type result = SumType(op, read->type, value->type);
                s->value = Binary(op, std::move(read), std::move(value), result);
                // The result must still fit the target. With a number n, "n += "a"" makes a string
                // out of number + string and is refused here with 28.
                Need(s->value.get(), type);
                out.push_back(std::move(s));
                return;
            }
            Expect("=", 1);
            s->value = Expression(type);
            Need(s->value.get(), type);
            out.push_back(std::move(s));
            return;
        }
        auto s = NewStmt(Stmt::Eval);
        s->value = Expression(Type::Void);
        // Refuses a statement such as "x == 1;" or "x + 1;", whose result would go nowhere.
        if (s->value->kind != Expr::Call) LoadFail(0, "not a statement");
        out.push_back(std::move(s));
    }

    ExprPtr Condition() {
        Expect("(", 1);
        ExprPtr c = Expression(Type::Num);
        if (c->type != Type::Num) LoadFail(22, "a condition must be a number");
        Expect(")", 1);
        return c;
    }

    void If(Block& out) {
        ++pos;
        auto s = NewStmt(Stmt::If);
        s->cond = Condition();
        Braced(s->body);
        if (Peek().text == "else" && Peek().kind == Token::Name) {
            ++pos;
            if (Peek().text == "if") {
                // "else if" becomes a nested If inside orElse. Recursion handles a chain of them,
                // and the callee steps over the "if" word itself.
                If(s->orElse);
            } else {
                Braced(s->orElse);
            }
        }
        out.push_back(std::move(s));
    }

    void While(Block& out) {
        ++pos;
        auto s = NewStmt(Stmt::While);
        s->cond = Condition();
        Braced(s->body);
        out.push_back(std::move(s));
    }

    void For(Block& out) {
        ++pos;
        auto s = NewStmt(Stmt::For);
        Expect("(", 1);
        if (AtType()) {
            // Declaration consumes its own ";", while the other branch has to ask for it.
            Declaration(s->init);
        } else {
            if (!IsPunct(";")) Simple(s->init);
            Expect(";", 11);
        }
        if (!IsPunct(";")) {
            // When the condition is left out, cond stays null.
            s->cond = Expression(Type::Num);
            if (s->cond->type != Type::Num) LoadFail(22, "a condition must be a number");
        }
        Expect(";", 11);
        // The step is read before the body, so its names must be declared already; a local first
        // declared inside the body is not found here.
        if (!IsPunct(")")) Simple(s->step);
        Expect(")", 1);
        Braced(s->body);
        out.push_back(std::move(s));
    }

    void Return(Block& out) {
        ++pos;
        auto s = NewStmt(Stmt::Return);
        if (!IsPunct(";")) s->value = Expression(function->result);
        // A void function must return without a value; any other must return one of exactly its
        // result type.
        if (function->result == Type::Void ? s->value != nullptr
                                           : !s->value || s->value->type != function->result)
            LoadFail(28, "return of another type");
        Expect(";", 11);
        out.push_back(std::move(s));
    }

    // expr -> cmp { ("&&" | "||") cmp }
    ExprPtr Expression(Type hint) {
        ExprPtr left = Comparison(hint);
        // Both operators share one level and group to the left, so "a || b && c" means (a || b) &&
        // c.
        while (IsPunct("&&") || IsPunct("||")) {
            bool isAnd = tokens[pos++].text == "&&";
            ExprPtr right = Comparison(Type::Num);
            if (left->type != Type::Num || right->type != Type::Num)
                LoadFail(20, "logic of non-numbers");
            ExprPtr e = Node(isAnd ? Expr::And : Expr::Or, Type::Num);
            e->kids.push_back(std::move(left));
            e->kids.push_back(std::move(right));
            left = std::move(e);
        }
        return left;
    }

    ExprPtr Binary(std::string op, ExprPtr left, ExprPtr right, Type type) {
        ExprPtr e = Node(Expr::Binary, type);
        e->text = std::move(op);
        e->kids.push_back(std::move(left));
        e->kids.push_back(std::move(right));
        return e;
    }

    // cmp -> sum { ("<" | "<=" | ">" | ">=" | "==" | "!=") sum }
    ExprPtr Comparison(Type hint) {
        // The hint only reaches the leftmost operand and serves to type an empty list literal.
        // Operands to the right get a hint of their own.
        ExprPtr left = Sum(hint);
        static const char* const ops[] = {"<", "<=", ">", ">=", "==", "!="};
        for (;;) {
            const char* found = nullptr;
            // At most one entry can match, because the lexer delivers "<=" as a single token that
            // differs from "<".
            for (const char* op : ops)
                if (IsPunct(op)) found = op;
            if (!found) return left;
            ++pos;
            ExprPtr right = Sum(Type::Num);
            // Strings cannot be compared with these signs; scripts use eq or cmp instead. Since
            // the result is a number, "1 < 2 < 3" is accepted and read as (1 < 2) < 3.
            if (left->type != Type::Num || right->type != Type::Num)
                LoadFail(16, "compare non-numbers");
            left = Binary(found, std::move(left), std::move(right), Type::Num);
        }
    }

    // Gives the result type of an arithmetic operator or faults. Text works with "+" alone, and
    // order matters: 1 + "a" is a string, "a" + 1 is fault 17. Joining to the left makes 1 + 2 +
    // "a" add the numbers first.
    static Type SumType(const std::string& op, Type a, Type b) {
        bool textual = a == Type::Str || a == Type::StrList || b == Type::Str || b == Type::StrList;
        if (op == "+" && textual) {
            if (a == Type::Str && b == Type::Str) return Type::Str;
            if (a == Type::Num && b == Type::Str) return Type::Str;
            if (a == Type::Str && b == Type::Num) LoadFail(17, "string + number");
            // A string list takes a string or another string list on its right, and a string may
            // stand before a string list. Numbers and number lists do not join with string lists.
            if ((a == Type::StrList && (b == Type::Str || b == Type::StrList)) ||
                (a == Type::Str && b == Type::StrList))
                return Type::StrList;
            LoadFail(17, "no such concatenation");
        }
        if (textual) LoadFail(18, "arithmetic on text");
        if (op == "^" && b != Type::Num) LoadFail(19, "a list on the right of ^");
        // One list operand is enough to make the result a list: both [1, 2] * 3 and 3 - [1, 2] are
        // number lists.
        return a == Type::NumList || b == Type::NumList ? Type::NumList : Type::Num;
    }

    // sum -> term { ("+" | "-") term }
    ExprPtr Sum(Type hint) {
        ExprPtr left = Term(hint);
        while (IsPunct("+") || IsPunct("-")) {
            std::string op = tokens[pos++].text;
            // The left type is passed on as the hint, so in "xs + []" the empty list takes the
            // type of xs.
            ExprPtr right = Term(left->type);
            // Computed in its own step because the next line moves left and right away; reading
            // left->type among those arguments could hit a null pointer.
            Type type = SumType(op, left->type, right->type);
            left = Binary(op, std::move(left), std::move(right), type);
        }
        return left;
    }

    // term -> power { ("*" | "/" | "%") power }
    ExprPtr Term(Type hint) {
        ExprPtr left = Power(hint);
        while (IsPunct("*") || IsPunct("/") || IsPunct("%")) {
            std::string op = tokens[pos++].text;
            ExprPtr right = Power(left->type);
            Type type = SumType(op, left->type, right->type);
            left = Binary(op, std::move(left), std::move(right), type);
        }
        return left;
    }

    // power -> prefix [ "^" power ]
    ExprPtr Power(Type hint) {
        // A prefix sign binds tighter than "^", so "-2 ^ 2" is (-2) ^ 2, which is 4.
        ExprPtr left = Prefix(hint);
        if (!Accept("^")) return left;
        // Recursion makes "^" group to the right: "2 ^ 3 ^ 2" is 2 ^ 9 = 512. Going through Prefix
        // again also allows "2 ^ -1".
        ExprPtr right = Power(Type::Num);
        Type type = SumType("^", left->type, right->type);
        return Binary("^", std::move(left), std::move(right), type);
    }

    // prefix -> ("-" | "+" | "!") prefix | primary
    ExprPtr Prefix(Type hint) {
        if (IsPunct("-") || IsPunct("+") || IsPunct("!")) {
            std::string op = tokens[pos++].text;
            ExprPtr operand = Prefix(hint);
            // Minus also works on a number list and keeps the list type; "+" and "!" take a number
            // and nothing else.
            bool ok = operand->type == Type::Num || (op == "-" && operand->type == Type::NumList);
            if (!ok) LoadFail(20, "prefix operator on a non-number");
            ExprPtr e = Node(Expr::Unary, operand->type);
            e->text = op;
            e->kids.push_back(std::move(operand));
            return e;
        }
        return Primary(hint);
    }

    ExprPtr Primary(Type hint) {
        const Token& t = Peek();
        if (t.kind == Token::Number) {
            ExprPtr e = Node(Expr::Number, Type::Num);
            e->number = tokens[pos++].number;
            return e;
        }
        if (t.kind == Token::Text) {
            ExprPtr e = Node(Expr::Text, Type::Str);
            e->text = tokens[pos++].text;
            return e;
        }
        if (Accept("(")) {
            ExprPtr e = Expression(hint);
            Expect(")", 1);
            return e;
        }
        if (Accept("[")) return ListLiteral(hint);
        if (t.kind != Token::Name) LoadFail(1, "an operand expected");
        // A name followed by "(" is a call. Otherwise it must be a variable, since functions are
        // not values.
        if (IsPunct("(", 1)) return Call();
        return Variable();
    }

    // Called with "[" already consumed. A list hint fixes the type at once; otherwise Void stands
    // for "not known yet" until the first item settles it.
    ExprPtr ListLiteral(Type hint) {
        ExprPtr e = Node(Expr::List, IsList(hint) ? hint : Type::Void);
        while (!Accept("]")) {
            if (!e->kids.empty()) Expect(",", 1);
            ExprPtr item = Expression(Type::Void);
            if (e->kids.empty() && e->type == Type::Void)
                e->type = item->type == Type::Num ? Type::NumList : Type::StrList;
            if (item->type != ElementType(e->type)) LoadFail(24, "a list element of another type");
            e->kids.push_back(std::move(item));
        }
        if (e->type == Type::Void) LoadFail(24, "an empty list of no known type");
        return e;
    }

    ExprPtr Variable() {
        ExprPtr e = Node(Expr::Var, Type::Num);
        e->text = tokens[pos++].text;
        // Lookup overwrites the provisional Num type along with the slot.
        if (!Lookup(e->text, e->slot, e->type)) LoadFail(27, "Undefined variable");
        if (!Accept("[")) return e;
        if (!IsList(e->type)) LoadFail(24, "index of a non-list");
        ExprPtr index = Node(Expr::Index, ElementType(e->type));
        // The variable moves into the Index node as child 0 and the position follows as child 1,
        // the same layout that Simple builds for a compound assignment.
        index->kids.push_back(std::move(e));
        index->kids.push_back(Expression(Type::Num));
        Need(index->kids[1].get(), Type::Num);
        Expect("]", 1);
        return index;
    }

    std::vector<ExprPtr> Arguments(const std::vector<Type>& hints) {
        std::vector<ExprPtr> args;
        Expect("(", 1);
        while (!Accept(")")) {
            if (!args.empty()) Expect(",", 1);
            size_t i = args.size();
            // Surplus arguments are still read, with no hint, so that a wrong count is reported as
            // an arity fault and not as a syntax one.
            args.push_back(Expression(i < hints.size() ? hints[i] : Type::Void));
        }
        return args;
    }

    static void CheckArguments(const std::vector<ExprPtr>& args, const std::vector<Type>& params) {
        // Must come first, as the loop below indexes params by argument position.
        if (args.size() != params.size()) LoadFail(3, "arity");
        for (size_t i = 0; i < args.size(); ++i)
            if (params[i] != Type::Void && args[i]->type != params[i])
                LoadFail(24, "argument type");
    }

    // Names are tried in a fixed order: script functions, host functions, plugin math, built-ins.
    // The first match wins, so a script that defines its own len hides the built-in.
    ExprPtr Call() {
        std::string name = tokens[pos++].text;
        ExprPtr e = Node(Expr::Call, Type::Num);
        e->text = name;
        auto script = program->functionIndex.find(name);
        if (script != program->functionIndex.end()) {
            const Function& f = program->functions[script->second];
            e->callKind = CallKind::Script;
            // An index into the program's functions here, but into the hosts list for a host call,
            // so callKind is needed to read callee correctly.
            e->callee = script->second;
            e->type = f.result;
            e->kids = Arguments(f.params);
            CheckArguments(e->kids, f.params);
            return e;
        }
        for (size_t i = 0; i < hosts.size(); ++i) {
            if (hosts[i].name != name) continue;
            e->callKind = CallKind::Host;
            e->callee = static_cast<int>(i);
            e->type = hosts[i].result;
            e->kids = Arguments(hosts[i].params);
            CheckArguments(e->kids, hosts[i].params);
            return e;
        }
        if (plugin && (MATH_ONE.count(name) || name == "pow")) {
            std::vector<Type> params(name == "pow" ? 2 : 1, Type::Num);
            e->callKind = CallKind::Plugin;
            e->kids = Arguments(params);
            CheckArguments(e->kids, params);
            return e;
        }
        return BuiltinCall(std::move(e));
    }

    ExprPtr BuiltinCall(ExprPtr e) {
        const Builtin* b = FindBuiltin(e->text);
        // argc and argv exist only if the caller of Parse asked for them. They have no table row,
        // so b is null on this path and must not be used before the return below.
        bool argumentsCall = arguments && (e->text == "argc" || e->text == "argv");
        if (!b && !argumentsCall) LoadFail(27, "no function named '" + e->text + "'");
        e->callKind = CallKind::Builtin;
        if (argumentsCall) {
            e->type = e->text == "argc" ? Type::Num : Type::Str;
            e->kids = Arguments({Type::Num});
            CheckArguments(e->kids,
                           e->text == "argc" ? std::vector<Type>{} : std::vector<Type>{Type::Num});
            return e;
        }
        e->type = b->result;
        e->kids = Arguments(b->params);
        // These two accept any number and types of arguments, so they leave before the checks.
        if (e->text == "print" || e->text == "eprint") return e;
        // Must run before CheckArguments: rows such as sort have an empty parameter list in the
        // table, and their correct calls would fail on arity.
        if (LibraryCall(*e)) return e;
        CheckArguments(e->kids, b->params);
        // The table marks this parameter as Void, which lets any type through, so a number has to
        // be refused here.
        if (e->text == "len" && e->kids[0]->type == Type::Num) LoadFail(24, "len of a number");
        if (e->text == "push") CheckPush(*e);
        return e;
    }

    // The built-ins whose arity or types vary: min, max, find, and the list
    // functions. True when e is one of them (checked and typed here).
    static bool LibraryCall(Expr& e) {
        const std::string& name = e.text;
        const size_t count = e.kids.size();
        auto type = [&](size_t i) { return e.kids[i]->type; };
        if (name == "min" || name == "max") {
            if (count == 0) LoadFail(3, "arity");
            for (size_t i = 0; i < count; ++i)
                if (count == 1 ? type(i) != Type::NumList : type(i) != Type::Num)
                    LoadFail(24, "min/max arguments");
            e.type = Type::Num;
            return true;
        }
        if (name == "find") {
            if (count < 2 || count > 3) LoadFail(3, "arity");
            std::vector<Type> params{Type::Str, Type::Str, Type::Num};
            // Cuts the optional third parameter when two arguments were given, so that
            // CheckArguments sees matching sizes.
            params.resize(count);
            CheckArguments(e.kids, params);
            e.type = Type::Num;
            return true;
        }
        static const std::map<std::string, size_t> LISTS = {
            {"sort", 1},   {"reverse", 1}, {"slice", 3}, {"indexof", 2},
            {"insert", 3}, {"remove", 2},  {"pop", 1}};
        auto found = LISTS.find(name);
        if (found == LISTS.end()) return false;
        if (count != found->second) LoadFail(3, "arity");
        // There is at least one argument here, because the arity was just matched and the smallest
        // in the table is 1.
        const Type list = type(0);
        // A string is let through for reverse alone, whose result type is then Str as well.
        if (!IsList(list) && !(name == "reverse" && list == Type::Str)) LoadFail(24, "not a list");
        const bool changes = name == "insert" || name == "remove" || name == "pop";
        // These work on the list in place, so the first argument must be a plain variable; a
        // literal or a call result has no slot to change.
        if (changes && e.kids[0]->kind != Expr::Var) LoadFail(2, "changes a list variable");
        if (name == "slice" && (type(1) != Type::Num || type(2) != Type::Num))
            LoadFail(24, "slice positions");
        if ((name == "insert" || name == "remove") && type(1) != Type::Num)
            LoadFail(24, "a position");
        if (name == "indexof" && type(1) != ElementType(list))
            LoadFail(24, "indexof of another type");
        if (name == "insert" && type(2) != ElementType(list))
            LoadFail(24, "insert of another type");
        if (name == "sort" || name == "reverse" || name == "slice")
            e.type = list;
        else if (name == "remove" || name == "pop")
            e.type = ElementType(list);
        else
            e.type = Type::Num;
        return true;
    }

    // Runs after CheckArguments has confirmed two arguments, so both children exist.
    static void CheckPush(const Expr& e) {
        if (e.kids[0]->kind != Expr::Var || !IsList(e.kids[0]->type))
            LoadFail(24, "push needs a list variable");
        if (e.kids[1]->type != ElementType(e.kids[0]->type)) LoadFail(24, "push of another type");
    }

    std::vector<Token> tokens;
    // A reference, so the list must outlive the parser. Parse keeps to this by using a temporary
    // parser within one call.
    const std::vector<HostFunction>& hosts;
    bool arguments;
    bool plugin = false;
    size_t pos = 0;
    std::unique_ptr<Program> program;
    // Filled together with globalTypes in TopLevel. Lookup finds the slot here and then expects
    // the type to be there too.
    std::map<std::string, Slot> globals;
    std::map<std::string, Type> globalTypes;
    std::map<std::string, Slot> locals;
    // The function whose body is being read, pointing into program->functions. Local slots and the
    // expected return type come from it.
    Function* function = nullptr;
};

}  // namespace

bool IsList(Type type) { return type == Type::NumList || type == Type::StrList; }

Value DefaultValue(Type type) {
    switch (type) {
        case Type::Str:
            return std::string();
        case Type::NumList:
            return std::vector<double>();
        case Type::StrList:
            return std::vector<std::string>();
        // Covers Num and also Void, so a type without a value of its own gets 0 as well.
        default:
            return 0.0;
    }
}

// The whole text, includes and all, becomes tokens before parsing starts, so a lexer fault
// anywhere is reported ahead of a parser one. Host calls are stored as positions in hosts, which
// ties the result to the order of that list.
std::unique_ptr<Program> Parse(const std::string& text, const std::string& file,
                               const std::vector<HostFunction>& hosts, bool scriptArguments) {
    std::vector<Token> tokens;
    Lexer(tokens, 0).Lex(text, file);
    return Parser(std::move(tokens), hosts, scriptArguments).ParseProgram();
}

}  // namespace qnref
