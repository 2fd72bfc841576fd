// The built-in functions of the standard language other than print: one
// table row each (name, result type, argument masks), registered by the
// print block, checked by the library's VerifyTree and computed here.
// Strings are byte strings: positions and lengths count bytes from 0.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "StdContext.h"

namespace qnstd {

namespace {

constexpr int NUM = TOKEN_NUMBER, STR = TOKEN_STRING, NUMS = TOKEN_NUMLIST, STRS = TOKEN_STRLIST;

// ORDER BUILTIN_ID
const Builtin BUILTINS[] = {
    {"len", ID_LEN, NUM, 1, {STR | NUMS | STRS}},
    {"eq", ID_EQ_TEXT, NUM, 2, {STR, STR}},
    {"cmp", ID_CMP, NUM, 2, {STR, STR}},
    {"substr", ID_SUBSTR, STR, 3, {STR, NUM, NUM}},
    {"find", ID_FIND, NUM, 2, {STR, STR}},
    {"upper", ID_UPPER, STR, 1, {STR}},
    {"lower", ID_LOWER, STR, 1, {STR}},
    {"split", ID_SPLIT, STRS, 2, {STR, STR}},
    {"join", ID_JOIN, STR, 2, {STRS, STR}},
    {"abs", ID_ABS, NUM, 1, {NUM}},
    {"floor", ID_FLOOR, NUM, 1, {NUM}},
    {"min", ID_MIN, NUM, 2, {NUM, NUM}},
    {"max", ID_MAX, NUM, 2, {NUM, NUM}},
    {"push", ID_PUSH, NUM, 2, {NUMS | STRS, NUM | STR}},
    {"readline", ID_READLINE, STR, 0, {}},
};
static_assert(std::size(BUILTINS) == ID_READLINE - ID_LEN + 1, "one row per built-in id");

// A count or position argument: a whole number at least 0.
bool Whole(Context& c, double value, int line, size_t& out) {
    if (!(value >= 0) || value != std::floor(value) || value > 1e15)
        return c.Fail(4, line, FormatNumber(value) + " is not a position or a count");
    out = static_cast<size_t>(value);
    return true;
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    if (separator.empty()) {
        for (char ch : text) parts.emplace_back(1, ch);
        return parts;
    }
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos;
         start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::string ReadLine() {
    std::string line;
    for (int ch; (ch = std::getchar()) != EOF && ch != '\n';) line += static_cast<char>(ch);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// push(list, x) appends x to the list variable in place and gives the new
// length.
bool Push(Context& c, TokenTree* node, Value& out) {
    QN_Variable* v = Branch(node, 0)->token->variable;
    Value element;
    if (!c.Eval(Branch(node, 1), element)) return false;
    if (v->type == VAR_STRLIST) {
        if (!v->strList) v->strList = NewStrList();
        v->strList->Add(element.str.c_str());
        out.num = v->strList->count;
    } else {
        if (!v->numList) v->numList = NewNumList();
        v->numList->Add(element.num);
        out.num = v->numList->count;
    }
    return true;
}

}  // namespace

const Builtin* Builtins(int& count) {
    count = static_cast<int>(std::size(BUILTINS));
    return BUILTINS;
}

const Builtin* FindBuiltin(int id) {
    return id >= ID_LEN && id <= ID_READLINE ? &BUILTINS[id - ID_LEN] : nullptr;
}

bool IsBuiltin(const Context& context, const TokenInfo* token) {
    return token->kind == TOKEN_KEYWORD && FindBuiltin(token->keywordId) &&
           IsStd(context, token, token->keywordId);
}

bool Context::EvalBuiltin(TokenTree* node, Value& out) {
    TokenInfo* t = node->token;
    if (t->keywordId == ID_PUSH) return out.type = TOKEN_NUMBER, Push(*this, node, out);
    std::vector<Value> a(BranchCount(node));
    for (size_t i = 0; i < a.size(); ++i) {
        if (!Eval(Branch(node, static_cast<int>(i)), a[i])) return false;
    }
    out.type = node->valueType;
    size_t start = 0, count = 0;
    switch (t->keywordId) {
        case ID_LEN:
            out.num = static_cast<double>(a[0].type == STR    ? a[0].str.size()
                                          : a[0].type == NUMS ? a[0].nums.size()
                                                              : a[0].strs.size());
            return true;
        case ID_EQ_TEXT:
            out.num = a[0].str == a[1].str;
            return true;
        case ID_CMP: {
            const int order = a[0].str.compare(a[1].str);
            out.num = order < 0 ? -1 : order > 0 ? 1 : 0;
            return true;
        }
        case ID_SUBSTR:
            if (!Whole(*this, a[1].num, t->line, start) || !Whole(*this, a[2].num, t->line, count))
                return false;
            out.str = start < a[0].str.size() ? a[0].str.substr(start, count) : "";
            return true;
        case ID_FIND: {
            const size_t at = a[0].str.find(a[1].str);
            out.num = at == std::string::npos ? -1 : static_cast<double>(at);
            return true;
        }
        case ID_UPPER:
        case ID_LOWER:
            out.str = a[0].str;
            for (char& ch : out.str) {
                const auto byte = static_cast<unsigned char>(ch);
                ch = static_cast<char>(t->keywordId == ID_UPPER ? std::toupper(byte)
                                                                : std::tolower(byte));
            }
            return true;
        case ID_SPLIT:
            out.strs = Split(a[0].str, a[1].str);
            return true;
        case ID_JOIN:
            for (size_t i = 0; i < a[0].strs.size(); ++i)
                out.str += (i ? a[1].str : std::string()) + a[0].strs[i];
            return true;
        case ID_ABS:
            out.num = std::fabs(a[0].num);
            return true;
        case ID_FLOOR:
            out.num = std::floor(a[0].num);
            return true;
        case ID_MIN:
            out.num = std::fmin(a[0].num, a[1].num);
            return true;
        case ID_MAX:
            out.num = std::fmax(a[0].num, a[1].num);
            return true;
        case ID_READLINE:
            out.str = ReadLine();
            return true;
        default:
            return Fail(0, t->line, "unknown built-in function");
    }
}

}  // namespace qnstd
