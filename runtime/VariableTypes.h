// Value types of tokens and trees against the type codes of variables:
// one table for both directions, inline so that the lexer's names (and
// anything else in the engine that asks per token) pay no call.
#ifndef QN_VARIABLE_TYPES_H
#define QN_VARIABLE_TYPES_H

#include "QN_Variable.h"
#include "TokenInfo.h"

namespace qn_types {

// ORDER VAR_TYPE: each row pairs a value type with its variable type code.
struct TypePair {
    int valueType;
    int variableType;
};
constexpr TypePair TYPE_PAIRS[] = {
    {TOKEN_NUMBER, VAR_NUMBER},
    {TOKEN_STRING, VAR_STRING},
    {TOKEN_NUMLIST, VAR_NUMLIST},
    {TOKEN_STRLIST, VAR_STRLIST},
};

// The variable type of a value type; -1 for anything else.
constexpr int VariableTypeOf(int valueType) {
    for (const TypePair& pair : TYPE_PAIRS)
        if (pair.valueType == valueType) return pair.variableType;
    return -1;
}

// The value type of a variable type; -1 for anything else.
constexpr int ValueTypeOf(int variableType) {
    for (const TypePair& pair : TYPE_PAIRS)
        if (pair.variableType == variableType) return pair.valueType;
    return -1;
}

}  // namespace qn_types

#endif
