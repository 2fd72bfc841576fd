// Lexer: cuts the program text into one token per GetToken1 call.
// Keywords, operators and literal openers come from the token table;
// the lexer itself knows only numbers, names, white space and the escapes
// of delimited literals. Parsing and operator precedence are the parser's.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "LexState.h"
#include "OutOfMemory.h"
#include "QN_Errors.h"
#include "QN_PlatformSystem.h"
#include "QN_PointerView.h"
#include "QN_Script.h"
#include "QN_TokenList.h"
#include "QN_util.h"
#include "TokenInfo.h"

namespace {

// Every token starts with a fresh work buffer of this size.
constexpr size_t BUFFER_START = 2048;

// The tables of the engine's character sets. Hosts and blocks may change
// the public sets: the tables are made again whenever either set is another
// string than they were made from, and at the start of every text, which
// also catches a set edited in place between two compiles. (A block that
// changes a set in the middle of a text assigns a new string.)
const QN_CharTables& TablesFor(QN_Script& engine, QN_LexState* state) {
    if (state) {
        const QN_CharTables& tables = state->charTables;
        if (tables.built && tables.delimiters == engine.delimiters &&
            tables.multiDelimiters == engine.multiDelimiters &&
            engine.scanPosition != engine.programText)
            return tables;
    }
    thread_local QN_CharTables scratch;  // for an engine without state
    QN_CharTables& made = state ? state->charTables : scratch;
    const char* d = engine.delimiters ? engine.delimiters : "";
    const char* m = engine.multiDelimiters ? engine.multiDelimiters : "";
    std::fill(std::begin(made.delimiter), std::end(made.delimiter), false);
    std::fill(std::begin(made.multi), std::end(made.multi), false);
    for (const char* c = d; *c; ++c) made.delimiter[static_cast<unsigned char>(*c)] = true;
    for (const char* c = m; *c; ++c) made.multi[static_cast<unsigned char>(*c)] = true;
    made.delimiter[0] = made.multi[0] = true;
    made.delimiters = engine.delimiters;
    made.multiDelimiters = engine.multiDelimiters;
    made.built = true;
    return made;
}

bool IsDelimiter(const QN_CharTables& tables, char c) {
    return tables.delimiter[static_cast<unsigned char>(c)];
}
bool IsMulti(const QN_CharTables& tables, char c) {
    return tables.multi[static_cast<unsigned char>(c)];
}

// Appends to the engine's work buffer, doubling it when it runs short, so a
// token of any length costs time linear in its length. It works on the
// engine's own buffer and size members, which stay right after every growth.
class BufferWriter {
public:
    BufferWriter(char*& buffer, size_t& size) : data(buffer), capacity(size) {}

    // Stores c. progress is how far the reader has come for this token; the
    // buffer grows once that reaches its size minus 2. False when out of memory.
    bool Put(char c, size_t progress) {
        while (progress + 2 >= capacity) {
            if (!Grow()) return false;
        }
        data[count++] = c;
        return true;
    }
    bool Put(char c) { return Put(c, count); }
    // Stores length characters at once, growing as storing them one by one would.
    bool Append(const char* from, size_t length) {
        while (count + length + 2 > capacity) {
            if (!Grow()) return false;
        }
        memcpy(data + count, from, length);
        count += length;
        return true;
    }
    void Finish() { data[count] = '\0'; }
    void Restart() { count = 0; }
    size_t Count() const { return count; }
    const char* Text() const { return data; }

private:
    bool Grow() {
        const size_t bigger = capacity * 2;
        char* grown = static_cast<char*>(realloc(data, bigger));
        if (!grown) return false;
        data = grown;
        capacity = bigger;
        return true;
    }

    char*& data;
    size_t& capacity;
    size_t count = 0;
};

void Fail(QN_Script& engine, int code, int line) {
    char empty[] = "";
    engine.ErrorReport(code, 0, line, empty);
}

// Numbers read the same whatever locale the host process has chosen. A
// text of up to 15 decimal digits and nothing else, most numbers of a
// program, is exact as a double and is read here directly.
double ReadNumber(const char* text) {
    uint64_t value = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9' && p - text < 15) value = value * 10 + uint64_t(*p++ - '0');
    if (*p == '\0') return static_cast<double>(value);
    return QN_Platform::ReadCNumber(text, nullptr);
}

// The white space between tokens. Only a line feed ends a line, so LF and
// CRLF texts count the same lines; the new token begins on the new line.
void SkipWhiteSpace(QN_Script& engine, int& line) {
    char* p = engine.scanPosition;
    char* newLine = nullptr;
    for (;;) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++p;
        } else if (c == '\n') {
            ++line;
            newLine = ++p;
        } else {
            break;
        }
    }
    engine.scanPosition = p;
    if (newLine) engine.lineStart = engine.currentToken->lineStart = newLine;
}

