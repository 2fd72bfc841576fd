// Token records and syntax-tree nodes: a fresh token, clones that share the
// borrowed pointers, how a node takes its branches, and destruction of
// trees of any depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qnscript.h"

namespace {

using Log = std::vector<std::string>;

// A branch list that notes its destruction: each node's list goes exactly
// once when the node goes, so the log shows which nodes were destroyed.
class LoggingList : public QN_List {
public:
    // The log is held by reference and must outlive every node that uses this list, which is why
    // the tests declare it before building a tree.
    LoggingList(Log& sink, std::string listName)
        : QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100),
          log(sink),
          name(std::move(listName)) {}
    ~LoggingList() override { log.push_back(name); }

private:
    Log& log;
    std::string name;
};

// The text is duplicated on the heap because a token owns its text, so a literal must not be
// stored there directly. The caller owns the returned token until a node takes it.
TokenInfo* NamedToken(const char* text, int valueType = -1) {
    TokenInfo* token = new TokenInfo(nullptr);
    token->text = QN_StrDup(text);
    token->valueType = valueType;
    return token;
}

// A node whose branch list logs name; children are appended in order.
TokenTree* LoggedNode(Log& log, const std::string& name, std::vector<TokenTree*> children = {}) {
    // The node takes over the token, and deleting the node later releases both the token and the
    // branches.
    TokenTree* node = new TokenTree(NamedToken(name.c_str()), nullptr, nullptr);
    // The constructor has already made a branch list, so it is deleted before the replacement goes
    // in. This must come before any AddBranch call, or the children would be lost with the old
    // list.
    delete node->branches;
    node->branches = new LoggingList(log, name);
    for (TokenTree* child : children) node->AddBranch(child);
    return node;
}

// Branches are node addresses stored as integers. The index is not checked, so it must be below
// the list's count.
TokenTree* BranchAt(const TokenTree* tree, int index) {
    return reinterpret_cast<TokenTree*>(tree->branches->intArray[index]);
}

TEST(TokenInfo, NewTokenHasDocumentedDefaults) {
    char program[] = "x = 1;";
    // Pointing into the middle of the buffer shows that lineStart keeps the exact pointer given,
    // not the start of the program.
    TokenInfo token(program + 2);
    EXPECT_EQ(token.text, nullptr);
    EXPECT_EQ(token.keywordId, 0);
    EXPECT_EQ(token.kind, 0);
    EXPECT_EQ(token.blockIndex, 0);
    EXPECT_EQ(token.valueType, -1);
    EXPECT_EQ(token.argTypes, nullptr);
    EXPECT_EQ(token.libraryName, nullptr);
    EXPECT_EQ(token.line, 0);
    EXPECT_EQ(token.numValue, 0.0);
    EXPECT_EQ(token.variable, nullptr);
    EXPECT_EQ(token.aux1, -1);
    EXPECT_EQ(token.aux2, -1);
    EXPECT_EQ(token.lineStart, program + 2);
}

TEST(TokenInfo, CloneCopiesTextAndSharesBorrowedPointers) {
    char program[] = "total = total + 1;";
    char library[] = "mathlib";
    // This variable, the list below and the library array live on the stack. A token or clone that
    // tried to free one of them would be releasing memory it does not own.
    QN_Variable variable;
    QN_List argTypes(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100);
    auto* token = new TokenInfo(program);
    token->text = QN_StrDup("total");
    // The values set here differ from the defaults, such as keywordId -1 against 0 and aux1 7
    // against -1, so a field that Clone forgets shows up.
    token->keywordId = -1;
    token->kind = TOKEN_VARIABLE;
    token->blockIndex = 3;
    token->valueType = TOKEN_NUMBER;
    token->argTypes = &argTypes;
    token->libraryName = library;
    token->line = 12;
    token->numValue = 2.5;
    token->variable = &variable;
    token->aux1 = 7;
    token->aux2 = 9;

    TokenInfo* clone = token->Clone();
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->text, nullptr);
    // A different address with equal characters proves that the text was copied, unlike the
    // pointers checked below.
    EXPECT_NE(clone->text, token->text);
    EXPECT_STREQ(clone->text, "total");
    EXPECT_EQ(clone->keywordId, -1);
    EXPECT_EQ(clone->kind, TOKEN_VARIABLE);
    EXPECT_EQ(clone->blockIndex, 3);
    EXPECT_EQ(clone->valueType, TOKEN_NUMBER);
    EXPECT_EQ(clone->argTypes, &argTypes);
    EXPECT_EQ(clone->libraryName, library);
    EXPECT_EQ(clone->line, 12);
    EXPECT_EQ(clone->numValue, 2.5);
    EXPECT_EQ(clone->variable, &variable);
    EXPECT_EQ(clone->aux1, 7);
    EXPECT_EQ(clone->aux2, 9);
    EXPECT_EQ(clone->lineStart, program);

    // Both orders of destruction are tried: first the clone goes and the original is read, then
    // the original goes and a second clone is read. Shared text would break one of them.
    delete clone;
    EXPECT_STREQ(token->text, "total");
    TokenInfo* second = token->Clone();
    delete token;
    EXPECT_STREQ(second->text, "total");
    delete second;
}

