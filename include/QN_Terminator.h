// QN_Terminator: the user-break poll. Compile asks it before every 100th
// statement, the executor after more than 3 seconds; nonzero stops with
// error 5 ("User break"). The engine owns the installed terminator.
#ifndef QN_TERMINATOR_H
#define QN_TERMINATOR_H

#include "QN_Export.h"

class QN_API QN_Terminator {
public:
    QN_Terminator() {}
    QN_Terminator(const QN_Terminator&) {}
    QN_Terminator& operator=(const QN_Terminator&) { return *this; }
    virtual ~QN_Terminator();
    // The default answers 1 when Escape is pending (QN_Platform::EscapePressed).
    virtual int Terminate();
};

#endif
