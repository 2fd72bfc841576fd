// VarTable: the script's variables (QN_VarTable), kept sorted by name in a
// growable pointer array for binary search, with a one-level alias map.
// Variables are allocated one by one and never move, so tokens may keep
// pointers to them; only the pointer array is shifted and resized.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "QN_VarTable.h"
#include "QN_Variable.h"
#include "QN_util.h"

namespace {

constexpr int CAPACITY_STEP = 100;
constexpr int LIST_GROWTH = 100;

// Names compare as unsigned bytes (strcmp); a variable a block made with the
// default constructor has no name and sorts as "". The first byte is compared
// inline: in the upper probes of a search most names already differ there.
inline int CompareNames(const char* left, const char* right) {
    if (!left) left = "";
    if (!right) right = "";
    const unsigned char first = static_cast<unsigned char>(*left);
    const unsigned char other = static_cast<unsigned char>(*right);
    if (first != other) return first < other ? -1 : 1;
    return first ? std::strcmp(left + 1, right + 1) : 0;
}

// The table's probe-and-step search over items[0..count-1]: the step shrinks
// to half plus one, so it takes a few probes more than plain halving but
// lands on every slot of an ascending array. Returns the slot, or -1.
int SearchSlot(QN_Variable* const* items, int count, const char* name) {
    int step = count / 2;
    int probe = step;
    bool final = false;
    for (;;) {
        int order = CompareNames(items[probe]->name, name);
        if (order == 0) return probe;
        if (order < 0)
            probe = probe + step < count - 1 ? probe + step : count - 1;
        else
            probe = probe - step > 0 ? probe - step : 0;
        if (final) return -1;
        if (step / 2 == 0) final = true;
        step = step > 2 ? step / 2 + 1 : 1;
    }
}

// The value a variable is about to receive, made before the old one goes.
struct NewValue {
    int type;
    double number;
    char* text;
    QN_ListMath* numbers;
    QN_List* strings;
};

// A copy of list as a variable holds it: a string list for a string source,
// a numeric list for any other element type, as the list constructor does.
NewValue CopyOfList(QN_List* list) {
    NewValue value{list->type, 0, nullptr, nullptr, nullptr};
    if (list->type == QN_LIST_STRING) {
        value.strings =
            new QN_List(QN_LIST_STRING, list->style, 0, nullptr, nullptr, nullptr, LIST_GROWTH);
        value.strings->Copy(list);
    } else {
        value.numbers = new QN_ListMath(list->style, 0, nullptr, LIST_GROWTH);
        value.numbers->Copy(list);
    }
    return value;
}

// Takes every value pointer out of source (they become null there) and keeps
// the one that source's type holds; the others, which only a block that broke
// the one-value rule leaves behind, are released so nothing leaks.
NewValue TakeValue(QN_Variable& source) {
    std::unique_ptr<char, decltype(&std::free)> text(source.strValue, &std::free);
    std::unique_ptr<QN_ListMath> numbers(source.numList);
    std::unique_ptr<QN_List> strings(source.strList);
    source.strValue = nullptr;
    source.numList = nullptr;
    source.strList = nullptr;
    NewValue value{source.type, 0, nullptr, nullptr, nullptr};
    switch (source.type) {
        case VAR_STRLIST:
            value.strings = strings.release();
            break;
        case VAR_NUMBER:
            value.number = source.numValue;
            break;
        case VAR_STRING:
            value.text = text.release();
            break;
        case VAR_EMPTY:
            break;
        default:
            value.numbers = numbers.release();
            break;
    }
    return value;
}

// Variables that share pointers with source (a memberwise copy of it) forget
// them before source's value is taken, so each pointer is released once.
void ForgetShared(QN_Variable& target, const QN_Variable& source) {
    const void* shared[] = {source.strValue, source.numList, source.strList};
    for (const void* pointer : shared) {
        if (!pointer) continue;
        if (target.strValue == pointer) target.strValue = nullptr;
        if (target.numList == pointer) target.numList = nullptr;
        if (target.strList == pointer) target.strList = nullptr;
    }
}

// count default elements as the sized constructor makes them for type: a
// string list for VAR_STRLIST, a numeric list for every other code.
NewValue SizedList(int type, int count) {
    QN_Variable made(type, count, nullptr, QN_STYLE_PLAIN);
    NewValue value{type, 0, nullptr, made.numList, made.strList};
    made.numList = nullptr;
    made.strList = nullptr;
    return value;
}

// The value is already made; the old one goes (FreeVar, then anything a block
// left outside the one-value rule, which would otherwise be overwritten) and
// the new one is stored. The variable stays at its address.
void Store(QN_VarTable& table, QN_Variable* target, const NewValue& value) {
    table.FreeVar(target);
    target->Clear();
    target->type = value.type;
    if (value.type == VAR_NUMBER) target->numValue = value.number;
    target->strValue = value.text;
    target->numList = value.numbers;
    target->strList = value.strings;
}

// The variable an assignment changes. When name is an alias whose target
// does not exist, the first assignment creates a variable under the alias
// name itself; later ones find that variable by its exact name instead of
// adding another of the same name that no lookup could ever reach.
QN_Variable* FindForAssign(QN_VarTable& table, char* name) {
    QN_Variable* var = table.Find(name);
    if (var || !table.aliasEnabled || table.count == 0) return var;
    if (table.aliasNames->Find(name, 0) < 0) return nullptr;
    int slot = SearchSlot(table.items, table.count, name);
    return slot >= 0 ? table.items[slot] : nullptr;
}

// Runs an assignment; running out of memory gives null, and since every
// new value is made before the old one goes, the variable is as it was.
template <typename Body>
QN_Variable* Safely(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

char* CopyOrThrow(const char* text) {
    char* copy = QN_StrDup(text);
    if (text && !copy) throw std::bad_alloc();
    return copy;
}

// Adds a new variable in name order; null when it could not be placed.
QN_Variable* AddNew(QN_VarTable& table, QN_Variable* var) {
    return table.Add(var, 1) >= 0 ? var : nullptr;
}

}  // namespace

// Throws std::bad_alloc when memory runs out, keeping nothing.
QN_VarTable::QN_VarTable()
    : count(0),
      capacity(0),
      items(nullptr),
      aliasEnabled(1),
      aliasNames(nullptr),
      aliasTargets(nullptr) {
    std::unique_ptr<QN_List> names(
        new QN_List(QN_LIST_STRING, QN_STYLE_UNIQUE, 0, nullptr, nullptr, nullptr, LIST_GROWTH));
    std::unique_ptr<QN_List> targets(
        new QN_List(QN_LIST_STRING, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, LIST_GROWTH));
    items = static_cast<QN_Variable**>(std::calloc(CAPACITY_STEP, sizeof(QN_Variable*)));
    if (!items) throw std::bad_alloc();
    capacity = CAPACITY_STEP;
    aliasNames = names.release();
    aliasTargets = targets.release();
}

QN_VarTable::~QN_VarTable() {
    for (int i = 0; i < count; i++) delete items[i];
    std::free(items);
    delete aliasNames;
    delete aliasTargets;
}

void QN_VarTable::Clear() {
    for (int i = 0; i < count; i++) delete items[i];
    count = 0;
    void* resized = std::realloc(items, CAPACITY_STEP * sizeof(QN_Variable*));
    if (resized) {
        items = static_cast<QN_Variable**>(resized);
        capacity = CAPACITY_STEP;
    }
    aliasNames->CleanList();
    aliasTargets->CleanList();
}

// The array grows by one step while one free slot is still left, so the
// variable always has a slot even when the growth cannot be allocated.
// A variable that cannot be placed at all is destroyed: the table owns it.
int QN_VarTable::Add(QN_Variable* var, int sorted) {
    if (!var) return -1;
    if (capacity <= count + 1) {
        void* grown = std::realloc(items, (capacity + CAPACITY_STEP) * sizeof(QN_Variable*));
        if (grown) {
            items = static_cast<QN_Variable**>(grown);
            capacity += CAPACITY_STEP;
        }
    }
    if (count >= capacity) {
        delete var;
        return -1;
    }
    int slot = count;
    if (sorted) {
        while (slot > 0 && CompareNames(items[slot - 1]->name, var->name) > 0) {
            items[slot] = items[slot - 1];
            slot--;
        }
    }
    items[slot] = var;
    count++;
    return slot;
}

QN_Variable* QN_VarTable::Find(char* name) {
    int index;
    return FindEx(name, index);
}

// An alias redirects the search once: its target name is looked up among
// the variables only, never again among the aliases.
QN_Variable* QN_VarTable::FindEx(char* name, int& index) {
    index = -1;
    if (count == 0 || !name) return nullptr;
    const char* searchName = name;
    if (aliasEnabled) {
        int alias = aliasNames->Find(name, 0);
        if (alias >= 0 && alias < aliasTargets->count) searchName = aliasTargets->strArray[alias];
    }
    index = SearchSlot(items, count, searchName);
    return index >= 0 ? items[index] : nullptr;
}

// A null name names no variable: the assignments give null and change nothing.
QN_Variable* QN_VarTable::Assign(double value, char* name) {
    return Safely([&]() -> QN_Variable* {
        if (!name) return nullptr;
        QN_Variable* var = FindForAssign(*this, name);
        if (!var) return AddNew(*this, new QN_Variable(value, name));
        Store(*this, var, NewValue{VAR_NUMBER, value, nullptr, nullptr, nullptr});
        return var;
    });
}

QN_Variable* QN_VarTable::Assign(char* value, char* name) {
    return Safely([&]() -> QN_Variable* {
        if (!name) return nullptr;
        QN_Variable* var = FindForAssign(*this, name);
        if (!var) return AddNew(*this, new QN_Variable(value, name));
        Store(*this, var, NewValue{VAR_STRING, 0, CopyOrThrow(value), nullptr, nullptr});
        return var;
    });
}

QN_Variable* QN_VarTable::Assign(QN_ListMath* list, char* name) {
    return Assign(static_cast<QN_List*>(list), name);
}

// A string source gives a string list and any other source a numeric list,
// for an existing variable as for a new one, so FreeVar always finds the
// list under the type it was stored with.
QN_Variable* QN_VarTable::Assign(QN_List* list, char* name) {
    return Safely([&]() -> QN_Variable* {
        if (!list || !name) return nullptr;
        QN_Variable* var = FindForAssign(*this, name);
        if (!var) return AddNew(*this, new QN_Variable(list, name));
        Store(*this, var, CopyOfList(list));
        return var;
    });
}

// A string list for code 3 and a numeric list for any other code, as the
// sized constructor makes them and FreeVar releases them.
QN_Variable* QN_VarTable::Assign(int type, int listCount, char* name) {
    return Safely([&]() -> QN_Variable* {
        if (!name) return nullptr;
        QN_Variable* var = FindForAssign(*this, name);
        if (!var) return AddNew(*this, new QN_Variable(type, listCount, name, QN_STYLE_PLAIN));
        Store(*this, var, SizedList(type, listCount));
        return var;
    });
}

// Grows the numeric list with zeros up to index; a negative index, or a
// variable whose list is missing or holds no doubles, gives null.
QN_Variable* QN_VarTable::Assign(double value, char* name, int index) {
    return Safely([&]() -> QN_Variable* {
        QN_Variable* var = name ? FindForAssign(*this, name) : nullptr;
        if (!var || var->type > VAR_NUMLIST || index < 0) return nullptr;
        QN_List* list = var->numList;
        if (!list || list->type != QN_LIST_DOUBLE) return nullptr;
        if (index >= list->capacity) list->Resize(index);
        while (list->count <= index)
            if (list->Add(0.0) < 0) return nullptr;
        list->dblArray[index] = value;
        return var;
    });
}

// Grows the string list with "" up to index. The copy is made first, since
// value may be the very element it replaces; a null value stores "", as the
// list's own Add does, so the list never holds a null element.
QN_Variable* QN_VarTable::Assign(char* value, char* name, int index) {
    return Safely([&]() -> QN_Variable* {
        QN_Variable* var = name ? FindForAssign(*this, name) : nullptr;
        if (!var || var->type != VAR_STRLIST || index < 0) return nullptr;
        QN_List* list = var->strList;
        if (!list || list->type != QN_LIST_STRING) return nullptr;
        std::unique_ptr<char, decltype(&std::free)> copy(CopyOrThrow(value ? value : ""),
                                                         &std::free);
        while (list->count <= index)
            if (list->Add("") < 0) return nullptr;
        std::free(list->strArray[index]);
        list->strArray[index] = copy.release();
        return var;
    });
}

// The table owns var from here on. A nameless var is destroyed (no lookup
// could reach it); var already being the table's variable changes nothing.
QN_Variable* QN_VarTable::Assign(QN_Variable* var) {
    if (!var) return nullptr;
    if (!var->name) {
        delete var;
        return nullptr;
    }
    QN_Variable* existing = FindForAssign(*this, var->name);
    if (!existing) return AddNew(*this, var);
    if (existing == var) return var;
    ForgetShared(*existing, *var);
    Store(*this, existing, TakeValue(*var));
    delete var;
    return existing;
}

// var stays the caller's: an existing variable takes its value (var is left
// with null value pointers), a new one gets a deep copy of it.
QN_Variable* QN_VarTable::AssignEx(QN_Variable& var) {
    return Safely([&]() -> QN_Variable* {
        if (!var.name) return nullptr;
        QN_Variable* existing = FindForAssign(*this, var.name);
        if (existing == &var) return existing;
        if (existing) {
            ForgetShared(*existing, var);
            Store(*this, existing, TakeValue(var));
            return existing;
        }
        auto made = std::make_unique<QN_Variable>();
        made->Copy(&var);
        made->name = CopyOrThrow(var.name);
        return AddNew(*this, made.release());
    });
}

void QN_VarTable::FreeVar(QN_Variable* var) {
    if (!var) return;
    switch (var->type) {
        case VAR_NUMBER:
            break;
        case VAR_STRING:
            std::free(var->strValue);
            var->strValue = nullptr;
            break;
        case VAR_STRLIST:
            delete var->strList;
            var->strList = nullptr;
            break;
        default:
            delete var->numList;
            var->numList = nullptr;
            break;
    }
}

// A linear search for the exact name: aliases are not resolved, but an alias
// of the same name goes with the variable.
QN_Variable* QN_VarTable::Remove(char* name) {
    if (!name) return nullptr;
    int slot = 0;
    while (slot < count && CompareNames(items[slot]->name, name) != 0) slot++;
    if (slot == count) return nullptr;
    QN_Variable* var = items[slot];
    std::memmove(items + slot, items + slot + 1, (count - slot - 1) * sizeof(QN_Variable*));
    count--;
    int alias = aliasNames->Find(name, 0);
    if (alias >= 0) {
        std::free(aliasNames->RemoveStr(alias));
        if (alias < aliasTargets->count) std::free(aliasTargets->RemoveStr(alias));
    }
    return var;
}

// The target goes into aliasTargets at the index aliasNames gave the alias,
// which keeps the two lists parallel. A null target counts as "".
void QN_VarTable::SetAlias(char* alias, char* target) {
    if (!alias) return;
    const char* targetName = target ? target : "";
    int index = aliasNames->Find(alias, 0);
    if (index < 0) {
        // Both lists get the alias's row, or (out of memory) neither does.
        index = aliasNames->Add(alias);
        if (index >= 0 && aliasTargets->Insert(targetName, index) < 0)
            std::free(aliasNames->RemoveStr(index));
        return;
    }
    if (index >= aliasTargets->count) return;
    char* copy = QN_StrDup(targetName);
    if (!copy) return;  // out of memory: the alias keeps its target
    std::free(aliasTargets->strArray[index]);
    aliasTargets->strArray[index] = copy;
}
