// QN_ListWrapper: an owned, growable array of lists. Engine tables keep their
// columns here; entry i of every member list is one row.
#include <climits>
#include <cstdlib>

#include "QN_ListWrapper.h"

QN_ListWrapper::QN_ListWrapper() : count(0), lists(nullptr), slots(0) {}

QN_ListWrapper::~QN_ListWrapper() {
    for (int i = 0; i < count; ++i) delete lists[i];
    std::free(lists);
}

QN_List* QN_ListWrapper::GetList(int index) const {
    return index >= 0 && index < count ? lists[index] : nullptr;
}

int QN_ListWrapper::AddList(QN_List* list) {
    if (!list) return -1;
    if (count == slots) {
        if (slots > INT_MAX / 2) {
            delete list;
            return -1;
        }
        const int wanted = slots < 4 ? 4 : slots * 2;
        void* grown = std::realloc(lists, sizeof(QN_List*) * static_cast<size_t>(wanted));
        if (!grown) {
            delete list;  // ownership was handed over; nothing else would free it
            return -1;
        }
        lists = static_cast<QN_List**>(grown);
        slots = wanted;
    }
    lists[count] = list;
    return count++;
}

int QN_ListWrapper::Find(int listIndex, const char* text) const {
    // Not through GetList: the lexer comes here for every word.
    if (listIndex < 0 || listIndex >= count || !lists[listIndex]) return -1;
    return lists[listIndex]->Find(text, 0);
}
