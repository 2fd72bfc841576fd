// Shared helpers of the syntax tests: an engine with the test block set and
// a few typed variables, compiling and dumping through the public interface.
#ifndef QN_SYNTAX_FIXTURE_H
#define QN_SYNTAX_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestBlocks.h"
#include "TestEngine.h"
#include "qnscript.h"

namespace qntest {

// What PrintTree writes for a list or a tree, as text.
template <typename T>
std::string DumpOf(QN_Script& engine, T* what) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    engine.PrintTree(what, stream);
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// An engine with the test blocks and the variables a, b, c, x, y (numbers),
// s, t (strings), nl (numeric list) and sl (string list).
class SyntaxEngine : public RecordingEngine {
public:
    SyntaxEngine() {
        AddTestBlocks(*this);
        for (const char* name : {"a", "b", "c", "x", "y"}) varTable->Assign(1.0, Text(name));
        varTable->Assign(Text("one"), Text("s"));
        varTable->Assign(Text("two"), Text("t"));
        varTable->Assign(VAR_NUMLIST, 2, Text("nl"));
        varTable->Assign(VAR_STRLIST, 2, Text("sl"));
    }
    ~SyntaxEngine() { DeleteTreeList(compiled); }

    // Compiles source (the engine keeps the text) and keeps the list.
    QN_List* Build(const std::string& source) {
        DropText();
        compiled = Compile(QN_StrDup(source.c_str()));
        return compiled;
    }

    // The dump of the compiled program, one line per statement.
    std::string DumpProgram(const std::string& source) {
        QN_List* list = Build(source);
        return list ? DumpOf(*this, list) : "<null>";
    }

    // Points the lexer at source and reads its first token, as Compile
    // does, so one level or argument operation can be driven directly.
    void Start(const std::string& source) {
        DropText();
        SetProgram(QN_StrDup(source.c_str()));
        scanPosition = lineStart = programText;
        line = 1;
        GetToken1(line);
    }

    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Report& r : reports) codes.push_back(r.code);
        return codes;
    }

    std::string CurrentText() const {
        return currentToken && currentToken->text ? currentToken->text : "<none>";
    }

    QN_List* compiled = nullptr;
    int line = 1;

private:
    // The engine does not release a text it is given a new one over; with
    // the trees of the old one gone nothing points into it any more.
    void DropText() {
        DeleteTreeList(compiled);
        compiled = nullptr;
        std::free(programText);
        SetProgram(nullptr);
    }
};

}  // namespace qntest

#endif