// "//" and "/*" end a run so that blocks can register them as comment
// openers: "a//b" is "a", "//", "b" whatever follows the slashes.
bool EndsComment(const BufferWriter& writer) {
    if (writer.Count() < 2) return false;
    const char* last = writer.Text() + writer.Count() - 2;
    return last[0] == '/' && (last[1] == '/' || last[1] == '*');
}

// An operator run of multiDelimiters characters, one delimiter alone, or a
// word up to the next delimiter. At the end of the text nothing is copied.
bool ReadText(QN_Script& engine, const QN_CharTables& tables, BufferWriter& writer) {
    char* p = engine.scanPosition;
    if (*p == '\0') {
        // The end token: an empty text.
    } else if (IsMulti(tables, *p)) {
        if (!writer.Put(*p++)) return false;
        while (!EndsComment(writer) && *p != '\0' && IsMulti(tables, *p)) {
            if (!writer.Put(*p++)) return false;
        }
    } else if (IsDelimiter(tables, *p)) {
        if (!writer.Put(*p++)) return false;
    } else {
        // "&" and "|" are not delimiters: "a&&b" is one word.
        char* word = p;
        const bool number = *p >= '0' && *p <= '9';
        for (;;) {
            while (!IsDelimiter(tables, *p)) ++p;
            // A number's exponent keeps its sign: "1e-5" and "2.5E+10" are
            // one word, as a printed number reads back.
            const bool exponentSign = number && (*p == '+' || *p == '-') && p - word >= 2 &&
                                      (p[-1] == 'e' || p[-1] == 'E') && p[1] >= '0' && p[1] <= '9';
            if (!exponentSign) break;
            ++p;
        }
        if (!writer.Append(word, static_cast<size_t>(p - word))) return false;
    }
    writer.Finish();
    engine.scanPosition = p;
    return true;
}

// The next occurrence of closing from start on that is not escaped. The
// backslashes right before it pair up as escaped backslashes: an odd run
// escapes it ("a\\\"b" holds a backslash and a quote), an even one lets it
// close ("\\" is one backslash). Only backslashes inside the contents count.
char* FindClosing(char* start, const char* closing) {
    for (char* from = start;;) {
        char* hit = strstr(from, closing);
        if (!hit) return nullptr;
        size_t run = 0;
        while (hit - run > start && *(hit - run - 1) == '\\') ++run;
        if (run % 2 == 0) return hit;
        from = hit + 1;
    }
}

char Unescape(char c) {
    switch (c) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return c;
    }
}

// Copies the contents [start, end) into the work buffer, translating the
// escapes. Every line feed in the contents, escaped or not, is a line of the
// program text, so the line counter and lineStart follow each one. A
// backslash that is the last character of the contents is kept as it is.
bool TranslateContents(QN_Script& engine, char* start, char* end, BufferWriter& writer, int& line) {
    writer.Restart();
    for (char* p = start; p < end;) {
        const size_t progress = static_cast<size_t>(p - start);
        const bool escape = *p == '\\' && p + 1 < end;
        const char stored = escape ? Unescape(p[1]) : *p;
        p += escape ? 2 : 1;
        if (p[-1] == '\n') {
            ++line;
            engine.lineStart = p;
        }
        if (!writer.Put(stored, progress)) return false;
    }
    writer.Finish();
    return true;
}

// The opening text has just been read and its row gave the closing text.
// The token becomes the literal's contents, stamped with the line on which
// the literal ends; its lineStart stays on the line on which it began.
void ReadDelimitedLiteral(QN_Script& engine, const char* closing, BufferWriter& writer, int& line) {
    TokenInfo* token = engine.currentToken;
    engine.literalFlag = 1;
    char* start = engine.scanPosition;
    char* end = FindClosing(start, closing);
    if (!end) return Fail(engine, QN_ERR_CLOSING_EXPECTED, token->line);
    // The contents take the opening text's place in the work buffer.
    token->text = nullptr;
    if (!TranslateContents(engine, start, end, writer, line)) throw std::bad_alloc();
    token->text = engine.tokenBuffer;
    engine.scanPosition = end + strlen(closing);
    // A closing text such as "\r\n" or "\n" ends a line: count each line
    // feed it holds, so comments closed by either keep later lines right.
    bool endsLine = false;
    for (const char* c = closing; *c; ++c) {
        if (*c == '\n') {
            ++line;
            endsLine = true;
        }
    }
    if (endsLine) engine.lineStart = engine.scanPosition;
    token->line = line;
}

