// The test block set used by the lexer, parser, checker and compiler tests.
#include "TestBlocks.h"

#include <memory>
#include <string>

#include "TestEngine.h"

namespace qntest {

namespace {

// Feeds a small made-up language to the engine. The table of tokens goes into the owner's token
// table through Register, and Parse later picks a branch by the engine's current token. The
// helpers share that token as one token of lookahead: they clone it before reading on and call
// back into BuildTree0 for nested expressions, which may lead to Parse again. A call, leaf or
// declaration that succeeds has read past its own text, while a comment has not. A null tree tells
// the caller to give up.
struct Row {
    const char* text;
    int id;
    int kind;
    const char* closing;
    int valueType;
};

// Columns are in Row's order. Only the string opener and "//" have a closing text, and only the
// string opener has a value type other than -1.
const Row ROWS[] = {
    {";", TEST_ID_PUNCTUATION, TOKEN_KEYWORD, "", -1},
    {",", TEST_ID_PUNCTUATION, TOKEN_KEYWORD, "", -1},
    {"(", TEST_ID_PUNCTUATION, TOKEN_KEYWORD, "", -1},
    {")", TEST_ID_PUNCTUATION, TOKEN_KEYWORD, "", -1},
    {"=", TEST_ID_ASSIGN, TOKEN_KEYWORD, "", -1},
    {"+", TEST_ID_OPERATOR, TOKEN_ARITH, "", -1},
    {"-", TEST_ID_OPERATOR, TOKEN_ARITH, "", -1},
    {"*", TEST_ID_OPERATOR, TOKEN_ARITH, "", -1},
    {"/", TEST_ID_OPERATOR, TOKEN_ARITH, "", -1},
    {"%", TEST_ID_OPERATOR, TOKEN_ARITH, "", -1},
    {"^", TEST_ID_OPERATOR, TOKEN_ARITH, "", -1},
    {"&&", TEST_ID_OPERATOR, TOKEN_OPERATOR, "", -1},
    {"||", TEST_ID_OPERATOR, TOKEN_OPERATOR, "", -1},
    {"<", TEST_ID_OPERATOR, TOKEN_OPERATOR, "", -1},
    {"<=", TEST_ID_OPERATOR, TOKEN_OPERATOR, "", -1},
    {">", TEST_ID_OPERATOR, TOKEN_OPERATOR, "", -1},
    {">=", TEST_ID_OPERATOR, TOKEN_OPERATOR, "", -1},
    {"==", TEST_ID_OPERATOR, TOKEN_OPERATOR, "", -1},
    {"!=", TEST_ID_OPERATOR, TOKEN_OPERATOR, "", -1},
    {"!", TEST_ID_OPERATOR, TOKEN_OPERATOR, "", -1},
    {"\"", TEST_ID_STRING, TOKEN_STRING, "\"", TOKEN_STRING},
    {"//", TEST_ID_COMMENT, TOKEN_KEYWORD, "\n", -1},
    {"var", TEST_ID_DECLARE, TOKEN_KEYWORD, "", -1},
};

// The count is the index the next row would get, so it stands for this block only while its own
// row is not yet in the list.
int BlockIndexOf(QN_Script& engine) { return engine.blockList->GetList(0)->count; }

// Fails with error 0 naming the token, as the engine does for a token that
// cannot start an operand.
TokenTree* Unexpected(QN_Script& engine) {
    // Text builds a std::string, which must not be given a null pointer, so a token without text
    // is reported as empty.
    Text text(engine.currentToken->text ? engine.currentToken->text : "");
    engine.ErrorReport(0, 0, engine.currentToken->line, text);
    return nullptr;
}

// f(a, b, ...) with any number of arguments of any type.
TokenTree* ParseCall(QN_Script& engine, int& line) {
    // For f(a, b) the clone keeps f while the current token moves on to "(", a, "," and b; the
    // unique_ptr frees the node on the early returns.
    auto node = std::make_unique<TokenTree>(engine.currentToken->Clone(), nullptr, nullptr);
    engine.GetToken1(line);
    if (engine.errorFlag) return nullptr;
    if (engine.currentToken->text[0] != '(') return Unexpected(engine);
    engine.GetToken1(line);
    // f() skips the loop and gives a node to which no argument was added.
    if (engine.currentToken->text[0] != ')') {
        for (;;) {
            TokenTree* argument = engine.BuildTree0(line);
            if (!argument) return nullptr;
            node->AddBranch(argument);
            if (engine.currentToken->text[0] == ')') break;
            if (engine.currentToken->text[0] != ',') {
                engine.ErrorReport(9, 0, line, Text(""));
                return nullptr;
            }
            engine.GetToken1(line);
        }
    }
    // Reads past ")" so that the caller finds the token after the call, as it does after a leaf.
    engine.GetToken1(line);
    return node.release();
}

// var NAME [= expression]: the name is declared as the lexer reads it.
TokenTree* ParseDeclaration(QN_Script& engine, int& line) {
    auto node = std::make_unique<TokenTree>(engine.currentToken->Clone(), nullptr, nullptr);
    // Must be set before the next read, since the name is declared during that read.
    engine.declaring = 1;
    engine.GetToken1(line);
    TokenTree* body = engine.BuildTree0(line);
    if (!body) return nullptr;
    node->AddBranch(body);
    return node.release();
}

}  // namespace

void TestBlock::Register(QN_Script* owner) {
    const int index = BlockIndexOf(*owner);
    for (const Row& row : ROWS) {
        owner->tokenTable->Add(Text(row.text), row.id, row.kind, index, Text(row.closing),
                               row.valueType, 0, nullptr, Text(""));
    }
}

// Keywords are not claimed here although Parse handles them: Register ties those tokens to the
// block by index.
int TestBlock::CanProcess(int kind) {
    return kind == TOKEN_VARIABLE || kind == TOKEN_NUMBER || kind == TOKEN_STRING ||
           kind == TOKEN_FUNCDEF || kind == TOKEN_FUNCCALL;
}

TokenTree* TestBlock::Parse(int& line) {
    QN_Script& e = *engine;
    if (e.errorFlag) return nullptr;
    TokenInfo* token = e.currentToken;
    if (token->kind == TOKEN_FUNCDEF || token->kind == TOKEN_FUNCCALL) return ParseCall(e, line);
    // Tested before the keywordId cases, so a keyword with a library name is parsed as a plug-in
    // call whatever its id.
    if (token->kind == TOKEN_KEYWORD && token->libraryName && *token->libraryName) {
        const QN_List* masks = token->argTypes;
        const int count = masks ? masks->count : 0;
        // At least one element is allocated, so a function without argument types still passes a
        // valid array with count 0.
        std::unique_ptr<int[]> ints(new int[count > 0 ? count : 1]);
        for (int i = 0; i < count; ++i) ints[i] = static_cast<int>(masks->intArray[i]);
        return e.GetFunctionArguments(count, ints.get(), line);
    }
    if (token->kind == TOKEN_KEYWORD && token->keywordId == TEST_ID_COMMENT) {
        return new TokenTree(token->Clone(), nullptr, nullptr);
    }
    if (token->kind == TOKEN_KEYWORD && token->keywordId == TEST_ID_DECLARE) {
        return ParseDeclaration(e, line);
    }
    if (token->kind == TOKEN_VARIABLE || token->kind == TOKEN_NUMBER ||
        token->kind == TOKEN_STRING) {
        auto leaf = new TokenTree(token->Clone(), nullptr, nullptr);
        e.GetToken1(line);
        return leaf;
    }
    // A registered token such as "=" or ")" ends up here when it stands where an operand should.
    return Unexpected(e);
}

void AddTestBlocks(QN_Script& engine) { engine.AddBlock(new TestBlock(&engine), 0, Text("test")); }

}  // namespace qntest
