// Twice.h: the golden scripts run twice. The reference must print what each
// script expects; then its entry point runs two times in one engine and each
// function without parameters is called twice, equal to the reference's.
#ifndef QN_TEST_TWICE_H
#define QN_TEST_TWICE_H

#include <string>

namespace qndiff {

// Every tests/scripts-style script under folder (not fail_*, not _*); false
// when the engine and the reference disagree on any.
bool RunTwice(const std::string& folder, const std::string& workingDirectory);

}  // namespace qndiff

#endif
