// The lexer's own state, one per engine, and what the lexer asks of the
// layers above it. The lexer knows no variable table: the names it meets
// go to a QN_Names the engine gives it, which answers with the variable a
// name stands for. Internal to the engine.
#ifndef QN_LEX_STATE_H
#define QN_LEX_STATE_H

#include <cstddef>
#include <cstdint>

#include "QN_Script.h"
#include "ScriptState.h"
#include "TokenInfo.h"

class QN_List;
class QN_Variable;

// The engine's two character sets as byte tables for the lexer. The zero
// byte belongs to both, so a word or a run stops at the end of the text.
struct QN_CharTables {
    bool delimiter[256] = {};
    bool multi[256] = {};
    const char* delimiters = nullptr;  // the sets the tables were made from
    const char* multiDelimiters = nullptr;
    bool built = false;
};

// What the lexer knows of the token table, as it last found it: its eight
// columns, which (first byte, length) pairs its texts have, so that a word
// whose pair no text has is not looked up (lengths past 31 share one bit),
// and the row of every one-byte text, the punctuation and operators most
// tokens are. Made again whenever the text column or its array or count is
// another than when it was made, as the column's own look-up table is.
struct QN_TableView {
    const void* table = nullptr;
    QN_List* columns[8] = {};
    const void* array = nullptr;  // the text column's array and count
    int count = -1;
    uint32_t lengths[256] = {};
    int singleRow[256] = {};  // -1: no such text
};

// The names of a text, as the lexer meets them. A word that is no number
// and no registered text is a name; whoever keeps the variables says what
// it stands for.
class QN_Names {
public:
    virtual ~QN_Names() = default;
    // The variable name (length bytes) stands for, with its token value
    // type in valueType; null when it stands for none.
    virtual QN_Variable* Find(char* name, size_t length, int& valueType) = 0;
    // A name being declared (a block set declaring before it): the new
    // variable it stands for from now on. Throws std::bad_alloc when none
    // can be made.
    virtual QN_Variable* Declare(char* name) = 0;
};

struct QN_LexState {
    QN_CharTables charTables;
    QN_TableView tableView;
    // Null until the engine gives the lexer its names; every name is then
    // undefined.
    QN_Names* names = nullptr;
};

// The lexer's state of engine; null for an engine whose construction ran
// out of memory.
inline QN_LexState* QN_LexStateOf(QN_Script& engine) {
    QN_ScriptState* state = QN_ScriptState::Of(engine);
    return state ? state->lex : nullptr;
}

// Destroys the engine's current token. Its text is the lexer's work buffer,
// which the engine keeps.
inline void QN_DropCurrentToken(QN_Script& engine) {
    if (engine.currentToken && engine.currentToken->text == engine.tokenBuffer)
        engine.currentToken->text = nullptr;
    delete engine.currentToken;
    engine.currentToken = nullptr;
}

#endif
