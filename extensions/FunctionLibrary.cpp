// Function plug-in libraries: LoadDll keeps one handle per library name in
// libraryTable; Plugin asks a library for its functions and enters each as
// a keyword of the block registered last, which executes their calls.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "LoadState.h"
#include "OutOfMemory.h"
#include "QN_BlockList.h"
#include "QN_Errors.h"
#include "QN_PlatformSystem.h"
#include "QN_PointerView.h"
#include "QN_Script.h"
#include "QN_TokenList.h"
#include "QN_util.h"
#include "TokenInfo.h"

namespace {

// ORDER LIBRARY_COLUMN: member lists of libraryTable.
enum { LIBRARY_COLUMN_NAME = 0, LIBRARY_COLUMN_HANDLE = 1 };

// Sizes of the buffers GetFunctionInfo writes into.
constexpr int NAME_BYTES = 100;
constexpr int INFO_INTEGERS = 100;
// The information buffer holds the argument count and then one mask each.
constexpr int MAX_ARGUMENTS = INFO_INTEGERS - 1;

// Releases a library that failed and forgets it, so that no later LoadDll
// of the same name hands out the released handle. Both member lists lose
// the row together and stay parallel.
void ForgetLibrary(QN_ListWrapper& table, const char* name, HINSTANCE library) {
    QN_List* names = table.GetList(LIBRARY_COLUMN_NAME);
    QN_List* handles = table.GetList(LIBRARY_COLUMN_HANDLE);
    int row = names->Find(name);
    if (row >= 0) {
        std::free(names->RemoveStr(row));
        handles->RemoveInt(row);
    }
    QN_Platform::CloseLibrary(library);
}

// One function's description as the library gives it. The buffers are
// cleared first, so a library that writes less leaves zeros behind rather
// than the previous function's bytes.
int EnterFunctions(QN_Script& engine, char* name, int line);

struct FunctionInfo {
    char name[NAME_BYTES];
    int info[INFO_INTEGERS];
    int valueType;
    bool nameTerminated;

    bool Read(QN_GetFunctionInfoProc getInfo, int index) {
        std::memset(name, 0, sizeof name);
        std::memset(info, 0, sizeof info);
        valueType = getInfo(index, name, info);
        nameTerminated = std::memchr(name, '\0', sizeof name) != nullptr;
        // From here on the name is read only within its buffer.
        name[NAME_BYTES - 1] = '\0';
        return valueType != -1 && nameTerminated && info[0] >= 0 && info[0] <= MAX_ARGUMENTS;
    }
};

}  // namespace

HINSTANCE QN_Script::LoadDll(char* name, int line) {
    if (!libraryTable) return nullptr;  // the constructor ran out of memory
    char empty[] = "";
    if (!name) name = empty;
    // Asked before the cache too: a library loaded under an earlier policy is
    // not handed out under a stricter one.
    if (libraryPolicy && !libraryPolicy(libraryPolicyContext, name)) {
        try {
            std::string text = std::string("library '") + name + "' is not allowed by the host";
            ErrorReport(QN_ERR_LOAD_LIBRARY, 0, line, &text[0]);
        } catch (const std::bad_alloc&) {
            QN_OutOfMemory::Report(*this, line);
        }
        return nullptr;
    }
    // The resolver names the file it checked, and that file is what opens.
    std::vector<char> file;
    const QN_LoadState* load = QN_LoadStateOf(*this);
    if (load && load->libraryResolver) {
        int allowed = 0;
        try {
            file.assign(QN_MAX_PATH, '\0');
            allowed =
                load->libraryResolver(load->libraryResolverContext, name, file.data(), file.size());
            file.back() = '\0';
            if (!allowed) {
                std::string text = std::string("library '") + name + "' is not allowed by the host";
                ErrorReport(QN_ERR_LOAD_LIBRARY, 0, line, &text[0]);
            }
        } catch (const std::bad_alloc&) {
            QN_OutOfMemory::Report(*this, line);
            return nullptr;
        }
        if (!allowed) return nullptr;
    }
    QN_List* names = libraryTable->GetList(LIBRARY_COLUMN_NAME);
    QN_List* handles = libraryTable->GetList(LIBRARY_COLUMN_HANDLE);
    int row = names->Find(name);
    if (row >= 0) return QN_LibraryView(handles)[row];

    HINSTANCE library = !file.empty() && file[0] ? QN_Platform::OpenLibraryFile(file.data())
                                                 : QN_Platform::OpenLibrary(name);
    if (!library) {
        if (QN_Platform::LibraryLackedMemory())
            QN_OutOfMemory::Report(*this, line);
        else
            ErrorReport(QN_ERR_LOAD_LIBRARY, 0, line, name);
        return nullptr;
    }
    // The name list decides the row; the handle goes to the same row. A row
    // that cannot be made whole is out of memory, and the library goes.
    row = names->Add(name);
    if (row >= 0 && handles->Insert(QN_LibraryView::Store(library), row) < 0) {
        std::free(names->RemoveStr(row));
        row = -1;
    }
    if (row < 0) {
        QN_Platform::CloseLibrary(library);
        QN_OutOfMemory::Report(*this, line);
        return nullptr;
    }
    return library;
}