// The lexer's view of the token table (see QN_TableView), made again when
// the table has changed; null for an engine without its state.
QN_TableView* ViewOf(QN_Script& engine, QN_LexState* state) {
    QN_TokenList* table = engine.tokenTable;
    QN_List* texts = table ? table->GetList(TOKEN_COLUMN_TEXT) : nullptr;
    if (!state || !texts) return nullptr;
    QN_TableView& view = state->tableView;
    if (view.table == table && view.columns[TOKEN_COLUMN_TEXT] == texts &&
        view.array == texts->strArray && view.count == texts->count)
        return &view;
    for (int i = 0; i < 8; ++i) view.columns[i] = table->GetList(i);
    for (int i = 0; i < 8; ++i)
        if (!view.columns[i]) return nullptr;
    std::fill(std::begin(view.lengths), std::end(view.lengths), 0u);
    std::fill(std::begin(view.singleRow), std::end(view.singleRow), -1);
    for (int i = 0; i < texts->count; ++i) {
        const char* row = texts->strArray[i] ? texts->strArray[i] : "";
        const size_t rowLength = strlen(row);
        const unsigned char first = static_cast<unsigned char>(row[0]);
        view.lengths[first] |= 1u << std::min<size_t>(rowLength, 31);
        // Find answers the first equal row.
        if (rowLength == 1 && view.singleRow[first] < 0) view.singleRow[first] = i;
    }
    view.table = table;
    view.array = texts->strArray;
    view.count = texts->count;
    return &view;
}

// The token table's row of text, length bytes long, or -1: what
// QN_TokenList::Find answers. A word that no text could be is not looked
// up, and a one-byte text is found at once.
int FindRow(QN_Script& engine, const QN_TableView* view, const char* text, size_t length) {
    if (!view) return engine.tokenTable->Find(const_cast<char*>(text));
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (length == 1) return view->singleRow[first];
    if (!(view->lengths[first] & (1u << std::min<size_t>(length, 31)))) return -1;
    return engine.tokenTable->Find(const_cast<char*>(text));
}

// Copies row's columns into the token. The argument types and the library
// name stay the table's; the token only borrows them.
const char* TakeRow(QN_Script& engine, const QN_TableView* view, int row, TokenInfo& token) {
    QN_List* local[8];
    QN_List* const* columns = view ? view->columns : local;
    if (!view) {
        for (int i = 0; i < 8; ++i) local[i] = engine.tokenTable->GetList(i);
    }
    token.keywordId = static_cast<int>(columns[TOKEN_COLUMN_ID]->intArray[row]);
    token.kind = static_cast<int>(columns[TOKEN_COLUMN_KIND]->intArray[row]);
    token.blockIndex = static_cast<int>(columns[TOKEN_COLUMN_BLOCK]->intArray[row]);
    token.valueType = static_cast<int>(columns[TOKEN_COLUMN_VALUETYPE]->intArray[row]);
    token.argTypes = QN_PointerView<QN_List>(columns[TOKEN_COLUMN_ARGTYPES])[row];
    token.libraryName = columns[TOKEN_COLUMN_LIBRARY]->strArray[row];
    return columns[TOKEN_COLUMN_CLOSING]->strArray[row];
}

// Looks past white space, line ends included, without consuming anything:
// a name directly before "(" is a function head.
bool ParenthesisFollows(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    return *p == '(';
}

// A function head: a definition while a declaration is pending, else a
// call, which the lexer does not check against the definitions it has met.
void ClassifyFunctionHead(QN_Script& engine, int line) {
    TokenInfo* token = engine.currentToken;
    token->blockIndex = engine.CanProcess(TOKEN_FUNCCALL);
    if (!engine.declaring) {
        token->kind = TOKEN_FUNCCALL;
        return;
    }
    engine.declaring = 0;
    token->kind = TOKEN_FUNCDEF;
    if (engine.functionNames->Find(token->text) >= 0)
        return Fail(engine, QN_ERR_FUNCTION_HAS_BODY, line);
    // The four function tables stay parallel: one row per defined name, all
    // of it or, when memory runs out, none of it.
    const int row = engine.functionNames->Add(token->text);
    if (row < 0) throw std::bad_alloc();
    int done = 1;
    try {
        if (engine.functionIntA->Add(-1) < 0) throw std::bad_alloc();
        ++done;
        if (engine.functionIntB->Add(-1) < 0) throw std::bad_alloc();
        ++done;
        QN_List* parameters =
            new QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100);
        if (engine.functionIntLists->AddList(parameters) < 0) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        free(engine.functionNames->RemoveStr(row));
        if (done > 1) engine.functionIntA->RemoveInt(row);
        if (done > 2) engine.functionIntB->RemoveInt(row);
        throw;
    }
}

