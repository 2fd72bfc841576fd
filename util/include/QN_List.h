// QN_List: the typed growable list that every engine table is made of.
// A list holds integers (also object pointers, never owned), doubles or owned
// string copies; its style decides where Add puts an element and how Find looks.
#ifndef QN_LIST_H
#define QN_LIST_H

#include <climits>
#include <cstddef>
#include <cstdint>

#include "QN_PlatformDefs.h"

// ORDER LIST_TYPE: the values 2 and 3 double as the variable type codes
// VAR_NUMLIST and VAR_STRLIST, so they must not change.
enum QN_LIST_TYPE {
    QN_LIST_INTEGER = 1,  // intptr_t elements in intArray
    QN_LIST_DOUBLE = 2,   // double elements in dblArray
    QN_LIST_STRING = 3    // owned zero-terminated copies in strArray
};

enum QN_LIST_STYLE {
    QN_STYLE_PLAIN = 0,   // Add appends; Find scans
    QN_STYLE_SORTED = 1,  // Add keeps ascending order (byte order for strings,
                          // an equal element goes after the ones it equals);
                          // Find gives the first equal string through the
                          // hashed look-up, since the lexer looks every word
                          // up in the sorted token table
    QN_STYLE_UNIQUE = 2   // Add appends a string it does not hold yet and refuses
                          // one it holds with -1; Find is a hashed look-up
};

class QN_List {
public:
    QN_LIST_TYPE type;
    QN_LIST_STYLE style;
    int count;     // elements in use
    int capacity;  // elements allocated
    int growth;    // the caller's growth step: caps the first allocation; a full
                   // list doubles, so long lists grow in amortised constant time
    // The array of the list's type; the other two are null. An empty list
    // allocates nothing until its first element, so that array is null
    // too while capacity is 0.
    intptr_t* intArray;  // type QN_LIST_INTEGER
    double* dblArray;    // type QN_LIST_DOUBLE
    char** strArray;     // type QN_LIST_STRING

    // count 0 with null arrays gives an empty list; count n with the array of
    // the list's type copies n elements (strings are copied); count n with a
    // null array gives n default elements (0, 0.0 or ""). When memory runs
    // out the constructor throws std::bad_alloc, as new does.
    QN_List(QN_LIST_TYPE type, QN_LIST_STYLE style, int count, const intptr_t* ints,
            const double* dbls, const char* const* strs, int growth);
    virtual ~QN_List();
    QN_List(const QN_List&) = delete;
    QN_List& operator=(const QN_List&) = delete;

    // Each Add returns the index the element was put at, or -1 when refused
    // (a unique list that already holds the string, the wrong element type,
    // or no memory for the element; the list is then as it was).
    int Add(intptr_t value);
#if INTPTR_MAX > INT_MAX || defined(QN_INTPTR_IS_NOT_INT)
    int Add(int value) { return Add(static_cast<intptr_t>(value)); }
#endif
    int Add(double value);
    int Add(const char* value);  // copies the string; null counts as ""

    // Insert before index (0..count); strings are copied. Returns index or -1.
    int Insert(intptr_t value, int index);
#if INTPTR_MAX > INT_MAX || defined(QN_INTPTR_IS_NOT_INT)
    int Insert(int value, int index) { return Insert(static_cast<intptr_t>(value), index); }
#endif
    int Insert(double value, int index);
    int Insert(const char* value, int index);

    // Index of the first string equal to text (byte comparison, case-sensitive)
    // at or after from, or -1. Not for integer or double lists (gives -1).
    int Find(const char* text, int from = 0) const;

    // Remove the element at index and hand it back; the caller frees a string.
    char* RemoveStr(int index);
    intptr_t RemoveInt(int index);
    double RemoveDbl(int index);

    // Capacity becomes n (at least 1); elements past n are dropped.
    void Resize(int n);
    // Drop every element; capacity is kept.
    void CleanList();
    // This list becomes a deep copy of source: its type, style and elements.
    // Throws std::bad_alloc when memory runs out, leaving this list as it was.
    void Copy(const QN_List* source);
    // A new deep copy of this list; throws std::bad_alloc like new.
    virtual QN_List* Clone() const;

private:
    struct HashIndex;  // the look-up table of the sorted and unique styles
    // Made by the first look-up or insert that needs it: lists of the plain
    // style (a tree's branches, most engine columns) never have one.
    mutable HashIndex* hashIndex;
    HashIndex* Index() const;
};

#endif
