// Twice.h: the golden scripts run twice. Each script's entry point runs two
// times in one engine, then each of its functions without parameters is
// called twice; every result and output must equal the reference's.
#ifndef QN_TEST_TWICE_H
#define QN_TEST_TWICE_H

#include <string>

namespace qndiff {

// Every tests/scripts-style script under folder (not fail_*, not _*); false
// when the engine and the reference disagree on any.
bool RunTwice(const std::string& folder, const std::string& workingDirectory);

}  // namespace qndiff

#endif
