// Variable: the value cell of the script language (QN_Variable) and the
// engine's two conversions between variable type codes and the value types
// of tokens and tree nodes. The variable table decides when values change.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "QN_Script.h"
#include "QN_Variable.h"
#include "QN_util.h"
#include "TokenInfo.h"
#include "VariableTypes.h"

namespace {

constexpr int LIST_GROWTH = 100;

// A fresh list of count default elements. A negative count from a block
// gives an empty list rather than reaching the list constructor.
QN_List* MakeStringList(QN_LIST_STYLE style, int count) {
    return new QN_List(QN_LIST_STRING, style, std::max(count, 0), nullptr, nullptr, nullptr,
                       LIST_GROWTH);
}

QN_ListMath* MakeNumericList(QN_LIST_STYLE style, int count) {
    return new QN_ListMath(style, std::max(count, 0), nullptr, LIST_GROWTH);
}

// A copy that memory could not be found for is not a variable without its
// name or value: the constructors throw std::bad_alloc instead.
char* CopyText(const char* text) {
    char* copy = QN_StrDup(text);
    if (text && !copy) throw std::bad_alloc();
    return copy;
}

}  // namespace

QN_Variable::QN_Variable()
    : aux1(-1),
      aux2(-1),
      type(VAR_EMPTY),
      name(nullptr),
      numValue(0),
      strValue(nullptr),
      numList(nullptr),
      strList(nullptr) {}

QN_Variable::QN_Variable(char* newName) : QN_Variable() { name = CopyText(newName); }

QN_Variable::QN_Variable(double value, char* newName) : QN_Variable(newName) {
    type = VAR_NUMBER;
    numValue = value;
}

// numValue has no meaning for the value types below; it is left at 0 rather
// than uninitialised so a memberwise copy never reads an indeterminate value.
QN_Variable::QN_Variable(char* value, char* newName) : QN_Variable(newName) {
    type = VAR_STRING;
    strValue = CopyText(value);
}

// The variable's type is the source's element type; a string source gives a
// string list, every other element type a numeric list. A null list gives an
// empty variable, so a block's slip cannot crash the engine.
QN_Variable::QN_Variable(QN_List* list, char* newName) : QN_Variable(newName) {
    if (!list) return;
    type = list->type;
    if (list->type == QN_LIST_STRING) {
        strList = MakeStringList(list->style, 0);
        strList->Copy(list);
    } else {
        numList = MakeNumericList(list->style, 0);
        numList->Copy(list);
    }
}

QN_Variable::QN_Variable(int listType, int count, char* newName, QN_LIST_STYLE style)
    : QN_Variable(newName) {
    type = listType;
    if (listType == VAR_STRLIST)
        strList = MakeStringList(style, count);
    else
        numList = MakeNumericList(style, count);
}

QN_Variable::~QN_Variable() {
    std::free(name);
    Clear();
}

namespace {

// A plain integer: nothing for the thread to destroy, nothing to allocate.
thread_local unsigned long long releasedValues = 0;

}  // namespace

unsigned long long QN_VariableReleases() { return releasedValues; }

void QN_Variable::Clear() {
    if (strValue || numList || strList) ++releasedValues;
    std::free(strValue);
    delete numList;
    delete strList;
    strValue = nullptr;
    numList = nullptr;
    strList = nullptr;
}

// The copy is made before Clear releases this variable's value, so copying a
// variable onto itself, or onto a record that shares its pointers through the
// memberwise assignment, never reads a released value.
// Running out of memory throws std::bad_alloc before anything has changed.
void QN_Variable::Copy(QN_Variable* source) {
    if (!source || source == this) return;
    char* newString = nullptr;
    QN_ListMath* newNumbers = nullptr;
    QN_List* newStrings = nullptr;
    switch (source->type) {
        case VAR_NUMLIST:
            if (source->numList) newNumbers = source->numList->Clone();
            break;
        case VAR_STRLIST:
            if (source->strList) newStrings = source->strList->Clone();
            break;
        case VAR_STRING:
            newString = CopyText(source->strValue);
            break;
        default:
            break;
    }
    type = source->type;
    Clear();
    if (type == VAR_NUMBER) numValue = source->numValue;
    strValue = newString;
    numList = newNumbers;
    strList = newStrings;
}

int QN_Script::Token2VariableType(int valueType) { return qn_types::VariableTypeOf(valueType); }

int QN_Script::Variable2TokenType(int variableType) { return qn_types::ValueTypeOf(variableType); }
