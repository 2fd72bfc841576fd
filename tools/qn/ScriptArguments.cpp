// ScriptArguments: argc() and argv(i) as host functions of the standard
// blocks, and whether a script may read standard input.
#include "ScriptArguments.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QN_StdBlocks.h"
#include "QN_Variable.h"
#include "TokenInfo.h"

namespace qn_tool {

namespace {

using Words = std::vector<std::string>;

// A host function returns 1 with result filled in, or 0 with a message in error. The vector is
// read at each call through user.
int ArgumentCount(void* user, const QN_Variable*, int, QN_Variable* result, char*, int) {
    result->type = VAR_NUMBER;
    result->numValue = static_cast<double>(static_cast<const Words*>(user)->size());
    return 1;
}

// argv(i): the i-th word after "--", counting from 0.
int ArgumentAt(void* user, const QN_Variable* args, int count, QN_Variable* result, char* error,
               int errorSize) {
    const Words& words = *static_cast<const Words*>(user);
    // A wrong argument count becomes -1, which the range check then rejects.
    const double index = count == 1 ? args[0].numValue : -1;
    // Written as !(index >= 0) so that NaN fails too. The floor test refuses 1.5, and the upper
    // bound must hold before the cast to size_t.
    if (!(index >= 0) || index != std::floor(index) || index >= static_cast<double>(words.size())) {
        std::snprintf(error, static_cast<size_t>(errorSize),
                      "argv(%g): there are %zu script arguments", index, words.size());
        return 0;
    }
    const std::string& word = words[static_cast<size_t>(index)];
    // The script gets its own copy, terminator included, since the word belongs to the caller's
    // vector. Nothing here frees it after a successful return.
    char* copy = static_cast<char*>(std::malloc(word.size() + 1));
    if (!copy) {
        std::snprintf(error, static_cast<size_t>(errorSize), "out of memory");
        return 0;
    }
    std::memcpy(copy, word.c_str(), word.size() + 1);
    result->type = VAR_STRING;
    result->strValue = copy;
    return 1;
}

}  // namespace

bool DeclareArguments(QN_Script& engine, const std::vector<std::string>& arguments) {
    // Only the address is kept, so the vector must outlive every call the engine makes to these
    // functions. The cast drops const to fit void*; both functions put it back.
    void* user = const_cast<Words*>(&arguments);
    const int number[] = {TOKEN_NUMBER};
    return QN_StdAddFunction(engine, "argc", TOKEN_NUMBER, nullptr, 0, &ArgumentCount, user) &&
           QN_StdAddFunction(engine, "argv", TOKEN_STRING, number, 1, &ArgumentAt, user);
}

bool AllowInput(QN_Script& engine, bool allowed) { return QN_StdAllowInput(engine, allowed) != 0; }

}  // namespace qn_tool
