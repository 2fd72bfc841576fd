// QN_TokenList: the token table of registered texts. Eight parallel columns;
// the text column's sorted style picks each new row's place and the other
// seven columns are inserted at the same place, so a row stays one entry.
#include <cstdint>

#include "QN_TokenList.h"

namespace {

constexpr int GROWTH = 100;
constexpr int COLUMN_COUNT = 8;

QN_List* NewColumn(QN_LIST_TYPE type, QN_LIST_STYLE style) {
    return new QN_List(type, style, 0, nullptr, nullptr, nullptr, GROWTH);
}

// ORDER TOKEN_COLUMN
const QN_LIST_TYPE COLUMN_TYPES[COLUMN_COUNT] = {QN_LIST_STRING,  QN_LIST_INTEGER, QN_LIST_INTEGER,
                                                 QN_LIST_INTEGER, QN_LIST_STRING,  QN_LIST_INTEGER,
                                                 QN_LIST_INTEGER, QN_LIST_STRING};

// The masks of one row, in argument order; empty for no arguments.
QN_List* NewArgumentList(int argCount, const int* argTypes) {
    QN_List* list = NewColumn(QN_LIST_INTEGER, QN_STYLE_PLAIN);
    if (argTypes) {
        for (int i = 0; i < argCount; ++i) list->Add(static_cast<intptr_t>(argTypes[i]));
    }
    return list;
}

}  // namespace

QN_TokenList::QN_TokenList() {
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        QN_LIST_STYLE style = column == TOKEN_COLUMN_TEXT ? QN_STYLE_SORTED : QN_STYLE_PLAIN;
        AddList(NewColumn(COLUMN_TYPES[column], style));
    }
}

// The argument-type lists are the table's own; tokens only borrow them.
QN_TokenList::~QN_TokenList() {
    QN_List* argLists = GetList(TOKEN_COLUMN_ARGTYPES);
    if (!argLists || !argLists->intArray) return;
    for (int row = 0; row < argLists->count; ++row)
        delete reinterpret_cast<QN_List*>(argLists->intArray[row]);
}

// A text registered twice gets a second row; Find answers one of them.
void QN_TokenList::Add(char* text, int identifier, int kind, int blockIndex, char* closing,
                       int valueType, int argCount, int* argTypes, char* libraryName) {
    QN_List* texts = GetList(TOKEN_COLUMN_TEXT);
    if (!texts || count < COLUMN_COUNT) return;
    const int row = texts->Add(text ? text : "");
    if (row < 0) return;
    GetList(TOKEN_COLUMN_ID)->Insert(static_cast<intptr_t>(identifier), row);
    GetList(TOKEN_COLUMN_KIND)->Insert(static_cast<intptr_t>(kind), row);
    GetList(TOKEN_COLUMN_BLOCK)->Insert(static_cast<intptr_t>(blockIndex), row);
    GetList(TOKEN_COLUMN_CLOSING)->Insert(closing ? closing : "", row);
    GetList(TOKEN_COLUMN_VALUETYPE)->Insert(static_cast<intptr_t>(valueType), row);
    QN_List* argList = NewArgumentList(argCount, argTypes);
    GetList(TOKEN_COLUMN_ARGTYPES)->Insert(reinterpret_cast<intptr_t>(argList), row);
    GetList(TOKEN_COLUMN_LIBRARY)->Insert(libraryName ? libraryName : "", row);
}

int QN_TokenList::Find(char* text) {
    return QN_ListWrapper::Find(TOKEN_COLUMN_TEXT, text ? text : "");
}
