// QN_SourceMap: the (file, start line) segments that the preprocessor
// records, one per stretch of a file in the preprocessed text. Reports
// read them to name the file and line an error came from.
#include <new>

#include "QN_SourceMap.h"

namespace {

constexpr int GROWTH = 100;
constexpr int FILE_COLUMN = 0;
constexpr int START_COLUMN = 1;

}  // namespace

QN_SourceMap::QN_SourceMap() {
    AddList(new QN_List(QN_LIST_STRING, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, GROWTH));
    AddList(new QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, GROWTH));
}

QN_SourceMap::~QN_SourceMap() = default;

// Entries are only appended: the map keeps every load the engine made.
void QN_SourceMap::Push(char* path, int start) {
    QN_List* files = GetList(FILE_COLUMN);
    QN_List* starts = GetList(START_COLUMN);
    if (!files || !starts) return;
    files->Add(path ? path : "");
    starts->Add(static_cast<intptr_t>(start));
}
