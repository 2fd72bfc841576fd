// Diagnostics: the message table, the report text with its mapping of a
// preprocessed line back to a file and line, and delivery to the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestEngine.h"
#include "qnscript.h"

namespace {

// Checks how the engine turns an error code, an offset, a preprocessed line and an optional extra
// text into a report, and how that report reaches the host. The formatting tests call
// GetErrorMessage through ReportText, which copies the returned buffer and frees it, and compare
// the copy with the header built by Expected. No program is loaded: tests that need file names
// push entries into engine.sourceMap by hand, in ascending order of line. The delivery tests call
// ErrorReport instead and look at what a recording reporter or the captured message boxes
// received.
std::string ReportText(QN_Script& engine, int code, int offset, int line, char* text) {
    char* report = engine.GetErrorMessage(code, offset, line, text);
    std::string result = report ? report : "<null>";
    std::free(report);
    return result;
}

// Builds only the two header lines; a caller with extra text appends that text and the "======"
// line itself. Expected("", 7, "Syntax error") gives "file: \r\nline: 7, Syntax error\r\n".
std::string Expected(const std::string& file, int line, const std::string& message) {
    return "file: " + file + "\r\nline: " + std::to_string(line) + ", " + message + "\r\n";
}

TEST(ErrorMessages, TableHoldsTheThirtyOneTextsByCode) {
    // The position in this array is the error code, so order matters as much as wording: "Syntax
    // error" is 0 and "Expecting quote" is 30. An entry inserted in the middle would shift the
    // codes after it, which other tests use as plain numbers.
    const char* const EXPECTED[] = {
        "Syntax error",
        "Symbol ')' expected",
        "Not a variable",
        "Wrong number of arguments",
        "Out of range",
        "User break",
        "Unable to open file for writing",
        "Error loading DLL",
        "Error locating DLL function",
        "Expected ',' followed by a parameter",
        "Expected closing token, like \", </a> etc.",
        "Symbol ';' expected",
        "Symbol '(' expected",
        "Symbol '{' expected",
        "Unexpected '}' symbol",
        "Expressions on both sides of '&&' or '||',must return value of numeric type",
        "Expressions on both sides of '>', '<','!' or '=', must return value of numeric type",
        "Using '+' or '-' with incompatible types of expressions",
        "Using '*', '/' or '%' with incompatible types of expressions",
        "Use '^' with numeric types",
        "Using '+', '-' or '!' with non-numeric types of expressions",
        "Expecting parameter of array type",
        "Expecting parameter of numeric type",
        "Expecting parameter of string type",
        "Wrong argument type",
        "Program contains no entry point",
        "Error reading program file",
        "Undefined variable",
        "Assignment of incompatible types",
        "Function already has a body",
        "Expecting quote",
    };
    QN_Script engine(nullptr);
    // Has to be an ASSERT: the loop below runs to the engine's count, and a larger count would
    // read past the end of EXPECTED.
    ASSERT_EQ(engine.errorMessages->count, static_cast<int>(std::size(EXPECTED)));
    EXPECT_EQ(engine.errorMessages->type, QN_LIST_STRING);
    EXPECT_EQ(engine.errorMessages->style, QN_STYLE_PLAIN);
    for (int code = 0; code < engine.errorMessages->count; ++code) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(engine.errorMessages->strArray[code], EXPECTED[code]);
    }
}

// With no program loaded the source map is empty: no file, line unchanged.
TEST(ErrorMessages, ReportTextsWithoutSourceMap) {
    // The message is chosen by code + offset, while line is looked up separately in the source
    // map.
    struct Case {
        int code, offset, line;
        const char* text;
        std::string expected;
    };
    // Code 20 with offset 7 selects entry 27, "Undefined variable". The sum 30 + 1 = 31 is one
    // past the last entry, so it is reported as unknown, as are negative sums. 2147483647 + 1 must
    // print as 2147483648, so the sum needs a type wider than int.
    const Case CASES[] = {
        {0, 0, 7, "", "file: \r\nline: 7, Syntax error\r\n"},
        {26, 0, -1, "", "file: \r\nline: -1, Error reading program file\r\n"},
        {27, 0, 3, "nope", "file: \r\nline: 3, Undefined variable\r\nnope\r\n======\r\n"},
        {20, 7, 1, "", Expected("", 1, "Undefined variable")},
        {30, 0, 0, "", Expected("", 0, "Expecting quote")},
        {45, 0, 2, "", Expected("", 2, "Unknown error code 45")},
        {30, 1, 2, "", Expected("", 2, "Unknown error code 31")},
        {-1, 0, 2, "", Expected("", 2, "Unknown error code -1")},
        {0, -3, 2, "x", Expected("", 2, "Unknown error code -3") + "x\r\n======\r\n"},
        {2147483647, 1, 2, "", Expected("", 2, "Unknown error code 2147483648")},
    };
    QN_Script engine(nullptr);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ReportText(engine, c.code, c.offset, c.line, qntest::Text(c.text)), c.expected);
    }
}

