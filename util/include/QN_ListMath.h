// QN_ListMath: a QN_List of doubles, the value of a numeric-list variable.
#ifndef QN_LISTMATH_H
#define QN_LISTMATH_H

#include "QN_List.h"

class QN_ListMath : public QN_List {
public:
    // count n with values copies n doubles; with null values gives n zeros.
    QN_ListMath(QN_LIST_STYLE style, int count, const double* values, int growth);
    ~QN_ListMath() override;
    QN_ListMath* Clone() const override;
};

#endif
