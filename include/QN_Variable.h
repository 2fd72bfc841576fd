// QN_Variable: the value cell of the script language: a named number,
// string, numeric list or string list, or no value yet.
#ifndef QN_VARIABLE_H
#define QN_VARIABLE_H

#include <cstdint>

#include "QN_Export.h"
#include "QN_List.h"

class QN_ListMath;

// ORDER VAR_TYPE: 2 and 3 equal the list element types double and string.
enum { VAR_NUMLIST = 2, VAR_STRLIST = 3, VAR_NUMBER = 5, VAR_STRING = 6, VAR_EMPTY = 7 };

class QN_API QN_Variable {
public:
    int32_t aux1;          // -1 from every constructor; for blocks
    int32_t aux2;          // -1 from every constructor; for blocks
    int32_t type;          // VAR_* code
    char* name;            // owned copy; null from the default constructor
    double numValue;       // while VAR_NUMBER
    char* strValue;        // owned, while VAR_STRING
    QN_ListMath* numList;  // owned, while VAR_NUMLIST
    QN_List* strList;      // owned, while VAR_STRLIST

    // The constructors that copy a name, a string or a list throw
    // std::bad_alloc when memory runs out, as new does.
    QN_Variable();
    explicit QN_Variable(char* name);
    QN_Variable(double value, char* name);
    QN_Variable(char* value, char* name);
    // A copy of list: a string list for a string-typed list, else a numeric one.
    QN_Variable(QN_List* list, char* name);
    // count default elements: a string list for VAR_STRLIST, else a numeric one.
    QN_Variable(int type, int count, char* name, QN_LIST_STYLE style);
    ~QN_Variable();
    // Assignment copies the eight fields memberwise: the two records then share
    // their name, string and lists, and only one of them may be destroyed.

    // Releases the string and list values; type, name and number stay.
    void Clear();
    // Type and value become a deep copy of source's; name and aux stay.
    // Copying a variable onto itself changes nothing. Throws std::bad_alloc
    // when memory runs out, leaving this variable as it was.
    void Copy(QN_Variable* source);
};

// How many times a variable has released a string or list value on this
// thread (Clear, Copy, destruction). Code that keeps its own copies of
// variables' values reads it before and after host code: an unchanged count
// means that no value it saw was freed, so an unchanged pointer is the same
// value (a new one cannot have come back at a freed address).
QN_API unsigned long long QN_VariableReleases();

#endif
