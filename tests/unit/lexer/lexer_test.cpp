// Lexer tests: GetToken1 driven directly over program texts with the test
// block set registered, checking the tokens it cuts, the lines it stamps,
// the declarations it carries out and the errors it reports.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "TestBlocks.h"
#include "TestEngine.h"
#include "qnscript.h"

namespace {

using qntest::Text;

// What a token looks like from outside: its text, kind and line.
struct Tok {
    std::string text;
    int kind;
    int line;
    bool operator==(const Tok& other) const {
        return text == other.text && kind == other.kind && line == other.line;
    }
};

std::ostream& operator<<(std::ostream& out, const Tok& t) {
    return out << "{\"" << t.text << "\", " << t.kind << ", " << t.line << "}";
}

constexpr int VAR = TOKEN_VARIABLE;
constexpr int NUM = TOKEN_NUMBER;
constexpr int STR = TOKEN_STRING;
constexpr int OP = TOKEN_OPERATOR;
constexpr int ARITH = TOKEN_ARITH;
constexpr int KEY = TOKEN_KEYWORD;
constexpr int CALL = TOKEN_FUNCCALL;
constexpr int DEF = TOKEN_FUNCDEF;
constexpr int END = TOKEN_END;

// An engine with the test block set and the variables a, b and x (numbers)
// and s (a string). Rows the tests add to the token table belong to block 0.
class LexerTest : public ::testing::Test {
protected:
    LexerTest() {
        qntest::AddTestBlocks(engine);
        engine.varTable->Assign(1.0, Text("a"));
        engine.varTable->Assign(2.0, Text("b"));
        engine.varTable->Assign(3.0, Text("x"));
        engine.varTable->Assign(Text("text"), Text("s"));
    }

    void Register(const char* text, int kind, const char* closing) {
        engine.tokenTable->Add(Text(text), 20, kind, 0, Text(closing), -1, 0, nullptr, Text(""));
    }

    // Sets the program as Compile would and starts the line counter at 1.
    // The error state of a previous program is cleared, as a host may.
    void Load(const std::string& program) {
        engine.errorFlag = 0;
        engine.reports.clear();
        free(engine.GetProgram());
        char* copy = static_cast<char*>(malloc(program.size() + 1));
        memcpy(copy, program.data(), program.size());
        copy[program.size()] = '\0';
        engine.SetProgram(copy);
        engine.scanPosition = engine.lineStart = engine.programText;
        line = 1;
    }

    void Skip(int count) {
        for (int i = 0; i < count; ++i) engine.GetToken1(line);
    }

    const TokenInfo& Next() {
        engine.GetToken1(line);
        return *engine.currentToken;
    }

    // Every token up to and including the end token, or up to an error.
    std::vector<Tok> Lex(const std::string& program) {
        Load(program);
        std::vector<Tok> tokens;
        for (int guard = 0; guard < 1000; ++guard) {
            const TokenInfo& t = Next();
            if (engine.errorFlag) break;
            tokens.push_back({t.text, t.kind, t.line});
            if (t.kind == END) break;
        }
        return tokens;
    }

    // Offset of the token's line start in the program text.
    long LineStartOf(const TokenInfo& t) const { return t.lineStart - engine.programText; }

