// An allocator hook for the allocation-failure sweep: this test executable
// replaces malloc, calloc, realloc, free and every operator new and delete,
// so that the engine, the standard blocks and the C library's own
// allocations all pass through it. Armed, it counts allocations and fails
// the Nth (once, or from the Nth on); it also keeps the blocks allocated
// while armed, so a leak is seen at the N that caused it.
#ifndef QN_ALLOC_HOOK_H
#define QN_ALLOC_HOOK_H

#include <cstddef>

namespace qnalloc {

enum class Mode {
    Count,  // count only, fail nothing
    Once,   // fail the Nth allocation alone
    From    // fail the Nth and every allocation after it
};

// Starts counting at 0 (and failing, per mode) and forgets earlier blocks.
void Arm(Mode mode, long n);
// Stops counting and failing.
void Disarm();
// While on, each failed allocation writes a backtrace to standard error.
void Trace(bool on);
// The return addresses of the first allocation failed since Arm, innermost
// first (at most max); 0 when none failed.
int FirstFailure(void** frames, int max);
// Allocations counted since Arm.
long Counted();
// Allocations that the hook failed since Arm.
long Failed();
// How an allocation was asked for.
enum class Kind { Malloc, Calloc, Realloc, New };
// A rule that picks the allocation to fail by what asks for it (its return
// addresses, innermost first, its kind and size) rather than by its number:
// armed with a rule, the hook fails the first allocation the rule picks
// (Once) or that one and every one after it (From), and n is ignored.
typedef bool (*FailRule)(void* const* frames, int depth, Kind kind, size_t size);
void SetFailRule(FailRule rule);
// The number of the allocation the rule picked since Arm, or 0.
long Picked();
// Blocks allocated while armed and not freed yet; -1 when there were too
// many to keep track of.
long Live();

// Suspends counting and failing on this thread for its lifetime: the test's
// own bookkeeping (recording a report, say) must not be what fails.
class Pause {
public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;
};

}  // namespace qnalloc

#endif
