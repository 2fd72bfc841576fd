// Lexer fuzzer: an input is a program text (a zero byte reads as a blank,
// since the lexer's text ends at its first zero) read token by token with
// GetToken1 alone, against a token table with operators, keywords and
// delimited literals of several kinds. A name after "var" is declared, as a
// block would announce it. Checks that every read moves forward, counts
// lines right and gives a token whose text is what it read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "qnscript.h"

namespace {

struct Row {
    const char* text;
    int kind;
    const char* closing;
    int valueType;
};

const Row ROWS[] = {
    {";", TOKEN_KEYWORD, "", -1},
    {",", TOKEN_KEYWORD, "", -1},
    {"(", TOKEN_KEYWORD, "", -1},
    {")", TOKEN_KEYWORD, "", -1},
    {"{", TOKEN_KEYWORD, "", -1},
    {"}", TOKEN_KEYWORD, "", -1},
    {"[", TOKEN_KEYWORD, "", -1},
    {"]", TOKEN_KEYWORD, "", -1},
    {"=", TOKEN_KEYWORD, "", -1},
    {"+", TOKEN_ARITH, "", -1},
    {"-", TOKEN_ARITH, "", -1},
    {"*", TOKEN_ARITH, "", -1},
    {"/", TOKEN_ARITH, "", -1},
    {"%", TOKEN_ARITH, "", -1},
    {"^", TOKEN_ARITH, "", -1},
    {"&&", TOKEN_OPERATOR, "", -1},
    {"||", TOKEN_OPERATOR, "", -1},
    {"<", TOKEN_OPERATOR, "", -1},
    {"<=", TOKEN_OPERATOR, "", -1},
    {"==", TOKEN_OPERATOR, "", -1},
    {"!=", TOKEN_OPERATOR, "", -1},
    {"!", TOKEN_OPERATOR, "", -1},
    {"var", TOKEN_KEYWORD, "", -1},
    {"if", TOKEN_KEYWORD, "", -1},
    {"sqrt", TOKEN_KEYWORD, "", 8},
    {"\"", TOKEN_STRING, "\"", TOKEN_STRING},
    {"'", TOKEN_STRING, "'", TOKEN_STRING},
    {"//", TOKEN_KEYWORD, "\n", -1},
    {"/*", TOKEN_KEYWORD, "*/", -1},
    {"<a>", TOKEN_STRING, "</a>", TOKEN_STRING},
    {"@", TOKEN_KEYWORD, "\r\n", -1},
    {"#", TOKEN_NUMLIST, "#", TOKEN_NUMLIST},
};

// Claims the operands the lexer gives a block: names, numbers, function heads.
class OperandBlock : public QN_ScriptBlock {
public:
    explicit OperandBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}
    void Register(QN_Script* owner) override {
        std::string none;
        for (const Row& row : ROWS) {
            std::string text = row.text, closing = row.closing;
            owner->tokenTable->Add(&text[0], 10, row.kind, 0, &closing[0], row.valueType, 0,
                                   nullptr, &none[0]);
        }
    }
    int CanProcess(int kind) override {
        return kind == TOKEN_VARIABLE || kind == TOKEN_NUMBER || kind == TOKEN_FUNCCALL;
    }
};

void Lex(const std::string& source) {
    qnfuzz::SilentReporter reporter;
    QN_Script engine(nullptr);
    engine.reporter = &reporter;
    char name[] = "operands";
    engine.AddBlock(new OperandBlock(&engine), 0, name);
    if (engine.errorFlag) return;
    char* text = static_cast<char*>(std::malloc(source.size() + 1));
    if (!text) return;
    std::memcpy(text, source.c_str(), source.size() + 1);
    engine.SetProgram(text);  // the engine owns it now
    engine.scanPosition = engine.lineStart = text;
    const char* const end = text + source.size();
    int line = 1;
    for (size_t reads = 0;; ++reads) {
        qnfuzz::Require(reads <= source.size() + 1, "a read that consumed nothing");
        const char* before = engine.scanPosition;
        engine.GetToken1(line);
        if (engine.errorFlag) return;
        const TokenInfo* token = engine.currentToken;
        qnfuzz::Require(token && token->text, "no current token after a read");
        const char* after = engine.scanPosition;
        qnfuzz::Require(after >= before && after <= end, "scan position outside the text");
        int lineEnds = 1;
        for (const char* p = text; p < after; ++p) lineEnds += *p == '\n';
        qnfuzz::Require(line == lineEnds, "line counter differs from the line ends read");
        if (token->kind == TOKEN_END) {
            qnfuzz::Require(after == end && !*token->text, "end token before the end");
            return;
        }
        qnfuzz::Require(after > before, "a token read nothing");
        if (!engine.literalFlag) {
            const size_t length = std::strlen(token->text);
            qnfuzz::Require(length > 0 && static_cast<size_t>(after - text) >= length &&
                                std::memcmp(after - length, token->text, length) == 0,
                            "token text differs from the text read");
        }
        engine.declaring = std::strcmp(token->text, "var") == 0 ? 1 : 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string source(reinterpret_cast<const char*>(data), size);
    for (char& c : source) {
        if (c == '\0') c = ' ';
    }
    Lex(source);
    return 0;
}
