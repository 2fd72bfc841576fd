// The lexer's names in the variable table: every name a text uses is a
// variable of the table, found there or declared into it, so that blocks
// read and write script variables through the table and the tokens alike.
#include <cstring>
#include <new>

#include "QN_VarTable.h"
#include "QN_Variable.h"
#include "RunState.h"
#include "VariableTypes.h"

QN_Variable* QN_TableNames::Find(char* name, size_t length, int& valueType) {
    QN_VarTable* table = engine.varTable;
    if (!table) return nullptr;
    QN_Variable* found = nullptr;
    const bool aliases = table->aliasEnabled && table->aliasNames && table->aliasNames->count > 0;
    if (aliases) {
        found = table->Find(name);
    } else {
        // First byte, last byte and length tell most names of a program apart.
        const unsigned first = static_cast<unsigned char>(name[0]);
        const unsigned last = length ? static_cast<unsigned char>(name[length - 1]) : 0;
        const unsigned hash = first * 31u + last * 7u + static_cast<unsigned>(length) * 131u;
        Entry& entry = entries[hash & 255];
        if (entry.variable && entry.slot >= 0 && entry.slot < table->count &&
            table->items[entry.slot] == entry.variable && entry.variable->name &&
            std::strcmp(entry.variable->name, name) == 0) {
            found = entry.variable;
        } else {
            int slot = -1;
            found = table->FindEx(name, slot);
            entry.variable = found;
            entry.slot = found ? slot : -1;
        }
    }
    if (found) valueType = qn_types::ValueTypeOf(found->type);
    return found;
}

QN_Variable* QN_TableNames::Declare(char* name) {
    if (!engine.varTable) throw std::bad_alloc();
    QN_Variable declared(name);
    QN_Variable* made = engine.varTable->AssignEx(declared);
    if (!made) throw std::bad_alloc();  // the table could not take it
    return made;
}
