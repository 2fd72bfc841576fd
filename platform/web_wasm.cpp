// The playground's bridge for WebAssembly: text goes to the worker's
// Module.qnEmit, which batches it into messages for the page.
#include <emscripten.h>

#include "QN_WebHost.h"

namespace {

// Decodes length bytes of UTF-8 (a zero byte included) into a JavaScript
// string; invalid sequences become U+FFFD.
EM_JS(void, EmitToWorker, (int kind, const char* text, int length), {
    var emit = Module["qnEmit"];
    if (!emit) return;
    var bytes = HEAPU8.subarray(text, text + length);
    emit(kind, new TextDecoder("utf-8").decode(bytes.slice()));
});

}  // namespace

namespace qn_web {

void Send(Emit kind, std::string_view text) {
    // A text longer than an int is sent in pieces.
    constexpr size_t PIECE = 1u << 30;
    do {
        const size_t length = text.size() < PIECE ? text.size() : PIECE;
        EmitToWorker(static_cast<int>(kind), text.data(), static_cast<int>(length));
        text.remove_prefix(length);
    } while (!text.empty());
}

}  // namespace qn_web
