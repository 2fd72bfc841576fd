// Preprocessor fuzzer: an input is a main file and up to three files it may
// include (see FuzzSupport.h), expanded by Preprocessor alone, with
// "#plugin" lines that load the math and test libraries into an engine
// with one block. Checks that a successful expansion has one output line
// per line counted and a source map whose segments never go backwards.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "qnscript.h"

namespace {

void Expand() {
    qnfuzz::SilentReporter reporter;
    QN_Script engine(nullptr);
    engine.reporter = &reporter;
    char blockName[] = "plain";
    // Plug-in functions belong to the block registered last: one must exist.
    engine.AddBlock(new QN_ScriptBlock(&engine), 0, blockName);
    char* output = nullptr;
    size_t outputSize = 0;
    FILE* stream = open_memstream(&output, &outputSize);
    if (!stream) return;
    int line = 0;
    char mainName[] = "main.qn";
    const int ok = engine.Preprocessor(stream, line, mainName);
    std::fclose(stream);
    if (ok) {
        qnfuzz::Require(!engine.errorFlag, "success with an error reported");
        size_t lineEnds = 0;
        for (size_t i = 0; i < outputSize; ++i) lineEnds += output[i] == '\n';
        qnfuzz::Require(lineEnds == static_cast<size_t>(line),
                        "output lines differ from the lines counted");
        const QN_List* starts = engine.sourceMap ? engine.sourceMap->GetList(1) : nullptr;
        for (int i = 1; starts && i < starts->count; ++i) {
            qnfuzz::Require(starts->intArray[i] >= starts->intArray[i - 1],
                            "a source-map segment starts before the one before it");
        }
    } else {
        qnfuzz::Require(engine.errorFlag != 0, "failure without a report");
    }
    std::free(output);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qnfuzz::WriteFiles(data, size);
    Expand();
    return 0;
}
