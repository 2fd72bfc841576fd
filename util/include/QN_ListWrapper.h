// QN_ListWrapper: an owned array of QN_List pointers. Engine tables are
// wrappers whose member lists run in parallel: entry i of each is one row.
#ifndef QN_LISTWRAPPER_H
#define QN_LISTWRAPPER_H

#include "QN_List.h"

class QN_ListWrapper {
public:
    int count;  // member lists held

    QN_ListWrapper();
    virtual ~QN_ListWrapper();  // destroys every member list
    QN_ListWrapper(const QN_ListWrapper&) = delete;
    QN_ListWrapper& operator=(const QN_ListWrapper&) = delete;

    // Member list index, or null when index is outside 0..count-1.
    QN_List* GetList(int index) const;
    // Takes ownership of list; returns its index.
    int AddList(QN_List* list);
    // Index of text in member list listIndex, or -1 (also for a bad listIndex).
    int Find(int listIndex, const char* text) const;

private:
    QN_List** lists;
    int slots;
};

#endif