// A missing text must stay null in the clone instead of turning into an empty string.
TEST(TokenInfo, CloneOfTokenWithoutTextHasNone) {
    TokenInfo token(nullptr);
    token.kind = TOKEN_END;
    TokenInfo* clone = token.Clone();
    EXPECT_EQ(clone->text, nullptr);
    EXPECT_EQ(clone->kind, TOKEN_END);
    delete clone;
}

TEST(TokenTree, DefaultNodeIsEmpty) {
    TokenTree node;
    EXPECT_EQ(node.token, nullptr);
    EXPECT_EQ(node.valueType, -1);
    ASSERT_NE(node.branches, nullptr);
    EXPECT_EQ(node.branches->type, QN_LIST_INTEGER);
    EXPECT_EQ(node.branches->count, 0);
}

// A null branch is skipped, not stored as a gap: with only the right one given, "b" sits at index
// 0. The node's value type comes from its token.
TEST(TokenTree, ConstructorAppendsPresentBranchesLeftFirst) {
    struct Case {
        bool left, right;
        std::vector<std::string> branches;
    };
    const Case CASES[] = {
        {false, false, {}}, {true, false, {"a"}}, {false, true, {"b"}}, {true, true, {"a", "b"}}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.left) + std::to_string(c.right));
        TokenTree* a = c.left ? new TokenTree(NamedToken("a"), nullptr, nullptr) : nullptr;
        TokenTree* b = c.right ? new TokenTree(NamedToken("b"), nullptr, nullptr) : nullptr;
        // The node sits on the stack and owns a and b, so they are released at the end of each
        // pass and must not be deleted here.
        TokenTree node(NamedToken("+", TOKEN_STRING), a, b);
        EXPECT_EQ(node.valueType, TOKEN_STRING);
        std::vector<std::string> names;
        for (int i = 0; i < node.branches->count; ++i)
            names.push_back(BranchAt(&node, i)->token->text);
        EXPECT_EQ(names, c.branches);
    }
}

TEST(TokenTree, AddBranchAppendsAfterConstructorBranches) {
    TokenTree* a = new TokenTree(NamedToken("a"), nullptr, nullptr);
    TokenTree* b = new TokenTree(NamedToken("b"), nullptr, nullptr);
    TokenTree* c = new TokenTree(NamedToken("c"), nullptr, nullptr);
    // The null right branch takes no slot, so the first added branch lands at index 1.
    TokenTree call(NamedToken("f"), a, nullptr);
    call.AddBranch(b);
    call.AddBranch(c);
    ASSERT_EQ(call.branches->count, 3);
    EXPECT_EQ(BranchAt(&call, 0), a);
    EXPECT_EQ(BranchAt(&call, 1), b);
    EXPECT_EQ(BranchAt(&call, 2), c);
}

// Each node once, null branches skipped. The order nodes go in is not
// part of the contract, so the log is compared sorted.
TEST(TokenTree, DestroyingTheRootDestroysEveryNodeOnce) {
    Log log;
    // The tree has the shape of x = a + b * c, which gives seven names; the node added after the
    // null branch makes eight.
    TokenTree* root = LoggedNode(
        log, "=",
        {LoggedNode(log, "x"),
         LoggedNode(log, "+",
                    {LoggedNode(log, "a"),
                     LoggedNode(log, "*", {LoggedNode(log, "b"), LoggedNode(log, "c")})})});
    root->AddBranch(nullptr);
    root->AddBranch(LoggedNode(log, "last"));
    delete root;
    std::sort(log.begin(), log.end());
    const Log expected = {"*", "+", "=", "a", "b", "c", "last", "x"};
    EXPECT_EQ(log, expected);
}

// A million nodes in a chain, as a long "a+a+...+a" or deep nesting makes:
// a recursive destructor would overflow the stack.
TEST(TokenTree, MillionNodeChainIsDestroyedWithoutRecursion) {
    constexpr int DEPTH = 1000000;
    Log log;
    TokenTree* deepest = LoggedNode(log, "deepest");
    TokenTree* chain = deepest;
    // Starting at 1 counts the deepest node, so the chain has exactly 1000000 nodes, with the root
    // on top of it.
    for (int i = 1; i < DEPTH; ++i) chain = new TokenTree(NamedToken("+"), chain, nullptr);
    TokenTree* root = LoggedNode(log, "root", {chain});
    delete root;
    // Only the two ends log, since the nodes between keep their plain lists. "deepest" can be
    // reached only through the whole chain, so its entry shows that the walk got to the end. The
    // log is compared unsorted here, so the root's list must go first.
    EXPECT_EQ(log, Log({"root", "deepest"}));
}

TEST(TokenTree, WideTreeIsDestroyedWhole) {
    Log log;
    std::vector<TokenTree*> children;
    // The parent's name is included, so 1001 entries are expected.
    Log expected = {"list"};
    for (int i = 0; i < 1000; ++i) {
        children.push_back(LoggedNode(log, std::to_string(i)));
        expected.push_back(std::to_string(i));
    }
    delete LoggedNode(log, "list", children);
    std::sort(log.begin(), log.end());
    // Names sort as text, with "10" before "2", so the expected list needs the same sort as the
    // log.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(log, expected);
}

}  // namespace
