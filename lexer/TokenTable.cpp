// QN_TokenList: the token table of registered texts. Eight parallel columns;
// the text column's sorted style picks each new row's place and the other
// seven columns are inserted at the same place, so a row stays one entry.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "QN_PointerView.h"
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
    std::unique_ptr<QN_List> list(NewColumn(QN_LIST_INTEGER, QN_STYLE_PLAIN));
    if (argTypes) {
        for (int i = 0; i < argCount; ++i) {
            if (list->Add(static_cast<intptr_t>(argTypes[i])) < 0) throw std::bad_alloc();
        }
    }
    return list.release();
}

// Takes the element at row out of column again.
void RemoveRow(QN_List& column, int row) {
    if (column.type == QN_LIST_STRING)
        std::free(column.RemoveStr(row));
    else
        column.RemoveInt(row);
}

}  // namespace

QN_TokenList::QN_TokenList() {
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        QN_LIST_STYLE style = column == TOKEN_COLUMN_TEXT ? QN_STYLE_SORTED : QN_STYLE_PLAIN;
        if (AddList(NewColumn(COLUMN_TYPES[column], style)) < 0) throw std::bad_alloc();
    }
}

// The argument-type lists are the table's own; tokens only borrow them.
QN_TokenList::~QN_TokenList() {
    QN_List* argLists = GetList(TOKEN_COLUMN_ARGTYPES);
    if (!argLists || !argLists->intArray) return;
    for (int row = 0; row < argLists->count; ++row) delete QN_PointerView<QN_List>(argLists)[row];
}

// A text registered twice gets a second row; Find answers one of them. A
// row goes in whole or not at all: when memory runs out part-way, the
// columns already given their entry lose it again, so they stay parallel.
void QN_TokenList::Add(char* text, int identifier, int kind, int blockIndex, char* closing,
                       int valueType, int argCount, int* argTypes, char* libraryName) {
    QN_List* texts = GetList(TOKEN_COLUMN_TEXT);
    if (!texts || count < COLUMN_COUNT) return;
    std::unique_ptr<QN_List> argList(NewArgumentList(argCount, argTypes));
    const int row = texts->Add(text ? text : "");
    if (row < 0) throw std::bad_alloc();
    const intptr_t values[COLUMN_COUNT] = {0,
                                           identifier,
                                           kind,
                                           blockIndex,
                                           0,
                                           valueType,
                                           QN_PointerView<QN_List>::Store(argList.get()),
                                           0};
    const char* strings[COLUMN_COUNT] = {nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         closing ? closing : "",
                                         nullptr,
                                         nullptr,
                                         libraryName ? libraryName : ""};
    for (int column = 1; column < COLUMN_COUNT; ++column) {
        QN_List* list = GetList(column);
        const int at = COLUMN_TYPES[column] == QN_LIST_STRING ? list->Insert(strings[column], row)
                                                              : list->Insert(values[column], row);
        if (at < 0) {
            for (int done = column - 1; done >= 0; --done) RemoveRow(*GetList(done), row);
            throw std::bad_alloc();
        }
    }
    argList.release();  // the table's now
}

int QN_TokenList::Find(char* text) {
    return QN_ListWrapper::Find(TOKEN_COLUMN_TEXT, text ? text : "");
}
