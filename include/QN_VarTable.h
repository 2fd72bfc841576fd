// QN_VarTable: the script's variables, sorted by name for binary search,
// with a one-level alias map. Variables never move while in the table, so
// tokens and blocks may keep pointers to them.
#ifndef QN_VARTABLE_H
#define QN_VARTABLE_H

#include "QN_Export.h"
#include "QN_List.h"

class QN_ListMath;
class QN_Variable;

class QN_API QN_VarTable {
public:
    int count;              // variables held
    int capacity;           // slots in items: 100, growing by 100
    QN_Variable** items;    // sorted ascending by name (unsigned bytes)
    int aliasEnabled;       // 1: Find and FindEx resolve aliases
    QN_List* aliasNames;    // unique string list
    QN_List* aliasTargets;  // parallel: target name of each alias

    QN_VarTable();
    ~QN_VarTable();
    // Assignment copies the six fields memberwise: both tables then share one
    // array, its variables and the alias lists; only one may be destroyed.

    // Destroys every variable and alias; capacity back to 100.
    void Clear();
    // Takes ownership of var; sorted nonzero keeps the order. Returns its slot.
    int Add(QN_Variable* var, int sorted);
    QN_Variable* Find(char* name);
    // As Find; index becomes the variable's slot, or -1.
    QN_Variable* FindEx(char* name, int& index);

    // Assignments return the table's variable (existing or new), or null;
    // null also when memory runs out, the variable then keeping its value.
    // They never throw.
    QN_Variable* Assign(double value, char* name);
    QN_Variable* Assign(char* value, char* name);
    QN_Variable* Assign(QN_ListMath* list, char* name);
    QN_Variable* Assign(QN_List* list, char* name);
    QN_Variable* Assign(int type, int count, char* name);
    // One element of an existing list, grown as needed; null for a missing
    // variable, one of another type, or a negative index.
    QN_Variable* Assign(double value, char* name, int index);
    QN_Variable* Assign(char* value, char* name, int index);
    // Takes ownership of var (not a variable the table holds).
    QN_Variable* Assign(QN_Variable* var);
    // Moves var's value into an existing variable, or adds a copy of var.
    QN_Variable* AssignEx(QN_Variable& var);

    // Releases the value var holds under its type; var stays in the table.
    void FreeVar(QN_Variable* var);
    // Takes the variable named exactly name out of the table and hands it to
    // the caller (aliases are not resolved); null when there is none.
    QN_Variable* Remove(char* name);
    void SetAlias(char* alias, char* target);
};

#endif
