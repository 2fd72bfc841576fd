// QN_SourceMap: the (file, start line) segments that the preprocessor
// records, one per stretch of a file in the preprocessed text. Reports
// read them to name the file and line an error came from.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "QN_SourceMap.h"

namespace {

constexpr int GROWTH = 100;
constexpr int FILE_COLUMN = 0;
constexpr int START_COLUMN = 1;

}  // namespace

QN_SourceMap::QN_SourceMap() {
    for (QN_LIST_TYPE type : {QN_LIST_STRING, QN_LIST_INTEGER}) {
        if (AddList(new QN_List(type, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, GROWTH)) < 0)
            throw std::bad_alloc();
    }
}

QN_SourceMap::~QN_SourceMap() = default;

// Entries are only appended: the map keeps every load the engine made. An
// entry goes in whole or not at all, so the two lists stay parallel.
void QN_SourceMap::Push(char* path, int start) {
    QN_List* files = GetList(FILE_COLUMN);
    QN_List* starts = GetList(START_COLUMN);
    if (!files || !starts) return;
    const int row = files->Add(path ? path : "");
    if (row < 0) throw std::bad_alloc();
    if (starts->Add(static_cast<intptr_t>(start)) < 0) {
        std::free(files->RemoveStr(row));
        throw std::bad_alloc();
    }
}

const char* QN_SourceMap::MapLine(int& line) const {
    const QN_List* files = GetList(0);
    const QN_List* starts = GetList(1);
    if (!files || !starts || !files->strArray || !starts->intArray) return "";
    const auto start = [starts](int k) { return starts->intArray[k]; };
    const auto file = [files](int k) { return files->strArray[k] ? files->strArray[k] : ""; };
    int k = (files->count < starts->count ? files->count : starts->count) - 1;
    while (k >= 0 && start(k) >= line) --k;
    if (k < 0) return "";
    long long mapped = line;
    for (int j = 0; j < k; ++j) {
        if (std::strcmp(file(j), file(k)) != 0) mapped -= start(j + 1) - start(j);
    }
    line = static_cast<int>(mapped);
    return file(k);
}
