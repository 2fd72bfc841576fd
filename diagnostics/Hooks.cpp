// The host hooks' default behaviour: the reporter shows texts in the engine
// message box, the drawer has no window, the terminator polls for Escape.
// Hosts derive from these classes to route output, drawing and user breaks.
#include <cstring>

#include "Diagnostics.h"
#include "QN_Drawer.h"
#include "QN_Platform.h"
#include "QN_Reporter.h"
#include "QN_Terminator.h"

namespace qn_engine {

void ShowEngineMessage(const char* text) {
    QN_Platform::ShowMessage(text ? text : "", "Script Message", QN_Platform::MESSAGE_STOP);
}

}  // namespace qn_engine

QN_Reporter::~QN_Reporter() = default;

int QN_Reporter::Print(char* text) {
    qn_engine::ShowEngineMessage(text);
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

void QN_Reporter::Clear() {}

QN_Drawer::~QN_Drawer() = default;

CWnd* QN_Drawer::GetDrawTool() { return nullptr; }

QN_Terminator::~QN_Terminator() = default;

int QN_Terminator::Terminate() { return QN_Platform::EscapePressed(); }
