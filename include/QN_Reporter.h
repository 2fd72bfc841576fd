// QN_Reporter: where the engine sends finished error reports, and blocks
// send their output. A null reporter means the engine message box.
#ifndef QN_REPORTER_H
#define QN_REPORTER_H

#include "QN_Export.h"

class QN_API QN_Reporter {
public:
    QN_Reporter() {}
    QN_Reporter(const QN_Reporter&) {}
    QN_Reporter& operator=(const QN_Reporter&) { return *this; }
    virtual ~QN_Reporter();
    // Receives one text; the default shows it in the "Script Message" box and
    // returns its length in bytes. The engine ignores the result.
    virtual int Print(char* text);
    // For hosts and blocks; the engine never calls it.
    virtual void Clear();
};

#endif
