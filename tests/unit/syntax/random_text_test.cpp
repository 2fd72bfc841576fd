// Random token soup through the whole front end: every text ends either in
// a program list that reached the end of the text or in a report, and the
// dump and the type checker take whatever trees come back (the sanitizers
// watch memory on the way).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "SyntaxFixture.h"

namespace qntest {
namespace {

const char* const WORDS[] = {"a",  "b",     "s",  "nl", "sl", "1",  "2.5", "\"x\"", "\"+\"", "(",
                             ")",  "+",     "-",  "*",  "/",  "%",  "^",   "&&",    "||",    "<",
                             "<=", "==",    "!=", "!",  "=",  ";",  ",",   "f(",    "fn2",   "var",
                             "q",  "//c\n", "\n", "\"", "((", "))", "-(",  "a^",    "g()"};

std::string RandomText(std::mt19937& random) {
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> pick(0, int(std::size(WORDS)) - 1);
    std::string text;
    for (int i = length(random); i > 0; --i) text += std::string(WORDS[pick(random)]) + " ";
    return text;
}

TEST(RandomText, EndsInAFullListOrAReport) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = RandomText(random);
        SCOPED_TRACE(text);
        SyntaxEngine engine;
        int masks[] = {TOKEN_NUMBER, TOKEN_NUMBER | TOKEN_NUMLIST};
        engine.tokenTable->Add(Text("fn2"), 2, TOKEN_KEYWORD, 0, Text(""), TOKEN_NUMBER, 2, masks,
                               Text("lib"));
        QN_List* list = engine.Build(text);
        ASSERT_NE(list, nullptr);
        // Without a report the whole text was read: nothing is dropped silently.
        if (!engine.errorFlag) {
            EXPECT_EQ(*engine.scanPosition, '\0');
        } else {
            EXPECT_FALSE(engine.reports.empty());
        }
        const std::string dump = DumpOf(engine, list);
        size_t lines = 0;
        for (size_t at = dump.find("\r\n"); at != std::string::npos; at = dump.find("\r\n", at + 2))
            ++lines;
        EXPECT_GE(lines, size_t(list->count));  // a string literal may hold "\r\n" itself
        engine.errorFlag = 0;
        for (int i = 0; i < list->count; ++i)
            engine.VerifyTree(reinterpret_cast<TokenTree*>(list->intArray[i]));
    }
}

}  // namespace
}  // namespace qntest
