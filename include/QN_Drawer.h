// QN_Drawer: gives drawing blocks the window they draw on. The engine keeps
// the host's drawer for its blocks and never calls it itself.
#ifndef QN_DRAWER_H
#define QN_DRAWER_H

#include "QN_Export.h"
#include "QN_Platform.h"

class QN_API QN_Drawer {
public:
    QN_Drawer() {}
    QN_Drawer(const QN_Drawer&) {}
    QN_Drawer& operator=(const QN_Drawer&) { return *this; }
    virtual ~QN_Drawer();
    // The default has no window: null.
    virtual CWnd* GetDrawTool();
};

#endif
