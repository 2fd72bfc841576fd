// What the engine's own files share and hosts never see: the built-in error
// messages and the engine message box. Not installed, not exported.
#ifndef QN_DIAGNOSTICS_H
#define QN_DIAGNOSTICS_H

#include "QN_Errors.h"

namespace qn_engine {

// Codes 0 to MESSAGE_COUNT - 1 have a built-in message.
constexpr int MESSAGE_COUNT = QN_ERR_COUNT;

// The built-in message of code (0 .. MESSAGE_COUNT - 1), else null.
const char* MessageText(int code);

// Shows text in the engine message box: caption "Script Message", stop icon.
void ShowEngineMessage(const char* text);

}  // namespace qn_engine

#endif