void QN_Script::SetLibraryPolicy(QN_LibraryPolicy policy, void* context) {
    libraryPolicy = policy;
    libraryPolicyContext = context;
}

void QN_Script::SetLibraryResolver(QN_LibraryResolver resolver, void* context) {
    QN_LoadState* load = QN_LoadStateOf(*this);
    if (!load) return;  // a constructor that ran out of memory: nothing loads anyway
    load->libraryResolver = resolver;
    load->libraryResolverContext = context;
}

// Entering the functions may run out of memory: error 4, and the rows
// entered before stay (the engine is stopped anyway).
int QN_Script::Plugin(char* name, int line) {
    if (!libraryTable || !tokenTable || !blockList) return 0;
    return GuardMemory(*this, line, 0, [&] { return EnterFunctions(*this, name, line); });
}

namespace {

int EnterFunctions(QN_Script& engine, char* name, int line) {
    QN_LoadState* state = QN_LoadStateOf(engine);
    char empty[] = "";
    if (!name) name = empty;
    HINSTANCE library = engine.LoadDll(name, line);
    if (!library) return 0;
    // A program that names a library twice gets its functions once.
    if (state && state->Plugged(name)) return 1;

    auto countFunctions = reinterpret_cast<QN_GetNumOfFunctionsProc>(
        QN_Platform::FindSymbol(library, "GetNumOfFunctions"));
    if (!countFunctions) {
        ForgetLibrary(*engine.libraryTable, name, library);
        char symbol[] = "GetNumOfFunctions";
        engine.ErrorReport(QN_ERR_LIBRARY_FUNCTION, 0, line, symbol);
        return 0;
    }
    int functionCount = countFunctions();
    // Taken now: the functions belong to the block registered last when the
    // #plugin line is read.
    int blockIndex = engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->count - 1;

    auto getInfo = reinterpret_cast<QN_GetFunctionInfoProc>(
        QN_Platform::FindSymbol(library, "GetFunctionInfo"));
    if (!getInfo) {
        ForgetLibrary(*engine.libraryTable, name, library);
        char symbol[] = "GetFunctionInfo";
        engine.ErrorReport(QN_ERR_LIBRARY_FUNCTION, 0, line, symbol);
        return 0;
    }
    // Without a block nothing could execute the functions, and index -1
    // names no block. The library itself is sound, so it stays loaded.
    if (blockIndex < 0) {
        engine.ErrorReport(QN_ERR_LIBRARY_FUNCTION, 0, line, name);
        return 0;
    }
    if (functionCount <= 0) return 1;

    char noClosing[] = "";
    FunctionInfo function;
    for (int i = 0; i < functionCount; i++) {
        if (!function.Read(getInfo, i)) {
            ForgetLibrary(*engine.libraryTable, name, library);
            engine.ErrorReport(QN_ERR_LIBRARY_FUNCTION, 0, line, function.name);
            return 0;
        }
        engine.tokenTable->Add(function.name, i, TOKEN_KEYWORD, blockIndex, noClosing,
                               function.valueType, function.info[0], function.info + 1, name);
        // Rows a program's "#plugin" line makes go when the next program loads.
        if (state) state->PluginRow(function.name, name);
    }
    return 1;
}

}  // namespace
