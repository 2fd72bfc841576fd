// Lists: numeric (num[]) and string (str[]) values, their literals,
// element reads and writes, len(x), element-wise arithmetic with a number
// broadcast over a list, and appending strings to a string list.
// Indices start at 0; writing past the end grows the list and fills the gap
// with 0 or "", reading past it is error 4 ("Out of range").
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "StdContext.h"

namespace qnstd {

namespace {

// A write may grow a list this far and no further: a stray huge index is a
// report, not an allocation that takes the host down.
constexpr double MAX_LIST_LENGTH = 16777216.0;

std::string Describe(double index, int count) {
    return "index " + FormatNumber(index) + " of a list of " + std::to_string(count);
}

}  // namespace

QN_ListMath* NewNumList() { return new QN_ListMath(QN_STYLE_PLAIN, 0, nullptr, 100); }

QN_List* NewStrList() {
    return new QN_List(QN_LIST_STRING, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100);
}

std::string FormatValue(const Value& value) {
    if (value.type == TOKEN_NUMBER) return FormatNumber(value.num);
    if (value.type == TOKEN_STRING) return value.str;
    std::string text = "[";
    const size_t count = value.type == TOKEN_NUMLIST ? value.nums.size() : value.strs.size();
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += value.type == TOKEN_NUMLIST ? FormatNumber(value.nums[i]) : value.strs[i];
    }
    return text + "]";
}

// The index of an element node, checked against the list it names. A write
// (grow) may name the first elements past the end.
bool Context::ElementIndex(TokenTree* node, size_t& index, bool grow) {
    double at = 0;
    if (!EvalNum(Branch(node, 1), at)) return false;
    QN_Variable* v = Branch(node, 0)->token->variable;
    const QN_List* list = v->type == VAR_STRLIST ? static_cast<const QN_List*>(v->strList)
                                                 : static_cast<const QN_List*>(v->numList);
    const int count = list ? list->count : 0;
    const double limit = grow ? MAX_LIST_LENGTH : count;
    if (!(at >= 0) || at != std::floor(at) || at >= limit)
        return Fail(4, node->token->line, Describe(at, count));
    index = static_cast<size_t>(at);
    return true;
}

bool Context::EvalElement(TokenTree* node, Value& out) {
    size_t index = 0;
    if (!ElementIndex(node, index, false)) return false;
    QN_Variable* v = Branch(node, 0)->token->variable;
    out.type = node->valueType;
    if (v->type == VAR_STRLIST) {
        out.str = v->strList->strArray[index] ? v->strList->strArray[index] : "";
    } else {
        out.num = v->numList->dblArray[index];
    }
    return true;
}

bool Context::AssignElement(TokenTree* target, TokenTree* source) {
    size_t index = 0;
    Value value;
    if (!ElementIndex(target, index, true) || !Eval(source, value)) return false;
    // Read the list only now: evaluating the value may have replaced it.
    QN_Variable* v = Branch(target, 0)->token->variable;
    if (v->type == VAR_STRLIST) {
        if (!v->strList) v->strList = NewStrList();
        while (static_cast<size_t>(v->strList->count) <= index) v->strList->Add("");
        std::free(v->strList->strArray[index]);
        v->strList->strArray[index] = QN_StrDup(value.str.c_str());
    } else {
        if (!v->numList) v->numList = NewNumList();
        while (static_cast<size_t>(v->numList->count) <= index) v->numList->Add(0.0);
        v->numList->dblArray[index] = value.num;
    }
    return true;
}

bool Context::EvalNums(TokenTree* node, std::vector<double>& out) {
    TokenInfo* t = node->token;
    if (t->kind == TOKEN_VARIABLE) {
        const QN_ListMath* list = t->variable->numList;
        out.assign(list ? list->dblArray : nullptr, list ? list->dblArray + list->count : nullptr);
        return true;
    }
    if (IsStd(*this, t, ID_LIST)) {
        out.resize(BranchCount(node));
        for (int b = 0; b < BranchCount(node); ++b) {
            if (!EvalNum(Branch(node, b), out[b])) return false;
        }
        return true;
    }
    if (t->keywordId >= ID_ADD && t->keywordId <= ID_POW && IsStd(*this, t, t->keywordId))
        return ElementWise(node, out);
    if (!IsIndirect(node)) return Fail(0, t->line, "cannot compute this as a num[]");
    Value value;
    if (!Eval(node, value)) return false;
    out = std::move(value.nums);
    return true;
}

// An arithmetic operator over numeric lists. Each operand is a number or a
// list; a number applies to every element, two lists need one length.
bool Context::ElementWise(TokenTree* node, std::vector<double>& out) {
    TokenInfo* t = node->token;
    std::vector<double> sides[2];
    double scalars[2] = {0, 0};
    bool lists[2] = {false, false};
    for (int b = 0; b < BranchCount(node); ++b) {
        TokenTree* operand = Branch(node, b);
        lists[b] = operand->valueType == TOKEN_NUMLIST;
        if (!(lists[b] ? EvalNums(operand, sides[b]) : EvalNum(operand, scalars[b]))) return false;
    }
    if (BranchCount(node) == 1) {
        out = std::move(sides[0]);
        if (t->keywordId == ID_SUB) {
            for (double& x : out) x = -x;
        }
        return true;
    }
    if (lists[0] && lists[1] && sides[0].size() != sides[1].size()) {
        return Fail(4, t->line,
                    "lists of " + std::to_string(sides[0].size()) + " and " +
                        std::to_string(sides[1].size()) + " elements");
    }
    out.resize(lists[0] ? sides[0].size() : sides[1].size());
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = Arith(t->keywordId, lists[0] ? sides[0][i] : scalars[0],
                       lists[1] ? sides[1][i] : scalars[1]);
    }
    return true;
}

bool Context::EvalStrs(TokenTree* node, std::vector<std::string>& out) {
    TokenInfo* t = node->token;
    if (t->kind == TOKEN_VARIABLE) {
        const QN_List* list = t->variable->strList;
        out.clear();
        for (int i = 0; list && i < list->count; ++i)
            out.push_back(list->strArray[i] ? list->strArray[i] : "");
        return true;
    }
    if (IsStd(*this, t, ID_LIST)) {
        out.resize(BranchCount(node));
        for (int b = 0; b < BranchCount(node); ++b) {
            if (!EvalStr(Branch(node, b), out[b])) return false;
        }
        return true;
    }
    if (IsStd(*this, t, ID_ADD) && BranchCount(node) == 2) {
        // str[] + str appends, str + str[] prepends, str[] + str[] joins.
        std::vector<std::string> right;
        for (int b = 0; b < 2; ++b) {
            TokenTree* operand = Branch(node, b);
            std::vector<std::string>& side = b == 0 ? out : right;
            side.clear();
            if (operand->valueType == TOKEN_STRLIST) {
                if (!EvalStrs(operand, side)) return false;
            } else {
                side.emplace_back();
                if (!EvalStr(operand, side.back())) return false;
            }
        }
        out.insert(out.end(), right.begin(), right.end());
        return true;
    }
    if (!IsIndirect(node)) return Fail(0, t->line, "cannot compute this as a str[]");
    Value value;
    if (!Eval(node, value)) return false;
    out = std::move(value.strs);
    return true;
}

}  // namespace qnstd
