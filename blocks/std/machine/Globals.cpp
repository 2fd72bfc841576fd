// The machine's globals: number globals live in the engine's variables;
// string and list globals have registers of the machine, written back to
// the variables on every way out (SyncOut) and read again when host code
// replaced them (SyncIn), told by their allocation (Machine.h).
#include <cstring>
#include <string>
#include <vector>

#include "MachineInternal.h"

namespace qnstd {

namespace {

int VarTypeOf(int cls) {
    static const int TYPES[] = {VAR_NUMBER, VAR_STRING, VAR_NUMLIST, VAR_STRLIST};
    return TYPES[cls];
}

}  // namespace

// A program's first run: registers for its globals, all of them unread.
void Machine::Adopt() {
    if (adopted == c.loads) return;
    numGlobals.assign(code->globalCount[CLASS_NUM], nullptr);
    globalStrs.assign(code->globalCount[CLASS_STR], Text());
    globalNumLists.assign(code->globalCount[CLASS_NUMS], NumList());
    globalStrLists.assign(code->globalCount[CLASS_STRS], StrList());
    mirrors.assign(code->globals.size(), Mirror());
    dirtyFlags.assign(code->globals.size(), 0);
    for (int k = 0; k < CLASS_COUNT; ++k) dirtyRegs[k].assign(code->globalCount[k], 0);
    dirty.clear();
    dirty.reserve(code->globals.size());
    valueGlobals.clear();
    for (size_t g = 0; g < code->globals.size(); ++g) {
        const Global& global = code->globals[g];
        if (global.cls == CLASS_NUM) {
            numGlobals[global.reg] = global.variable;
        } else {
            valueGlobals.push_back(static_cast<int>(g));
        }
    }
    adopted = c.loads;
}

void Machine::Remember(size_t g) {
    const QN_Variable& v = *code->globals[g].variable;
    Mirror& m = mirrors[g];
    m.known = true;
    m.type = v.type;
    m.value = v.type == VAR_STRING    ? static_cast<const void*>(v.strValue)
              : v.type == VAR_NUMLIST ? static_cast<const void*>(v.numList)
              : v.type == VAR_STRLIST ? static_cast<const void*>(v.strList)
                                      : nullptr;
    m.array = v.type == VAR_NUMLIST && v.numList   ? static_cast<const void*>(v.numList->dblArray)
              : v.type == VAR_STRLIST && v.strList ? static_cast<const void*>(v.strList->strArray)
                                                   : nullptr;
    m.count = v.type == VAR_NUMLIST && v.numList   ? v.numList->count
              : v.type == VAR_STRLIST && v.strList ? v.strList->count
                                                   : 0;
}

// The global's register from the engine's variable.
void Machine::Reload(const Global& g) {
    const QN_Variable& v = *g.variable;
    switch (g.cls) {
        case CLASS_STR:
            if (v.type == VAR_STRING && v.strValue) {
                globalStrs[g.reg].Set(std::string(v.strValue));
            } else {
                globalStrs[g.reg].Clear();
            }
            break;
        case CLASS_NUMS: {
            std::vector<double> list;
            if (v.type == VAR_NUMLIST && v.numList)
                list.assign(v.numList->dblArray, v.numList->dblArray + v.numList->count);
            globalNumLists[g.reg].Set(std::move(list));
            break;
        }
        default: {
            std::vector<std::string> list;
            for (int i = 0; v.type == VAR_STRLIST && v.strList && i < v.strList->count; ++i)
                list.emplace_back(v.strList->strArray[i] ? v.strList->strArray[i] : "");
            globalStrLists[g.reg].Set(std::move(list));
            break;
        }
    }
}

// Reads again every string and list global whose variable host code gave a
// new value. A new value may come back at the address of the one it
// replaced (a host that replaces a value twice in one call frees the first
// replacement's block, and the second may take the original's place), so
// where the addresses agree the values are compared too: a read of what
// the globals hold, never a lost write.
void Machine::SyncIn() {
    if (valueGlobals.empty()) return;
    // When no variable released a value since the last look, an unchanged
    // pointer is the same value: a look at one pointer each, whatever the
    // values hold. Otherwise a new value may have come back at a freed
    // address, and the values are compared.
    const unsigned long long releases = QN_VariableReleases();
    const bool compare = !releasesKnown || releases != releasesSeen;
    for (int g : valueGlobals) {
        const Global& global = code->globals[g];
        const QN_Variable& v = *global.variable;
        const Mirror& m = mirrors[g];
        bool same = m.known && m.type == v.type;
        if (same && v.type == VAR_STRING) {
            same = m.value == v.strValue;
            if (same && compare && v.strValue) {
                // strncmp stops at the variable's end: never a read past it.
                const std::string& held = globalStrs[global.reg].Get();
                same = std::strncmp(v.strValue, held.c_str(), held.size() + 1) == 0;
            }
        } else if (same && v.type == VAR_NUMLIST) {
            same = m.value == v.numList &&
                   (!v.numList || (m.array == v.numList->dblArray && m.count == v.numList->count));
            if (same && compare && v.numList) {
                const std::vector<double>& held = globalNumLists[global.reg].Get();
                same = held.size() == static_cast<size_t>(v.numList->count) &&
                       (held.empty() || std::memcmp(held.data(), v.numList->dblArray,
                                                    held.size() * sizeof(double)) == 0);
            }
        } else if (same && v.type == VAR_STRLIST) {
            same = m.value == v.strList &&
                   (!v.strList || (m.array == v.strList->strArray && m.count == v.strList->count));
            if (same && compare && v.strList) {
                const std::vector<std::string>& held = globalStrLists[global.reg].Get();
                same = held.size() == static_cast<size_t>(v.strList->count);
                for (size_t i = 0; same && i < held.size(); ++i) {
                    const char* text = v.strList->strArray[i] ? v.strList->strArray[i] : "";
                    same = std::strncmp(text, held[i].c_str(), held[i].size() + 1) == 0;
                }
            }
        }
        if (same) continue;
        Reload(global);
        Remember(static_cast<size_t>(g));
    }
    releasesSeen = QN_VariableReleases();
    releasesKnown = true;
}

// The global's value into its variable. The new allocation is made before
// the old one goes, so that it never comes back at the same address.
void Machine::Store(size_t g) {
    const Global& global = code->globals[g];
    QN_Variable& v = *global.variable;
    const int type = VarTypeOf(global.cls);
    if (global.cls == CLASS_STR) {
        char* copy = QN_StrDup(globalStrs[global.reg].Get().c_str());
        if (!copy) throw std::bad_alloc();
        if (v.type != type) v.Clear();
        std::free(v.strValue);
        v.strValue = copy;
    } else if (global.cls == CLASS_NUMS) {
        QN_ListMath* made = MakeNumList(globalNumLists[global.reg].Get());
        if (v.type != type) v.Clear();
        delete v.numList;
        v.numList = made;
    } else {
        QN_List* made = MakeStrList(globalStrLists[global.reg].Get());
        if (v.type != type) v.Clear();
        delete v.strList;
        v.strList = made;
    }
    v.type = type;
    Remember(g);
}

void Machine::SyncOut() {
    while (!dirty.empty()) {
        const auto g = static_cast<size_t>(dirty.back());
        Store(g);
        dirtyFlags[g] = 0;
        dirtyRegs[code->globals[g].cls][code->globals[g].reg] = 0;
        dirty.pop_back();
    }
    // What the write-back released is the machine's own doing.
    releasesSeen = QN_VariableReleases();
    releasesKnown = true;
}

}  // namespace qnstd
