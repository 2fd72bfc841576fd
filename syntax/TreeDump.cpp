// Tree dump: writes syntax trees in prefix notation, op(left,right), one
// tree a line for a program list. The walk keeps its own stack, so a tree a
// block built deeper than the parser would is written without recursion.
// Text is gathered in a buffer and written in large pieces: one stdio call
// per node made the dump of a long program cost as much as compiling it.
#include <cstdio>
#include <memory>
#include <vector>

#include "OutOfMemory.h"
#include "ParserLimits.h"
#include "QN_List.h"
#include "QN_PointerView.h"
#include "QN_Script.h"
#include "TokenInfo.h"
#include "TokenTree.h"

using namespace qn_syntax;

namespace {

// The dump's text on its way to the stream: a fixed buffer written out
// whenever it fills, so a tree of any size costs one pass over its nodes
// and large writes.
class DumpWriter {
public:
    explicit DumpWriter(FILE* out) : stream(out) {}
    DumpWriter(const DumpWriter&) = delete;
    DumpWriter& operator=(const DumpWriter&) = delete;
    ~DumpWriter() { Flush(); }

    void Put(char c) {
        if (used == sizeof buffer) Flush();
        buffer[used++] = c;
    }
    // Copies text up to its zero, without measuring it first.
    void Put(const char* text) {
        for (;;) {
            while (used < sizeof buffer) {
                const char c = *text++;
                if (c == '\0') return;
                buffer[used++] = c;
            }
            Flush();
        }
    }
    void Flush() {
        if (used) std::fwrite(buffer, 1, used, stream);
        used = 0;
    }

private:
    FILE* stream;
    size_t used = 0;
    char buffer[1 << 16];
};

// Writes the node's own text, string literals between double quotes, and
// "(" when branches follow. True when the node has branches.
bool PutHead(const TokenTree* node, DumpWriter& out) {
    const TokenInfo* token = node->token;
    const bool quoted = token && token->kind == TOKEN_STRING;
    if (quoted) out.Put('"');
    if (token && token->text) out.Put(token->text);
    if (quoted) out.Put('"');
    const bool open = BranchCount(node) > 0;
    if (open) out.Put('(');
    return open;
}

struct Frame {
    const TokenTree* node;
    int next;  // branch to write next
};

// One tree, without a line end. A null branch adds nothing between its
// commas. open is the walk's stack, handed in so a list reuses one.
void PutTree(const TokenTree* tree, DumpWriter& out, std::vector<Frame>& open) {
    if (!tree) return;
    open.clear();
    if (PutHead(tree, out)) open.push_back({tree, 0});
    while (!open.empty()) {
        Frame& top = open.back();
        if (top.next == BranchCount(top.node)) {
            out.Put(')');
            open.pop_back();
            continue;
        }
        if (top.next > 0) out.Put(',');
        const TokenTree* child = BranchAt(top.node, top.next++);
        if (child && PutHead(child, out)) open.push_back({child, 0});
    }
}

}  // namespace

// Running out of memory while the text is gathered is error 4; what was
// written until then stays written.
void QN_Script::PrintTree(TokenTree* tree, FILE* stream) {
    if (!tree || !stream) return;
    GuardMemory(*this, tree->token ? tree->token->line : -1, [&] {
        auto out = std::make_unique<DumpWriter>(stream);
        std::vector<Frame> open;
        PutTree(tree, *out, open);
    });
}

// Every tree of the list in order, each followed by "\r\n".
void QN_Script::PrintTree(QN_List* trees, FILE* stream) {
    if (!trees || !stream) return;
    GuardMemory(*this, -1, [&] {
        auto out = std::make_unique<DumpWriter>(stream);
        std::vector<Frame> open;
        for (TokenTree* tree : QN_PointerView<TokenTree>(trees)) {
            PutTree(tree, *out, open);
            out->Put('\r');
            out->Put('\n');
        }
    });
}