TEST(ErrorMessages, NullTextCountsAsEmpty) {
    QN_Script engine(nullptr);
    // A null text adds no tail at all: neither an empty line nor the "======" line follows the
    // header.
    EXPECT_EQ(ReportText(engine, 2, 0, 4, nullptr), Expected("", 4, "Not a variable"));
}

// Main file A has three lines; its second includes B, which has two. The
// preprocessor records (A, 0), (B, 2), (A, 4).
TEST(ErrorMessages, LinesMapBackToTheirFiles) {
    struct Case {
        int line;
        const char* file;
        int fileLine;
    };
    const Case CASES[] = {
        {5, "/src/A.qn", 3}, {3, "/src/B.qn", 1}, {4, "/src/B.qn", 2}, {2, "/src/A.qn", 2},
        {1, "/src/A.qn", 1}, {0, "", 0},          {-1, "", -1},        {9, "/src/A.qn", 7},
    };
    QN_Script engine(nullptr);
    engine.sourceMap->Push(qntest::Text("/src/A.qn"), 0);
    engine.sourceMap->Push(qntest::Text("/src/B.qn"), 2);
    engine.sourceMap->Push(qntest::Text("/src/A.qn"), 4);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReportText(engine, 0, 0, c.line, qntest::Text("")),
                  Expected(c.file, c.fileLine, "Syntax error"));
    }
}

// Two includes deep: A: 1 x, 2 "#include B", 3 y; B: 1 "#include C", 2 w;
// C: 1 z, 2 z2. Preprocessed lines 1-7 are x, include, include, z, z2, w, y.
TEST(ErrorMessages, NestedIncludesMapToTheInnermostFile) {
    struct Case {
        int line;
        const char* file;
        int fileLine;
    };
    const Case CASES[] = {{1, "A", 1}, {2, "A", 2}, {3, "B", 1}, {4, "C", 1},
                          {5, "C", 2}, {6, "B", 2}, {7, "A", 3}};
    QN_Script engine(nullptr);
    const std::pair<const char*, int> ENTRIES[] = {
        {"A", 0}, {"B", 2}, {"C", 3}, {"B", 5}, {"A", 6}};
    for (const auto& entry : ENTRIES)
        engine.sourceMap->Push(qntest::Text(entry.first), entry.second);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReportText(engine, 0, 0, c.line, qntest::Text("")),
                  Expected(c.file, c.fileLine, "Syntax error"));
    }
}

// Long file names and texts get a buffer of their own size, never a cut.
TEST(ErrorMessages, LongFileAndTextAreKeptWhole) {
    const std::string file = "/" + std::string(5000, 'f');
    const std::string text(7000, 't');
    QN_Script engine(nullptr);
    engine.sourceMap->Push(qntest::Text(file), 0);
    // The smallest int lies before the entry at 0, so the long file name is absent here and only
    // the long text is tested. It is written as -2147483647 - 1 because 2147483648 does not fit an
    // int literal.
    EXPECT_EQ(
        ReportText(engine, 2147483647, 2147483647, -2147483647 - 1, qntest::Text(text)),
        Expected("", -2147483647 - 1, "Unknown error code 4294967294") + text + "\r\n======\r\n");
    // Here the line falls under the entry at 0, so the long file name and the long text must both
    // fit into one report.
    EXPECT_EQ(ReportText(engine, 1, 0, 2147483647, qntest::Text(text)),
              Expected(file, 2147483647, "Symbol ')' expected") + text + "\r\n======\r\n");
}

// Recording of printed texts stays inherited; only Clear is replaced, so that a call to it can be
// noticed.
class ClearCountingReporter : public qntest::RecordingReporter {
public:
    void Clear() override { ++clears; }
    int clears = 0;
};

