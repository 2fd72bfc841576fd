// Shared helpers of the syntax tests: an engine with the test block set and
// a few typed variables, compiling and dumping through the public interface.
#ifndef QN_SYNTAX_FIXTURE_H
#define QN_SYNTAX_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestBlocks.h"
#include "TestEngine.h"
#include "TestPlatform.h"
#include "qnscript.h"

namespace qntest {

// What PrintTree writes for a list or a tree, as text: written to a scratch
// file and read back (memory streams are not on every platform).
template <typename T>
std::string DumpOf(QN_Script& engine, T* what) {
    static int count = 0;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("qn_dump_" + std::to_string(ProcessId()) + "_" + std::to_string(count++) + ".txt");
    FILE* stream = std::fopen(path.string().c_str(), "w+b");
    if (!stream) {
        ADD_FAILURE() << "cannot write " << path;
        return std::string();
    }
    engine.PrintTree(what, stream);
    std::string text;
    std::rewind(stream);
    for (int c; (c = std::getc(stream)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(stream);
    std::remove(path.string().c_str());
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
