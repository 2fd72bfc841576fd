// The playground page's bridge between its engine and the JavaScript of the
// Web Worker that runs it (web/worker.js): what a run gives the page goes out
// through here as it happens. Built into the page's module from
// web_wasm.cpp; not part of the exported interface.
#ifndef QN_WEB_HOST_H
#define QN_WEB_HOST_H

#include <string_view>

namespace qn_web {

// ORDER WEB_EMIT: the kinds worker.js tells apart by number.
enum class Emit { Output = 0, Diagnostic = 1 };

// Hands text to the worker's Module.qnEmit(kind, text): program output as
// print() writes it, or one diagnostic as a JSON object.
void Send(Emit kind, std::string_view text);

}  // namespace qn_web

#endif
