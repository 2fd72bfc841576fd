// QN_Script: the engine. One object per script: it owns the token table,
// the variable table, the block registry, the compiled program and the
// lexer's state, and carries the host's hooks. Its data members are public
// and keep this order, since hosts and blocks compile against them.
#ifndef QN_SCRIPT_H
#define QN_SCRIPT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "QN_Export.h"
#include "QN_Platform.h"

class QN_BlockList;
class QN_Drawer;
class QN_List;
class QN_ListWrapper;
class QN_Reporter;
class QN_ScriptBlock;
class QN_SourceMap;
class QN_Terminator;
class QN_TokenList;
class QN_VarTable;
class QN_Variable;
class TokenInfo;
class TokenTree;
struct QN_ScriptState;

// The entry points every function library exports under these names.
extern "C" {
typedef int (*QN_GetNumOfFunctionsProc)();
// name: 100 bytes; info: 100 integers (argument count, then one mask each).
// Returns the function's value type, or -1.
typedef int (*QN_GetFunctionInfoProc)(int index, char* name, int* info);
}

// The host's check of a function library before LoadDll opens it: name is the
// library's name as the "#plugin" line (or the block) wrote it, context what
// the host gave SetLibraryPolicy. Nonzero lets the library be opened.
typedef int (*QN_LibraryPolicy)(void* context, const char* name);

// The host's check of a function library that also names the file to open,
// so that what is opened is exactly what was checked: name as the policy
// gets it, path a buffer of size bytes. Zero refuses the library; nonzero
// allows it, and a path filled with a text then names the very file to
// open (taken as it stands: no search, no change of spelling), while a path
// left "" opens the name as LoadDll would without a resolver.
typedef int (*QN_LibraryResolver)(void* context, const char* name, char* path, size_t size);

class QN_API QN_Script {
public:
    QN_ListWrapper* libraryTable;      // function libraries: names (unique), handles
    CWnd* ownerWindow;                 // the host's window; not used by the engine
    QN_SourceMap* sourceMap;           // segments written by the preprocessor
    int literalFlag;                   // 1 while currentToken is a delimited literal
    int declaring;                     // set by a block before a declared name
    QN_List* heldVariables;            // for hosts: QN_Variable pointers, destroyed with it
    QN_Variable* heldVariable;         // for hosts: destroyed with the engine
    QN_List* functionNames;            // script functions whose definitions were read
    QN_List* functionIntA;             // for hosts: -1 per functionNames row, never read here
    QN_List* functionIntB;             // for hosts: -1 per functionNames row, never read here
    QN_ListWrapper* functionIntLists;  // for hosts: an empty list per functionNames row
    QN_List* heldIntList;              // for hosts: destroyed with the engine
    char* lineStart;                   // start of the lexer's current line
    TokenInfo* currentToken;           // the token GetToken1 read last; owned
    QN_Reporter* reporter;             // host's; null means the message box
    QN_Drawer* drawer;                 // host's; for drawing blocks
    char* delimiters;                  // characters that end a word
    char* multiDelimiters;             // characters that form operator runs
    int errorFlag;                     // set by ErrorReport; never cleared by the engine
    QN_List* errorMessages;            // message text by error code
    char* programText;                 // the text being compiled; owned
    char* scanPosition;                // the lexer's read position in programText
    char* tokenBuffer;                 // the lexer's work buffer
    QN_TokenList* tokenTable;          // registered texts
    QN_VarTable* varTable;             // script variables
    QN_List* program;                  // TokenTree roots, one per statement; owned with its trees
    QN_BlockList* blockList;           // registered blocks, owned with their libraries
    QN_Terminator* terminator;         // user-break poll; owned
    QN_ListWrapper* heldLists;         // for hosts: destroyed with the engine

    explicit QN_Script(CWnd* ownerWindow);
    // Not virtual. Releases everything the engine owns: tables, lists, texts,
    // the program with its trees, the terminator, then each block followed by
    // the library that holds its code. Function libraries stay loaded.
    ~QN_Script();
    // A copy would own the same tables as its source and free them twice.
    QN_Script(const QN_Script&) = delete;
    QN_Script& operator=(const QN_Script&) = delete;

    // ORDER ENGINE_VIRTUAL: GetErrorMessage, ErrorReport, CanProcess, Parse.
    // New report text (malloc'ed, the caller frees it) for code + offset.
    virtual char* GetErrorMessage(int code, int offset, int line, char* text);
    // Formats, delivers to the reporter (or the message box), sets errorFlag.
    virtual void ErrorReport(int code, int offset, int line, char* text);
    // Index of the first block that claims kind, or -1.
    virtual int CanProcess(int kind);
    // Hands the current token to the block that owns it.
    virtual TokenTree* Parse(int& line);

    // Program text. The engine owns a text it is given; the one held before
    // is not released here.
    void SetProgram(char* text);
    char* GetProgram();

    // Character tests. The zero character belongs to both delimiter sets.
    int IsWhite(char c);
    int IsDelim(char c);
    int IsMultiDelim(char c);

    // Installs a terminator the engine owns from then on; the one it replaces
    // is destroyed (installing the current one again keeps it).
    void SetTerminator(QN_Terminator* terminator);

    // Lexer: reads the next token into currentToken.
    void GetToken1(int& line);

