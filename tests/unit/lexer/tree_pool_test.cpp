// Trees in the engine's tree pool: what blocks and hosts do with nodes
// (build and delete their own during a compile, keep a node past the
// program, delete on another thread, replace the branch list of a node of
// their own) works as with any heap object. The sanitizer build checks that
// nothing is used after it went, freed twice, or left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestBlocks.h"
#include "TestEngine.h"
#include "qnscript.h"

namespace {

using qntest::Text;

// The test block, which also builds a scratch tree of its own before every
// operand it parses and deletes it again, and keeps a clone of the first
// operand of every compile until it is destroyed.
class ScratchBlock : public qntest::TestBlock {
public:
    explicit ScratchBlock(QN_Script* owner) : qntest::TestBlock(owner) {}
    ~ScratchBlock() override {
        for (TokenTree* tree : kept) delete tree;
    }
    TokenTree* Parse(int& line) override {
        TokenInfo* current = engine->currentToken;
        // Made as the parser makes its nodes (operands first), and one more
        // branch than the node was made with.
        auto* left = new TokenTree(current->Clone(), nullptr, nullptr);
        auto* right = new TokenTree(current->Clone(), nullptr, nullptr);
        TokenInfo* head = current->Clone();
        auto* scratch = new TokenTree(head, left, right);
        scratch->AddBranch(new TokenTree(current->Clone(), nullptr, nullptr));
        // A block may take a branch out and delete it ...
        delete reinterpret_cast<TokenTree*>(scratch->branches->RemoveInt(0));
        delete reinterpret_cast<TokenTree*>(scratch->branches->intArray[0]);
        scratch->branches->intArray[0] = 0;  // ... and leave a null in its place
        delete scratch;
        if (engine->scanPosition && engine->programText &&
            (kept.empty() || keptText != engine->programText)) {
            keptText = engine->programText;
            kept.push_back(new TokenTree(current->Clone(), nullptr, nullptr));
        }
        return qntest::TestBlock::Parse(line);
    }

    std::vector<TokenTree*> kept;
    const char* keptText = nullptr;
};

std::string Statements(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "x = x + " + std::to_string(i) + " * y - 2;\n";
    return text;
}

void Prepare(QN_Script& engine) {
    engine.AddBlock(new ScratchBlock(&engine), 0, Text("scratch"));
    engine.varTable->Assign(0.0, Text("x"));
    engine.varTable->Assign(0.0, Text("y"));
}

// Enough statements to fill many chunks; compiled twice on one engine, the
// first program released by the second compile's caller, the second with
// the engine. The kept clones stay readable after their program is gone.
TEST(TreePool, BlocksBuildAndDeleteTheirOwnTreesWhileCompiling) {
    constexpr int STATEMENTS = 5000;
    qntest::RecordingEngine engine;
    Prepare(engine);
    auto* block = static_cast<ScratchBlock*>(reinterpret_cast<QN_ScriptBlock*>(
        engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->intArray[0]));
    for (int round = 0; round < 2; ++round) {
        engine.DeleteTreeList(engine.program);
        char* earlier = engine.GetProgram();  // Compile does not release it
        engine.program = engine.Compile(QN_StrDup(Statements(STATEMENTS).c_str()));
        free(earlier);
        ASSERT_NE(engine.program, nullptr);
        EXPECT_EQ(engine.program->count, STATEMENTS);
        EXPECT_TRUE(engine.reports.empty());
    }
    std::string dump;
    ASSERT_EQ(block->kept.size(), 2u);
    for (TokenTree* tree : block->kept) dump += tree->token->text;
    EXPECT_EQ(dump, "xx");
}

TEST(TreePool, NodesGoOnAnotherThreadThanTheyWereMade) {
    std::vector<TokenTree*> made;
    std::thread maker([&] {
        qntest::RecordingEngine engine;
        Prepare(engine);
        QN_List* program = engine.Compile(QN_StrDup(Statements(5000).c_str()));
        ASSERT_NE(program, nullptr);
        for (int i = 0; i < program->count; ++i)
            made.push_back(reinterpret_cast<TokenTree*>(program->intArray[i]));
        program->count = 0;  // the trees are handed over, the list goes
        delete program;
    });
    maker.join();
    ASSERT_EQ(made.size(), 5000u);
    std::thread taker([&] {
        for (TokenTree* tree : made) delete tree;
    });
    taker.join();
}

// A token whose text is larger than a chunk, a node of a class derived
// from TokenTree, and nodes made in memory of the caller's own.
TEST(TreePool, LargeTextsDerivedNodesAndNodesInOwnMemory) {
    TokenInfo big(nullptr);
    big.SetText(std::string(3 << 20, 'w').c_str());
    std::unique_ptr<TokenInfo> clone(big.Clone());
    EXPECT_EQ(std::string(clone->text), std::string(3 << 20, 'w'));
    EXPECT_EQ(clone->SetText("short"), 1);
    EXPECT_STREQ(clone->text, "short");

    struct Marked : TokenTree {
        using TokenTree::TokenTree;
        int mark = 7;
    };
    auto* derived = new Marked(big.Clone(), nullptr, nullptr);
    derived->AddBranch(new TokenTree(big.Clone(), nullptr, nullptr));
    EXPECT_EQ(derived->mark, 7);
    delete derived;

    alignas(TokenTree) unsigned char memory[sizeof(TokenTree)];
    auto* placed = new (memory) TokenTree(new TokenInfo(nullptr), nullptr, nullptr);
    placed->AddBranch(new TokenTree(big.Clone(), nullptr, nullptr));
    placed->~TokenTree();

    auto local = std::make_unique<TokenTree>();
    delete local->branches;  // a node made outside a compile: its list is its own
    local->branches = new QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 4);
    local->AddBranch(new TokenTree(new TokenInfo(nullptr), nullptr, nullptr));
    EXPECT_EQ(local->branches->count, 1);
}

#if defined(__SANITIZE_ADDRESS__)
// The pool marks what it gives back, so the address sanitizer reports a
// node or token read after delete as it would for any heap object.
TEST(TreePoolDeathTest, ReadingADeletedNodeIsReported) {
    EXPECT_DEATH(
        {
            qntest::RecordingEngine engine;
            Prepare(engine);
            QN_List* program = engine.Compile(QN_StrDup("x = 1;\n"));
            TokenTree* tree = reinterpret_cast<TokenTree*>(program->intArray[0]);
            engine.DeleteTreeList(program);
            std::printf("%d\n", tree->token ? 1 : 0);
        },
        "use-after-poison");
}
#endif

}  // namespace