    qntest::RecordingEngine engine;
    int line = 1;
};

TEST_F(LexerTest, CutsTextIntoTokens) {
    struct Case {
        const char* program;
        std::vector<Tok> tokens;
    };
    const Case CASES[] = {
        {"a = 12;", {{"a", VAR, 1}, {"=", KEY, 1}, {"12", NUM, 1}, {";", KEY, 1}, {"", END, 1}}},
        // The run stops at "-", which does not form runs.
        {"x<=-1", {{"x", VAR, 1}, {"<=", OP, 1}, {"-", ARITH, 1}, {"1", NUM, 1}, {"", END, 1}}},
        {"a && b", {{"a", VAR, 1}, {"&&", OP, 1}, {"b", VAR, 1}, {"", END, 1}}},
        {"a ||b", {{"a", VAR, 1}, {"||", OP, 1}, {"b", VAR, 1}, {"", END, 1}}},
        {"!a != b==x",
         {{"!", OP, 1},
          {"a", VAR, 1},
          {"!=", OP, 1},
          {"b", VAR, 1},
          {"==", OP, 1},
          {"x", VAR, 1},
          {"", END, 1}}},
        {"(a+b)*x%2^a/b",
         {{"(", KEY, 1},
          {"a", VAR, 1},
          {"+", ARITH, 1},
          {"b", VAR, 1},
          {")", KEY, 1},
          {"*", ARITH, 1},
          {"x", VAR, 1},
          {"%", ARITH, 1},
          {"2", NUM, 1},
          {"^", ARITH, 1},
          {"a", VAR, 1},
          {"/", ARITH, 1},
          {"b", VAR, 1},
          {"", END, 1}}},
        // An exponent keeps its sign; a sign not followed by a digit, or after
        // a name, is an operator.
        {"1e-5", {{"1e-5", NUM, 1}, {"", END, 1}}},
        {"2.5E+10-3", {{"2.5E+10", NUM, 1}, {"-", ARITH, 1}, {"3", NUM, 1}, {"", END, 1}}},
        {"1e+", {{"1e", NUM, 1}, {"+", ARITH, 1}, {"", END, 1}}},
        {"3-5", {{"3", NUM, 1}, {"-", ARITH, 1}, {"5", NUM, 1}, {"", END, 1}}},
        {"12abc;", {{"12abc", NUM, 1}, {";", KEY, 1}, {"", END, 1}}},
        // Blanks, tabs and carriage returns separate; only line feeds count.
        {" \t a\r\n\n\tb \r\n", {{"a", VAR, 1}, {"b", VAR, 3}, {"", END, 4}}},
        {"", {{"", END, 1}}},
        {"\n\n", {{"", END, 3}}},
        // A registered word stays a table token when "(" follows it.
        {"var(", {{"var", KEY, 1}, {"(", KEY, 1}, {"", END, 1}}},
        // A name before "(" is a call whether or not it is defined; line
        // ends between the two are looked past but counted later.
        {"f(a)", {{"f", CALL, 1}, {"(", KEY, 1}, {"a", VAR, 1}, {")", KEY, 1}, {"", END, 1}}},
        {"g \t\r\n\n (", {{"g", CALL, 1}, {"(", KEY, 3}, {"", END, 3}}},
        // Three slashes: the comment opener "//" and contents from the third.
        {"a///b\nx", {{"a", VAR, 1}, {"/b", KEY, 2}, {"x", VAR, 2}, {"", END, 2}}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(Lex(c.program), c.tokens);
        EXPECT_TRUE(engine.reports.empty());
    }
}

TEST_F(LexerTest, RunsStopAfterCommentOpeners) {
    // "=/" and "=/*" are registered so that the runs can be seen whole; the
    // run "=/*" is not cut back to the registered opener "=/".
    Register("/*", KEY, "*/");
    Register("=/", OP, "");
    Register("=/*", OP, "");
    Register("<<", OP, "");
    const std::vector<Tok> expected = {
        {"a", VAR, 1}, {"=/*", OP, 1}, {"b", VAR, 1},   {"=/", OP, 1},
        {"x", VAR, 1}, {"<<", OP, 1},  {"-", ARITH, 1}, {" two\nlines ", KEY, 2},
        {"a", VAR, 2}, {"", END, 2}};
    EXPECT_EQ(Lex("a=/*b =/x<<-/* two\nlines */a"), expected);
    // "/*" ends its run even when a run character follows it.
    const std::vector<Tok> empty = {{"x", VAR, 1}, {"", KEY, 1}, {"b", VAR, 1}, {"", END, 1}};
    EXPECT_EQ(Lex("x/**/b"), empty);
}

// Rows entered in the token table between two reads count from the next
// read on, one-byte texts and longer ones alike, and of two rows with the
// same text the first entered is the one found.
TEST_F(LexerTest, FindsRowsEnteredWhileReading) {
    engine.varTable->Assign(0.0, Text("zz"));
    Load("a . zz . zz");
    EXPECT_EQ(Next().kind, VAR);
    engine.tokenTable->Add(Text("."), 31, KEY, 0, Text(""), -1, 0, nullptr, Text(""));
    engine.tokenTable->Add(Text("."), 32, KEY, 0, Text(""), -1, 0, nullptr, Text(""));
    const TokenInfo& dot = Next();
    EXPECT_EQ(dot.kind, KEY);
    EXPECT_EQ(dot.keywordId, 31);
    EXPECT_EQ(Next().kind, VAR);
    engine.tokenTable->Add(Text("zz"), 33, ARITH, 0, Text(""), -1, 0, nullptr, Text(""));
    EXPECT_EQ(Next().keywordId, 31);
    const TokenInfo& zz = Next();
    EXPECT_EQ(zz.kind, ARITH);
    EXPECT_EQ(zz.keywordId, 33);
    EXPECT_TRUE(engine.reports.empty());
}

// The variable table as it stands at each read decides: a variable made
// again after it was removed is the new one, an alias redirects, and one
// that is gone is undefined.
TEST_F(LexerTest, VariablesAsTheTableHoldsThemAtEachRead) {
    Load("a a a a b b");
    EXPECT_EQ(Next().variable, engine.varTable->Find(Text("a")));
    delete engine.varTable->Remove(Text("a"));
    QN_Variable* again = engine.varTable->Assign(Text("again"), Text("a"));
    const TokenInfo& second = Next();
    EXPECT_EQ(second.variable, again);
    EXPECT_EQ(second.valueType, STR);
    engine.varTable->aliasEnabled = 1;
    engine.varTable->SetAlias(Text("a"), Text("x"));
    EXPECT_EQ(Next().variable, engine.varTable->Find(Text("x")));
    engine.varTable->aliasEnabled = 0;
    EXPECT_EQ(Next().variable, again);
    EXPECT_EQ(Next().variable, engine.varTable->Find(Text("b")));
    delete engine.varTable->Remove(Text("b"));
    Next();
    EXPECT_EQ(engine.Only().code, 27);
}

// A set replaced by another string in the middle of a text counts from the
// next read on.
TEST_F(LexerTest, FollowsACharacterSetReplacedWhileReading) {
    Register(".", KEY, "");
    engine.varTable->Assign(0.0, Text("a.b"));
    engine.varTable->Assign(0.0, Text("c"));
    Load("a.b a.b c");
    EXPECT_STREQ(Next().text, "a.b");
    char* before = engine.delimiters;
    engine.delimiters = QN_StrDup((std::string(before) + ".").c_str());
    free(before);
    EXPECT_STREQ(Next().text, "a");
    EXPECT_STREQ(Next().text, ".");
    EXPECT_STREQ(Next().text, "b");
    EXPECT_STREQ(Next().text, "c");
}

TEST_F(LexerTest, FollowsChangesToTheCharacterSets) {
    Register(".", KEY, "");
    Register("++", ARITH, "");
    engine.varTable->Assign(0.0, Text("a.b"));
    EXPECT_EQ(Lex("a.b++"),
              (std::vector<Tok>{{"a.b", VAR, 1}, {"+", ARITH, 1}, {"+", ARITH, 1}, {"", END, 1}}));
    // A new delimiter set, and a run set changed in place ("&" becomes "+").
    const std::string withFullStop = std::string(engine.delimiters) + ".";
    free(engine.delimiters);
    engine.delimiters = QN_StrDup(withFullStop.c_str());
    *strchr(engine.multiDelimiters, '&') = '+';
    EXPECT_EQ(Lex("a.b++"),
              (std::vector<Tok>{
                  {"a", VAR, 1}, {".", KEY, 1}, {"b", VAR, 1}, {"++", ARITH, 1}, {"", END, 1}}));
}

TEST_F(LexerTest, ClassifiesTokens) {
    Load("a = 7 s;");
    const TokenInfo& a = Next();
    EXPECT_EQ(a.keywordId, -1);
    EXPECT_EQ(a.blockIndex, 0);
    EXPECT_EQ(a.valueType, NUM);
    EXPECT_EQ(a.variable, engine.varTable->Find(Text("a")));
    const TokenInfo& equals = Next();
    EXPECT_EQ(equals.keywordId, qntest::TEST_ID_ASSIGN);
    EXPECT_EQ(equals.blockIndex, 0);
    EXPECT_EQ(equals.valueType, -1);
    // The argument types and the library name are the table's own.
    const int row = engine.tokenTable->Find(Text("="));
    ASSERT_GE(row, 0);
    EXPECT_EQ(equals.argTypes,
              reinterpret_cast<QN_List*>(
                  engine.tokenTable->GetList(TOKEN_COLUMN_ARGTYPES)->intArray[row]));
    EXPECT_EQ(equals.libraryName, engine.tokenTable->GetList(TOKEN_COLUMN_LIBRARY)->strArray[row]);
    const TokenInfo& seven = Next();
    EXPECT_EQ(seven.keywordId, -1);
    EXPECT_EQ(seven.blockIndex, 0);
    EXPECT_EQ(seven.valueType, NUM);
    EXPECT_EQ(seven.numValue, 7.0);
    const TokenInfo& s = Next();
    EXPECT_EQ(s.valueType, STR);
    Next();
    const TokenInfo& end = Next();
    EXPECT_EQ(end.kind, END);
    EXPECT_STREQ(end.text, "");
    EXPECT_EQ(end.keywordId, -1);
    EXPECT_EQ(end.blockIndex, -1);
    EXPECT_EQ(end.valueType, VALUE_END);
    // Reading on at the end keeps giving the end token.
    EXPECT_EQ(Next().kind, END);
    EXPECT_TRUE(engine.reports.empty());
}

TEST_F(LexerTest, ReadsNumbersLikeStrtod) {
    struct Case {
        const char* program;
        double value;
    };
    const Case CASES[] = {
        {"12", 12.0},     {"3.14", 3.14}, {"1e5", 100000.0}, {"1e", 1.0},    {"12abc", 12.0},
        {"0.5e3", 500.0}, {"007", 7.0},   {"0x1A", 26.0},    {"2.5.7", 2.5}, {"1&&2", 1.0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.program);
        Load(c.program);
        const TokenInfo& t = Next();
        EXPECT_EQ(t.kind, NUM);
        EXPECT_STREQ(t.text, c.program);
        EXPECT_DOUBLE_EQ(t.numValue, c.value);
    }
    // Whole numbers of every length read exactly as strtod reads them, also
    // past the 15 digits that a double always holds exactly.
    std::string digits;
    for (const char* more : {"9", "0", "0", "7", "1", "9", "9", "2", "5", "4", "7", "4", "0", "9",
                             "9", "3", "1", "1", "8"}) {
        digits += more;
        SCOPED_TRACE(digits);
        Load(digits);
        EXPECT_EQ(Next().numValue, std::strtod(digits.c_str(), nullptr));
    }
}

TEST_F(LexerTest, DigitFirstIsNumberEvenWhenRegistered) {
    Register("9lives", KEY, "");
    Load("9lives");
    const TokenInfo& t = Next();
    EXPECT_EQ(t.kind, NUM);
    EXPECT_EQ(t.keywordId, -1);
    EXPECT_EQ(t.numValue, 9.0);
}

// Sets a locale with a decimal comma for its lifetime, then restores "C".
class CommaLocale {
public:
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU.UTF-8"}) {
            if (setlocale(LC_ALL, name) && localeconv()->decimal_point[0] == ',') {
                active = name;
                return;
            }
        }
        setlocale(LC_ALL, "C");
    }
    ~CommaLocale() { setlocale(LC_ALL, "C"); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    const char* active = nullptr;
};

TEST_F(LexerTest, NumbersIgnoreTheProcessLocale) {
    CommaLocale locale;
    if (!locale.active) GTEST_SKIP() << "no locale with a decimal comma is installed";
    SCOPED_TRACE(locale.active);
    // The process's own strtod now stops at the full stop.
    ASSERT_EQ(strtod("3.25", nullptr), 3.0);
    Load("3.25,1.5e2");
    const TokenInfo& first = Next();
    EXPECT_EQ(first.kind, NUM);
    EXPECT_EQ(first.numValue, 3.25);
    EXPECT_STREQ(Next().text, ",");
    const TokenInfo& second = Next();
    EXPECT_STREQ(second.text, "1.5e2");
    EXPECT_EQ(second.numValue, 150.0);
}

TEST_F(LexerTest, ReadsDelimitedLiterals) {
    struct Case {
        const char* program;
        const char* contents;
        int line;  // the literal's line: where it ends
    };
    const Case CASES[] = {
        {R"("abc")", "abc", 1},
        {R"("")", "", 1},
        {R"(" keeps  blanks ")", " keeps  blanks ", 1},
        {R"("a\"b")", "a\"b", 1},
        {R"("x\ny\tz\rw")", "x\ny\tz\rw", 1},
        {R"("\q\\\a")", "q\\a", 1},
        // Two backslashes are an escaped backslash: the quote after them closes.
        {R"("a\\")", "a\\", 1},
        {"\"two\nlines\"", "two\nlines", 2},
        // A line feed after a backslash is kept, and it is still a line.
        {"\"joined\\\nline\"", "joined\nline", 2},
        {"\n\"a\n\n\"", "a\n\n", 4},
        // The contents start right after the opener; "//" there is contents.
        {R"("// no comment")", "// no comment", 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.program);
        Load(c.program);
        const TokenInfo& t = Next();
        EXPECT_EQ(t.kind, STR);
        EXPECT_EQ(t.keywordId, qntest::TEST_ID_STRING);
        EXPECT_EQ(t.valueType, STR);
        EXPECT_EQ(engine.literalFlag, 1);
        EXPECT_STREQ(t.text, c.contents);
        EXPECT_EQ(t.line, c.line);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(Next().kind, END);
        EXPECT_EQ(engine.literalFlag, 0);
    }
    EXPECT_TRUE(engine.reports.empty());
}

TEST_F(LexerTest, LiteralLinesAndLineStarts) {
    // The literal keeps the line start of the line it began on; what follows
    // it begins on the line where it ended.
    Load("a \"one\ntwo\" b\nx");
    EXPECT_EQ(LineStartOf(Next()), 0);
    const TokenInfo& literal = Next();
    EXPECT_EQ(literal.line, 2);
    EXPECT_EQ(LineStartOf(literal), 0);
    const TokenInfo& b = Next();
    EXPECT_EQ(b.line, 2);
    EXPECT_EQ(LineStartOf(b), 7);
    const TokenInfo& x = Next();
    EXPECT_EQ(x.line, 3);
    EXPECT_EQ(LineStartOf(x), 14);
}

TEST_F(LexerTest, CommentsKeepLinesInLfAndCrlfTexts) {
    // "//" is closed by a line feed; the line feed it consumes is a line end
    // like any other, so both kinds of text number their lines the same.
    struct Case {
        const char* program;
        const char* first;
        const char* second;
    };
    const Case CASES[] = {
        {"a // one\nb\n// two\n\nx", " one", " two"},
        {"a // one\r\nb\r\n// two\r\n\r\nx", " one\r", " two\r"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.program);
        const std::vector<Tok> expected = {{"a", VAR, 1},      {c.first, KEY, 2}, {"b", VAR, 2},
                                           {c.second, KEY, 4}, {"x", VAR, 5},     {"", END, 5}};
        EXPECT_EQ(Lex(c.program), expected);
        // x's line starts right after the last line feed.
        EXPECT_EQ(LineStartOf(*engine.currentToken), static_cast<long>(strlen(c.program)) - 1);
    }
}

TEST(LexerCompileTest, ErrorsAfterCommentsNameTheirOwnLine) {
    for (const char* lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE(lineEnd[0] == '\r' ? "CRLF" : "LF");
        std::string program;
        for (const char* text : {"a;", "// one", "a; // two", "", "nope;"}) {
            program += std::string(text) + lineEnd;
        }
        qntest::RecordingEngine engine;
        qntest::AddTestBlocks(engine);
        engine.varTable->Assign(1.0, Text("a"));
        engine.DeleteTreeList(engine.Compile(QN_StrDup(program.c_str())));
        EXPECT_EQ(engine.Only().code, 27);
        EXPECT_EQ(engine.Only().line, 5);
    }
}

TEST_F(LexerTest, ClosingTextsEndLinesByTheirLineFeeds) {
    // "\r\n" and "\n\n" as closing texts: each line feed they hold is a line.
    Register("#", KEY, "\r\n");
    Register("@", KEY, "\n\n");
    const std::vector<Tok> expected = {
        {" crlf", KEY, 2}, {"a", VAR, 2}, {" double", KEY, 4}, {"b", VAR, 4}, {"", END, 4}};
    EXPECT_EQ(Lex("# crlf\r\na @ double\n\nb"), expected);
    EXPECT_EQ(LineStartOf(*engine.currentToken), 20);
}

TEST_F(LexerTest, DeclaresFunctionHeads) {
    Load("f (a) g(b) f()");
    engine.declaring = 1;
    const TokenInfo& f = Next();
    EXPECT_EQ(f.kind, DEF);
    EXPECT_EQ(f.keywordId, -1);
    EXPECT_EQ(f.blockIndex, 0);
    EXPECT_EQ(f.valueType, -1);
    EXPECT_EQ(engine.declaring, 0);
    ASSERT_EQ(engine.functionNames->count, 1);
    EXPECT_STREQ(engine.functionNames->strArray[0], "f");
    ASSERT_EQ(engine.functionIntA->count, 1);
    EXPECT_EQ(engine.functionIntA->intArray[0], -1);
    ASSERT_EQ(engine.functionIntB->count, 1);
    EXPECT_EQ(engine.functionIntB->intArray[0], -1);
    ASSERT_EQ(engine.functionIntLists->count, 1);
    EXPECT_EQ(engine.functionIntLists->GetList(0)->count, 0);
    EXPECT_EQ(engine.functionIntLists->GetList(0)->type, QN_LIST_INTEGER);

    Skip(3);
    // Without a declaration g is a call and enters no table.
    EXPECT_EQ(Next().kind, CALL);
    EXPECT_EQ(engine.functionNames->count, 1);
    Skip(3);

    engine.declaring = 1;
    const TokenInfo& again = Next();
    EXPECT_EQ(again.kind, DEF);
    EXPECT_EQ(engine.declaring, 0);
    EXPECT_EQ(engine.Only().code, 29);
    EXPECT_EQ(engine.Only().line, 1);
    EXPECT_EQ(engine.functionNames->count, 1);
    EXPECT_EQ(engine.functionIntLists->count, 1);
}

TEST_F(LexerTest, DeclaresVariables) {
    Load("a y\n y");
    engine.declaring = 1;
    // An existing variable is a plain reference and leaves the declaration
    // pending for the next name.
    const TokenInfo& a = Next();
    EXPECT_EQ(a.kind, VAR);
    EXPECT_EQ(a.variable, engine.varTable->Find(Text("a")));
    EXPECT_EQ(engine.declaring, 1);

    const TokenInfo& y = Next();
    QN_Variable* created = engine.varTable->Find(Text("y"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->type, VAR_EMPTY);
    EXPECT_EQ(y.kind, VAR);
    EXPECT_EQ(y.variable, created);
    EXPECT_EQ(y.valueType, -1);
    EXPECT_EQ(y.blockIndex, 0);
    EXPECT_EQ(engine.declaring, 0);

    // From now on y is known; its type has no value type yet.
    const TokenInfo& again = Next();
    EXPECT_EQ(again.variable, created);
    EXPECT_EQ(again.line, 2);
    EXPECT_TRUE(engine.reports.empty());
}

TEST_F(LexerTest, ReportsErrorsWithTheirLinesAndTokens) {
    struct Case {
        const char* program;
        int code;
        int line;          // line reported
        const char* text;  // token text left
        int kind;          // token kind left
    };
    const Case CASES[] = {
        {"a = nope;", 27, 1, "nope", VAR},
        {"a&&b", 27, 1, "a&&b", VAR},
        {"a\n\n =/* b", 27, 3, "=/*", VAR},
        // Punctuation no block registered is read as a name.
        {"a @ b", 27, 1, "@", VAR},
        {"a\n#", 27, 2, "#", VAR},
        {"a ...", 27, 1, "...", VAR},
        // Error 10 names the line of the opener, not where the text ran out.
        {"a\n\"never\nclosed\n", 10, 2, "\"", STR},
        {"\"", 10, 1, "\"", STR},
        {"\"escaped at the end\\\"", 10, 1, "\"", STR},
        {"\"lone backslash\\", 10, 1, "\"", STR},
        {"b // comment at the end", 10, 1, "//", KEY},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.program);
        qntest::RecordingEngine fresh;
        qntest::AddTestBlocks(fresh);
        fresh.varTable->Assign(1.0, Text("a"));
        fresh.varTable->Assign(1.0, Text("b"));
        fresh.SetProgram(QN_StrDup(c.program));
        fresh.scanPosition = fresh.lineStart = fresh.programText;
        int counter = 1;
        for (int guard = 0; guard < 100 && !fresh.errorFlag; ++guard) fresh.GetToken1(counter);
        ASSERT_EQ(fresh.reports.size(), 1u);
        EXPECT_EQ(fresh.Only().code, c.code);
        EXPECT_EQ(fresh.Only().line, c.line);
        EXPECT_STREQ(fresh.currentToken->text, c.text);
        EXPECT_EQ(fresh.currentToken->kind, c.kind);
        if (c.kind == VAR) {
            EXPECT_EQ(fresh.currentToken->variable, nullptr);
        }
        EXPECT_EQ(fresh.literalFlag, c.code == 10 ? 1 : 0);
    }
}

TEST_F(LexerTest, ErrorFlagStopsReading) {
    Load("\"s\"\nb");
    Next();
    const TokenInfo* before = engine.currentToken;
    const char* buffer = engine.tokenBuffer;
    char* position = engine.scanPosition;
    engine.errorFlag = 1;
    engine.GetToken1(line);
    EXPECT_EQ(engine.currentToken, before);
    EXPECT_STREQ(engine.currentToken->text, "s");
    EXPECT_EQ(engine.tokenBuffer, buffer);
    EXPECT_EQ(engine.literalFlag, 1);
    EXPECT_EQ(engine.scanPosition, position);
    EXPECT_EQ(engine.lineStart, engine.programText);
    EXPECT_EQ(line, 1);
}

TEST_F(LexerTest, ReadsLongTokensWhole) {
    // Past the first buffer's 2046 characters, and far past it.
    for (size_t length : {2046u, 2047u, 2048u, 3000u, 4096u, 100000u}) {
        SCOPED_TRACE(length);
        const std::string word(length, 'w');
        Load(word + " = 1");
        engine.declaring = 1;
        EXPECT_EQ(Next().text, word);
        EXPECT_NE(engine.varTable->Find(Text(word)), nullptr);
        EXPECT_STREQ(Next().text, "=");

        // Escapes shrink the contents: every "\t" in the text is one tab.
        std::string escaped, contents;
        for (size_t i = 0; i < length; ++i) {
            escaped += (i % 3 == 0) ? "\\t" : "q";
            contents += (i % 3 == 0) ? '\t' : 'q';
        }
        Load("\"" + escaped + "\" a");
        EXPECT_EQ(Next().text, contents);
        EXPECT_STREQ(Next().text, "a");
    }
    EXPECT_TRUE(engine.reports.empty());
}

TEST_F(LexerTest, HighBytesAreWordCharacters) {
    std::string high;
    for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
    const std::string name = "\xC3\xA9t\xC3\xA9";  // UTF-8 "été"
    Load(name + "=" + high + ";\"" + high + name + "\"");
    engine.declaring = 1;
    EXPECT_EQ(Next().text, name);
    EXPECT_NE(engine.varTable->Find(Text(name)), nullptr);
    EXPECT_STREQ(Next().text, "=");
    engine.declaring = 1;
    const TokenInfo& word = Next();
    EXPECT_EQ(word.text, high);
    EXPECT_EQ(word.kind, VAR);
    EXPECT_STREQ(Next().text, ";");
    const TokenInfo& literal = Next();
    EXPECT_EQ(literal.kind, STR);
    EXPECT_EQ(literal.text, high + name);
    EXPECT_TRUE(engine.reports.empty());
}

TEST_F(LexerTest, ReadsNothingPastTheEnd) {
    // Every way a text can stop short: an operator run, a name looking for
    // "(", a number, and no text at all.
    struct Case {
        const char* program;
        Tok last;
    };
    const Case CASES[] = {
        {"a <", {"<", OP, 1}},  {"a ==", {"==", OP, 1}},  {"f \t\n", {"f", VAR, 1}},
        {"1.", {"1.", NUM, 1}}, {"a\\", {"a\\", VAR, 1}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.program);
        engine.declaring = 1;
        const std::vector<Tok> tokens = Lex(c.program);
        ASSERT_GE(tokens.size(), 2u);
        EXPECT_EQ(tokens[tokens.size() - 2], c.last);
        EXPECT_EQ(tokens.back().kind, END);
        EXPECT_EQ(*engine.scanPosition, '\0');
    }
    // A fresh engine with no program text reads the end.
    qntest::RecordingEngine empty;
    int counter = 1;
    empty.GetToken1(counter);
    ASSERT_NE(empty.currentToken, nullptr);
    EXPECT_EQ(empty.currentToken->kind, END);
    EXPECT_TRUE(empty.reports.empty());
}

}  // namespace