    // Expression parser, loosest level first.
    TokenTree* BuildTree0(int& line);  // "&" "|"
    TokenTree* BuildTree1(int& line);  // "!" "<" "=" ">"
    TokenTree* BuildTree2(int& line);  // "+" "-"
    TokenTree* BuildTree3(int& line);  // "*" "/" "%"
    TokenTree* BuildTree4(int& line);  // "^", right-associative
    TokenTree* BuildTree5(int& line);  // prefix "+" "-" "!"
    TokenTree* BuildTree6(int& line);  // "(" ")"
    TokenTree* BuildTree7(int& line);  // operand: Parse
    int GetReturnType(TokenTree* left, TokenTree* right);
    TokenTree* GetArgument(int& line, int type, char terminator);
    TokenTree* GetFunctionArguments(int count, int* masks, int& line);
    int CheckArrayParam(TokenTree* tree, int type);

    // Compiler driver and tree dump.
    QN_List* Compile(char* text);
    void PrintTree(QN_List* trees, FILE* stream);
    void PrintTree(TokenTree* tree, FILE* stream);
    void DeleteTreeList(QN_List* trees);

    // Type checker: settles every node's value type; 1, or 0 after a report.
    int VerifyTree(TokenTree* tree);

    // Value type <-> QN_Variable type; -1 for anything else.
    int Token2VariableType(int valueType);
    int Variable2TokenType(int variableType);

    // Executor.
    int RunCompiled(int start);
    int RunCompiled1(int& index);
    int ProcessFunction(TokenTree* tree, int& index, QN_Variable& result);
    int FindEntryPoint(char* name);

    // Block registry.
    void AddBlock(QN_ScriptBlock* block, intptr_t handle, char* name);
    QN_ScriptBlock* AddBlock(char* fileName);

    // Loading.
    int Preprocessor(FILE* output, int& line, char* fileName);
    int LoadProgramCompiled(char* fileName);
    int Plugin(char* name, int line);
    HINSTANCE LoadDll(char* name, int line);

    // The directory of this engine's working files ("precompile.txt" and
    // "compile.txt"); by default <executable dir>/../quillgate/data. A
    // relative name is taken against the current directory of each load;
    // null restores the default. The directory is not created or checked
    // here: a load that cannot write there reports error 6 with the path.
    // Returns 1; 0 with error 6 naming the text for a directory that is
    // empty or too long for its files' paths, and the setting stays as it
    // was. Works whatever errorFlag says, since it only records a name.
    int SetWorkingDirectory(const char* directory);

    // Sandbox: LoadDll asks policy before it opens or hands out a library, and
    // a library the policy refuses is error 7 naming it, never opened. Null,
    // the default, allows every library. Block libraries (AddBlock) are the
    // host's own choice and are not asked about.
    void SetLibraryPolicy(QN_LibraryPolicy policy, void* context);

    // Runs under way. RunCompiled1 counts itself; a block that runs script
    // code for its host outside it (a call from the host into a script
    // function) brackets that with EnterRun and LeaveRun. While a run is
    // under way LoadProgramCompiled refuses with error 4 and a text that
    // says why, since the running code still reads the program it would
    // release; the run itself goes on to its end. IsRunning gives 1 then.
    void EnterRun();
    void LeaveRun();
    int IsRunning();

    // The sandbox with the file named: LoadDll asks resolver (after the
    // policy, if both are set) and opens the file it names. Null, the
    // default, leaves the policy alone deciding.
    void SetLibraryResolver(QN_LibraryResolver resolver, void* context);

    // Whether loads write the working files. 1, the default, writes them as
    // SetWorkingDirectory says; 0 loads in memory alone and writes no file
    // at all, so a host needs no writable folder. Returns 1 (0 only for an
    // engine whose constructor ran out of memory). Works whatever
    // errorFlag says, since it only records a choice.
    int SetWorkingFiles(int write);

    // LoadProgramCompiled for a program text in memory (size bytes) rather
    // than a file: reports and the source map name it name; its includes
    // resolve against the current directory. Nothing of the text is written
    // unless the working files are on. Returns what LoadProgramCompiled does.
    int LoadProgramText(char* name, const char* text, size_t size);

    // The one exception to "one error stops the engine": after a run (or a
    // call into the standard blocks) that failed at run time, clears
    // errorFlag so that the program loaded last runs again, its variables
    // as the failure left them. Returns 1 when the engine may run again
    // (also when nothing had failed); 0 when it stays stopped: memory ran
    // out, or no program loaded whole (a failed load leaves a program in
    // pieces), and errorFlag stays set.
    int ClearRuntimeError();

private:
    // Engine-internal state, not part of the interface hosts and blocks use.
    size_t tokenBufferSize;          // bytes allocated for tokenBuffer
    int nestingDepth;                // current recursion depth of the expression ladder
    QN_ScriptState* state;           // the rest of the engine's own state; owned
    QN_LibraryPolicy libraryPolicy;  // null: every library may load
    void* libraryPolicyContext;      // handed to libraryPolicy
    int outOfMemory;                 // what running out of memory did (diagnostics/OutOfMemory.h)
    void ReleaseMembers();           // the destructor's work, also for a failed constructor
    friend struct QN_ScriptState;
    friend struct QN_OutOfMemory;
};

#endif
