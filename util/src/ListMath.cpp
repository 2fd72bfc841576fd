// QN_ListMath: the double list behind numeric-list variables; a QN_List whose
// element type is fixed, so that Clone keeps the derived type.
#include "QN_ListMath.h"

QN_ListMath::QN_ListMath(QN_LIST_STYLE listStyle, int initialCount, const double* values,
                         int growthStep)
    : QN_List(QN_LIST_DOUBLE, listStyle, initialCount, nullptr, values, nullptr, growthStep) {}

QN_ListMath::~QN_ListMath() = default;

QN_ListMath* QN_ListMath::Clone() const { return new QN_ListMath(style, count, dblArray, growth); }