TEST(ErrorDelivery, ReporterReceivesEveryReportAndNoBoxAppears) {
    qntest::MessageCapture boxes;
    ClearCountingReporter reporter;
    QN_Script engine(nullptr);
    // The engine gets the address of a stack object, declared before the engine so that it
    // outlives it.
    engine.reporter = &reporter;
    engine.ErrorReport(27, 0, 3, qntest::Text("nope"));
    EXPECT_EQ(engine.errorFlag, 1);
    engine.ErrorReport(0, 0, 8, qntest::Text(""));
    // The flag was already set by the first report, and that must not keep the second from being
    // delivered.
    EXPECT_EQ(engine.errorFlag, 1);
    const std::vector<std::string> expected = {
        "file: \r\nline: 3, Undefined variable\r\nnope\r\n======\r\n",
        "file: \r\nline: 8, Syntax error\r\n"};
    EXPECT_EQ(reporter.texts, expected);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(reporter.clears, 0);
}

TEST(ErrorDelivery, WithoutReporterTheMessageBoxShowsIt) {
    qntest::MessageCapture boxes;
    QN_Script engine(nullptr);
    engine.ErrorReport(5, 0, 12, qntest::Text(""));
    // Covers a null text and a code outside the table on the delivery path as well.
    engine.ErrorReport(45, 0, 1, nullptr);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "file: \r\nline: 12, User break\r\n");
    EXPECT_EQ(boxes.boxes[0].caption, "Script Message");
    EXPECT_EQ(boxes.boxes[0].style, 16u);
    EXPECT_EQ(boxes.boxes[1].text, "file: \r\nline: 1, Unknown error code 45\r\n");
    EXPECT_EQ(engine.errorFlag, 1);
}

// A derived engine's report text is the one delivered.
TEST(ErrorDelivery, ErrorReportFormatsThroughTheVirtualGetErrorMessage) {
    class CustomEngine : public QN_Script {
    public:
        CustomEngine() : QN_Script(nullptr) {}
        char* GetErrorMessage(int code, int offset, int line, char* text) override {
            std::string custom = std::to_string(code) + "/" + std::to_string(offset) + "/" +
                                 std::to_string(line) + "/" + (text ? text : "");
            // The caller receives a buffer of its own, since custom is destroyed on return.
            return QN_StrDup(custom.c_str());
        }
    };
    qntest::RecordingReporter reporter;
    CustomEngine engine;
    engine.reporter = &reporter;
    engine.ErrorReport(3, 1, 9, qntest::Text("arg"));
    ASSERT_EQ(reporter.texts.size(), 1u);
    EXPECT_EQ(reporter.texts[0], "3/1/9/arg");
}

// A report text that cannot be made (GetErrorMessage gives null, as when
// memory has run out) is formatted on the stack instead: the report still
// reaches the host, and the engine ends in the error state.
TEST(ErrorDelivery, NullReportTextFallsBackToTheBuiltInFormat) {
    class SilentEngine : public QN_Script {
    public:
        SilentEngine() : QN_Script(nullptr) {}
        char* GetErrorMessage(int, int, int, char*) override { return nullptr; }
    };
    qntest::MessageCapture boxes;
    SilentEngine engine;
    engine.sourceMap->Push(qntest::Text("/p/main.qn"), 0);
    engine.ErrorReport(4, 0, 3, qntest::Text(std::string(5000, 'x')));
    EXPECT_EQ(engine.errorFlag, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string& text = boxes.boxes[0].text;
    // rfind with position 0 can match only at the start, so this is a prefix test. It also shows
    // that the fallback still uses the source map and the message table.
    EXPECT_EQ(text.rfind("file: /p/main.qn\r\nline: 3, Out of range\r\nxxx", 0), 0u) << text;
    EXPECT_LT(text.size(), 1024u);  // the extra text is cut to fit
}

TEST(ErrorDelivery, RecordingEngineSeesTheFormattedText) {
    qntest::RecordingEngine engine;
    engine.sourceMap->Push(qntest::Text("/p/main.qn"), 0);
    engine.ErrorReport(28, 0, 2, qntest::Text(""));
    EXPECT_EQ(engine.Only().message,
              "file: /p/main.qn\r\nline: 2, Assignment of incompatible types\r\n");
    ASSERT_EQ(engine.printed.texts.size(), 1u);
    // The message recorded by the engine and the text printed to the host must be identical, so
    // tests may check either one.
    EXPECT_EQ(engine.printed.texts[0], engine.Only().message);
}

}  // namespace
