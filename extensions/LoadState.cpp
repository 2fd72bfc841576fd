// What a load records and the next load releases: a second load on one
// engine starts as if the first had never been, except for what the host
// made itself (blocks, token rows of blocks and of its own Plugin calls,
// variables it created, hooks, the working directory).
#include "LoadState.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "LexState.h"
#include "ParseState.h"
#include "QN_PointerView.h"
#include "QN_SourceMap.h"
#include "QN_TokenList.h"
#include "QN_VarTable.h"
#include "QN_Variable.h"
#include "QN_util.h"
#include "TokenInfo.h"
#include "TokenTree.h"

namespace {

// Engines made so far in this process: each takes the next serial.
std::atomic<unsigned long long> enginesMade{0};

const char* StringAt(const QN_List* list, int row) {
    return list && list->strArray && row < list->count && list->strArray[row] ? list->strArray[row]
                                                                              : "";
}

// Takes row out of every column of the token table; the argument-type
// list of the row is the table's and goes with it.
void RemoveTokenRow(QN_TokenList& table, int row) {
    for (int column = 0; column < table.count; ++column) {
        QN_List* list = table.GetList(column);
        if (!list || row >= list->count) continue;
        if (list->type == QN_LIST_STRING) {
            std::free(list->RemoveStr(row));
        } else if (column == TOKEN_COLUMN_ARGTYPES) {
            delete QN_PointerView<QN_List>(list)[row];
            list->RemoveInt(row);
        } else {
            list->RemoveInt(row);
        }
    }
}

void CleanFunctionTables(QN_Script& engine) {
    if (engine.functionNames) engine.functionNames->CleanList();
    if (engine.functionIntA) engine.functionIntA->CleanList();
    if (engine.functionIntB) engine.functionIntB->CleanList();
    if (engine.functionIntLists) {
        // Made before the old one goes: running out of memory here must not
        // leave the engine a wrapper it already released.
        QN_ListWrapper* fresh = new QN_ListWrapper();
        delete engine.functionIntLists;
        engine.functionIntLists = fresh;
    }
}

void CleanSourceMap(QN_SourceMap* map) {
    if (!map) return;
    for (int i = 0; i < map->count; ++i) {
        if (QN_List* list = map->GetList(i)) list->CleanList();
    }
}

}  // namespace

QN_LoadState::QN_LoadState() : serial(++enginesMade) {}

void QN_LoadState::BeginLoad(QN_Script& engine) {
    programWhole = false;
    if (loads++ > 0) ReleaseEarlierLoad(engine);
    // The program of an earlier load, or the empty list the engine starts
    // with, goes with its trees and the text they point into.
    engine.DeleteTreeList(engine.program);
    engine.program = nullptr;
    QN_DropCurrentToken(engine);
    std::free(engine.programText);
    engine.programText = nullptr;
    engine.scanPosition = nullptr;
    engine.lineStart = nullptr;
    engine.declaring = 0;
    engine.literalFlag = 0;
    // The new program starts a chunk of its own.
    if (QN_ParseState* parse = QN_ParseStateOf(engine)) parse->pool.Retire();

    loading = true;
    pluggedNow.clear();
    before.clear();
    if (engine.varTable) {
        for (int i = 0; i < engine.varTable->count; ++i) before.insert(engine.varTable->items[i]);
    }
}

void QN_LoadState::EndLoad(QN_Script& engine) {
    loading = false;
    made.clear();
    if (engine.varTable) {
        for (int i = 0; i < engine.varTable->count; ++i) {
            QN_Variable* variable = engine.varTable->items[i];
            if (!before.count(variable)) made.insert(variable);
        }
    }
    before.clear();
}

void QN_LoadState::AbandonLoad() noexcept {
    loading = false;
    made.clear();
    before.clear();
}

// The earlier program's trees still point at its variables and plug-in
// rows, so BeginLoad releases them only after this: here the text, map and
// tables are cleaned, and the variables and rows are marked.
void QN_LoadState::ReleaseEarlierLoad(QN_Script& engine) {
    engine.DeleteTreeList(engine.program);
    engine.program = nullptr;
    QN_DropCurrentToken(engine);

    CleanSourceMap(engine.sourceMap);
    CleanFunctionTables(engine);

    if (engine.varTable && !made.empty()) {
        std::vector<std::string> names;
        for (int i = 0; i < engine.varTable->count; ++i) {
            QN_Variable* variable = engine.varTable->items[i];
            if (made.count(variable)) names.emplace_back(variable->name ? variable->name : "");
        }
        for (std::string& name : names) delete engine.varTable->Remove(name.data());
    }
    made.clear();

    if (engine.tokenTable) {
        const QN_List* texts = engine.tokenTable->GetList(TOKEN_COLUMN_TEXT);
        const QN_List* libraries = engine.tokenTable->GetList(TOKEN_COLUMN_LIBRARY);
        for (const auto& [text, library] : pluginRows) {
            for (int row = texts ? texts->count - 1 : -1; row >= 0; --row) {
                if (text == StringAt(texts, row) && library == StringAt(libraries, row)) {
                    RemoveTokenRow(*engine.tokenTable, row);
                    break;
                }
            }
        }
    }
    pluginRows.clear();
}

void QN_LoadState::PluginRow(const char* text, const char* library) {
    if (!loading) return;
    pluginRows.emplace_back(text ? text : "", library ? library : "");
    std::string name = library ? library : "";
    for (const std::string& plugged : pluggedNow)
        if (plugged == name) return;
    pluggedNow.push_back(name);
}

bool QN_LoadState::Plugged(const char* library) const {
    if (!loading) return false;
    const std::string name = library ? library : "";
    for (const std::string& plugged : pluggedNow)
        if (plugged == name) return true;
    return false;
}