// A variable reference. A pending declaration creates the variable and is
// used up; a variable that already exists leaves the declaration pending.
void ClassifyVariable(QN_Script& engine, QN_LexState* state, size_t length, int line) {
    TokenInfo* token = engine.currentToken;
    token->kind = TOKEN_VARIABLE;
    token->blockIndex = engine.CanProcess(TOKEN_VARIABLE);
    QN_Names* names = state ? state->names : nullptr;
    int valueType = -1;
    if (QN_Variable* known = names ? names->Find(token->text, length, valueType) : nullptr) {
        token->valueType = valueType;
        token->variable = known;
        return;
    }
    if (!engine.declaring) {
        // The report names the word, as every other undefined name's does.
        // "&" and "|" do not end a word, so "a&&b" is one undefined name.
        std::string quoted = std::string("'") + token->text + "'";
        if (std::strstr(token->text, "&&") || std::strstr(token->text, "||"))
            quoted += ": write operators with spaces around them, as in a && b";
        engine.ErrorReport(QN_ERR_UNDEFINED, 0, line, &quoted[0]);
        return;
    }
    engine.declaring = 0;
    if (!names) throw std::bad_alloc();  // only an engine out of memory has none
    token->variable = names->Declare(token->text);
}

// Numbers first (a text that begins with a digit is a number even when it is
// registered), then the token table, then names.
void Classify(QN_Script& engine, QN_LexState* state, BufferWriter& writer, int& line) {
    TokenInfo* token = engine.currentToken;
    const char first = token->text[0];
    token->keywordId = -1;
    if (first == '\0') {
        token->kind = TOKEN_END;
        token->blockIndex = -1;
        token->valueType = VALUE_END;
        return;
    }
    if (first >= '0' && first <= '9') {
        token->kind = TOKEN_NUMBER;
        token->blockIndex = engine.CanProcess(TOKEN_NUMBER);
        token->valueType = TOKEN_NUMBER;
        token->numValue = ReadNumber(token->text);
        return;
    }
    const size_t length = writer.Count();
    const QN_TableView* view = ViewOf(engine, state);
    if (const int row = FindRow(engine, view, token->text, length); row >= 0) {
        const char* closing = TakeRow(engine, view, row, *token);
        if (closing && *closing) ReadDelimitedLiteral(engine, closing, writer, line);
    } else if (ParenthesisFollows(engine.scanPosition)) {
        ClassifyFunctionHead(engine, line);
    } else {
        ClassifyVariable(engine, state, length, line);
    }
}

// The previous token gives way to a new one with every field as a new
// token has it. The record is reset in place rather than destroyed and
// made again, and its text is the work buffer, which the next read
// overwrites: nothing may hold either past the next read (tree nodes own
// clones), and an allocation and a copy less per token show when
// compiling. A text someone put in the token's place is the token's own
// and goes.
void ResetCurrentToken(QN_Script& engine) {
    TokenInfo* token = engine.currentToken;
    if (!token) {
        engine.currentToken = new TokenInfo(engine.lineStart);
        return;
    }
    if (token->text != engine.tokenBuffer) free(token->text);
    token->text = nullptr;
    token->keywordId = 0;
    token->kind = 0;
    token->blockIndex = 0;
    token->valueType = -1;
    token->argTypes = nullptr;
    token->libraryName = nullptr;
    token->line = 0;
    token->numValue = 0.0;
    token->variable = nullptr;
    token->aux1 = -1;
    token->aux2 = -1;
    token->lineStart = engine.lineStart;
}

}  // namespace

void QN_Script::GetToken1(int& line) {
    if (errorFlag) return;
    GuardMemory(*this, line, [&] {
        literalFlag = 0;
        ResetCurrentToken(*this);
        // Every token starts with a 2048-byte buffer. One of that size is
        // kept rather than freed and allocated again: a block that size
        // bypasses the allocator's small-block cache, and doing it once a
        // token was the largest single cost of compiling. A buffer a long
        // token grew is released, so one huge word does not hold its memory
        // for good.
        if (!tokenBuffer || tokenBufferSize != BUFFER_START) {
            free(tokenBuffer);
            tokenBuffer = static_cast<char*>(malloc(BUFFER_START));
            tokenBufferSize = tokenBuffer ? BUFFER_START : 0;
        }
        if (!tokenBuffer) throw std::bad_alloc();

        // Without a program text there is nothing to read but the end.
        char endOfText[] = "";
        char* const savedPosition = scanPosition;
        if (!scanPosition) scanPosition = endOfText;
        SkipWhiteSpace(*this, line);
        BufferWriter writer(tokenBuffer, tokenBufferSize);
        // The lexer's state is looked up once a token: the engine object
        // holds it (QN_LexStateOf), and a call to reach it costs per token.
        QN_LexState* lex = QN_LexStateOf(*this);
        const bool read = ReadText(*this, TablesFor(*this, lex), writer);
        if (!savedPosition) scanPosition = nullptr;
        if (!read) throw std::bad_alloc();

        currentToken->line = line;
        currentToken->text = tokenBuffer;
        Classify(*this, lex, writer, line);
    });
}
