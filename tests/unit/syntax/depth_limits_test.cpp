// Bounded nesting and tree depth: hostile program texts end in one error 0
// report instead of exhausting the host's stack, and the tree walkers cope
// with hand-built trees deeper than the parser makes. Each compile runs on a
// thread with a 1 MB stack, the smallest a host is expected to give us.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory>
#include <string>

#include "SyntaxFixture.h"

namespace qntest {
namespace {

// Runs work on a thread whose stack is 1 MB.
void OnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

const int MILLION = 1000000;

TEST(DepthLimits, HostileTextsEndInOneReport) {
    struct Case {
        const char* name;
        std::string source;
        const char* text;
    };
    const Case CASES[] = {
        {"parentheses", Repeat("(", MILLION) + "a", "expression nested too deeply"},
        {"closed parentheses", Repeat("(", MILLION) + "a" + Repeat(")", MILLION) + ";",
         "expression nested too deeply"},
        {"prefix in parentheses", Repeat("-(", MILLION) + "a", "expression nested too deeply"},
        {"power chain", "a" + Repeat("^a", MILLION) + ";", "expression nested too deeply"},
        {"block calls", Repeat("f(", MILLION) + "a", "expression nested too deeply"},
        {"additive chain", "a" + Repeat("+a", MILLION) + ";", "expression too long"},
        {"logical chain", "a" + Repeat(" && a", MILLION) + ";", "expression too long"},
        {"mixed chain", "a" + Repeat("*a-a", MILLION) + ";", "expression too long"},
        // Each chain is the left operand of the next, so their depths add up.
        {"chains in parentheses",
         "((a" + Repeat("+a", 600) + ")" + Repeat("+a", 600) + ")" + Repeat("+a", 600) + ";",
         "expression too long"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        SyntaxEngine engine;
        OnSmallStack([&] { engine.Build(c.source); });
        ASSERT_NE(engine.compiled, nullptr);
        EXPECT_EQ(engine.compiled->count, 0);
        EXPECT_EQ(engine.Only().code, 0);
        EXPECT_EQ(engine.Only().text, c.text);
        EXPECT_EQ(engine.Only().line, 1);
    }
}

// Just inside the limits everything parses, and a following statement
// compiles as usual.
TEST(DepthLimits, ExpressionsWithinTheLimitsParse) {
    struct Case {
        const char* name;
        std::string source;
        std::string dump;
    };
    const Case CASES[] = {
        {"150 parentheses", Repeat("(", 150) + "a" + Repeat(")", 150) + ";b;", "a\r\nb\r\n"},
        {"150 powers", "a" + Repeat("^a", 150) + ";", ""},
        {"60 calls", Repeat("f(", 60) + "a" + Repeat(")", 60) + ";", ""},
        {"900 terms", "a" + Repeat("+a", 900) + ";", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        SyntaxEngine engine;
        OnSmallStack([&] { engine.Build(c.source); });
        ASSERT_NE(engine.compiled, nullptr);
        EXPECT_TRUE(engine.reports.empty());
        ASSERT_GE(engine.compiled->count, 1);
        if (!c.dump.empty()) {
            EXPECT_EQ(DumpOf(engine, engine.compiled), c.dump);
        }
        auto* first = reinterpret_cast<TokenTree*>(engine.compiled->intArray[0]);
        EXPECT_EQ(engine.VerifyTree(first), 1);
    }
}

// The limit failure is an ordinary failure: a later outermost parse on the
// same engine (after a host cleared the flag) reports error 1 again.
TEST(DepthLimits, LimitMarkDoesNotOutliveItsExpression) {
    SyntaxEngine engine;
    engine.Build(Repeat("(", 1000) + "a");
    ASSERT_EQ(engine.Codes(), std::vector<int>{0});
    engine.errorFlag = 0;
    engine.Build("a;\n(a;");
    EXPECT_EQ(engine.Codes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(engine.reports.back().line, 2);
}

// A chain of one-branch "-" nodes over a number, as a block could build it
// by hand: far deeper than the parser allows.
TokenTree* HandBuiltChain(int depth) {
    TokenInfo leafToken(nullptr);
    leafToken.text = QN_StrDup("7");
    leafToken.kind = TOKEN_NUMBER;
    leafToken.valueType = TOKEN_NUMBER;
    TokenTree* tree = new TokenTree(leafToken.Clone(), nullptr, nullptr);
    TokenInfo minus(nullptr);
    minus.text = QN_StrDup("-");
    minus.kind = TOKEN_ARITH;
    for (int i = 0; i < depth; ++i) tree = new TokenTree(minus.Clone(), tree, nullptr);
    return tree;
}

TEST(DepthLimits, WalkersHandleDeepHandBuiltTrees) {
    SyntaxEngine engine;
    const int DEPTH = 100000;
    std::unique_ptr<TokenTree> tree(HandBuiltChain(DEPTH));
    int verified = -1;
    std::string dump;
    OnSmallStack([&] {
        verified = engine.VerifyTree(tree.get());
        dump = DumpOf(engine, tree.get());
    });
    EXPECT_EQ(verified, 1);
    EXPECT_EQ(tree->valueType, TOKEN_NUMBER);  // settled from the leaf up
    EXPECT_EQ(dump, Repeat("-(", DEPTH) + "7" + Repeat(")", DEPTH));
    OnSmallStack([&] { tree.reset(); });
}

}  // namespace
}  // namespace qntest
