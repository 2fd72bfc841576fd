// The allocator hook of AllocHook.h. The replacements forward to the C
// library's allocator, or under AddressSanitizer to its interceptors, so
// the sanitizer still sees every block. Nothing here allocates.
#include "AllocHook.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
// Present only when the AddressSanitizer runtime is loaded.
void* __interceptor_malloc(size_t size) __attribute__((weak));
void* __interceptor_calloc(size_t count, size_t size) __attribute__((weak));
void* __interceptor_realloc(void* pointer, size_t size) __attribute__((weak));
void __interceptor_free(void* pointer) __attribute__((weak));
}

namespace {

void* RealMalloc(size_t size) {
    return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size);
}
void* RealCalloc(size_t count, size_t size) {
    return __interceptor_calloc ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}
void* RealRealloc(void* pointer, size_t size) {
    return __interceptor_realloc ? __interceptor_realloc(pointer, size)
                                 : __libc_realloc(pointer, size);
}
void RealFree(void* pointer) {
    if (__interceptor_free)
        __interceptor_free(pointer);
    else
        __libc_free(pointer);
}

std::atomic<int> mode{-1};  // -1 disarmed, else qnalloc::Mode
std::atomic<long> target{0};
std::atomic<long> counted{0};
std::atomic<long> failed{0};
qnalloc::FailRule pick = nullptr;
long picked = 0;
thread_local int paused = 0;
bool tracing = false;
constexpr int MAX_FRAMES = 40;
void* firstFailure[MAX_FRAMES];
int firstFailureDepth = 0;

// The blocks allocated while armed: open addressing over a fixed table, so
// keeping them never allocates. A full table stops the bookkeeping.
constexpr size_t TABLE_SIZE = 1u << 20;
uintptr_t table[TABLE_SIZE];
const uintptr_t TOMBSTONE = 1;
long live = 0;
bool overflowed = false;
bool touched = true;  // the table may hold keys

size_t Slot(uintptr_t pointer) { return (pointer >> 4) * 0x9e3779b97f4a7c15ull >> 44; }

void Remember(void* pointer) {
    if (!pointer || overflowed) return;
    const uintptr_t key = reinterpret_cast<uintptr_t>(pointer);
    for (size_t i = Slot(key), probes = 0; probes < TABLE_SIZE;
         i = (i + 1) % TABLE_SIZE, ++probes) {
        if (table[i] == 0 || table[i] == TOMBSTONE) {
            table[i] = key;
            touched = true;
            ++live;
            return;
        }
    }
    overflowed = true;
}

// True when pointer was one of the blocks kept.
bool Forget(void* pointer) {
    if (!pointer || overflowed || live == 0) return false;
    const uintptr_t key = reinterpret_cast<uintptr_t>(pointer);
    for (size_t i = Slot(key), probes = 0; table[i] != 0 && probes < TABLE_SIZE;
         i = (i + 1) % TABLE_SIZE, ++probes) {
        if (table[i] == key) {
            table[i] = TOMBSTONE;
            --live;
            return true;
        }
    }
    return false;
}

bool Armed() { return mode.load(std::memory_order_relaxed) >= 0 && paused == 0; }

// True when the fail rule picks this allocation, the first it picks.
bool Picks(long n, qnalloc::Kind kind, size_t size) {
    if (!pick || picked != 0) return false;
    ++paused;
    void* frames[MAX_FRAMES];
    const int depth = backtrace(frames, MAX_FRAMES);
    const bool chosen = pick(frames, depth, kind, size);
    --paused;
    if (chosen) picked = n;
    return chosen;
}

// Counts one allocation; true when it is to fail.
bool ShouldFail(qnalloc::Kind kind = qnalloc::Kind::Malloc, size_t size = 0) {
    if (!Armed()) return false;
    const long n = ++counted;
    const auto how = static_cast<qnalloc::Mode>(mode.load(std::memory_order_relaxed));
    bool fail;
    if (pick && how != qnalloc::Mode::Count) {
        fail = Picks(n, kind, size) || (how == qnalloc::Mode::From && picked != 0);
    } else {
        fail = (how == qnalloc::Mode::Once && n == target) ||
               (how == qnalloc::Mode::From && n >= target);
    }
    if (fail) {
        ++paused;
        void* frames[MAX_FRAMES];
        const int depth = backtrace(frames, MAX_FRAMES);
        if (++failed == 1) {
            for (int i = 0; i < depth; ++i) firstFailure[i] = frames[i];
            firstFailureDepth = depth;
        }
        --paused;
    }
    if (fail && tracing) {
        // Where the failure strikes, for a look at one N (QN_SWEEP_TRACE).
        void* frames[48];
        ++paused;
        const int depth = backtrace(frames, 48);
        backtrace_symbols_fd(frames, depth, STDERR_FILENO);
        --paused;
    }
    return fail;
}

void* Allocate(size_t size, qnalloc::Kind kind = qnalloc::Kind::Malloc) {
    if (ShouldFail(kind, size)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* pointer = RealMalloc(size);
    if (Armed()) Remember(pointer);
    return pointer;
}

void Release(void* pointer) {
    if (!pointer) return;
    Forget(pointer);
    RealFree(pointer);
}

}  // namespace

namespace qnalloc {

void Arm(Mode how, long n) {
    {
        // backtrace loads its unwinder at its first call, which allocates.
        Pause pause;
        void* frames[2];
        backtrace(frames, 2);
    }
    firstFailureDepth = 0;
    // A table known to be empty is not written: a process forked for one
    // sweep point then copies none of its pages.
    if (touched) std::memset(table, 0, sizeof table);
    touched = false;
    live = 0;
    picked = 0;
    overflowed = false;
    counted = 0;
    failed = 0;
    target = n;
    mode = static_cast<int>(how);
}

void Disarm() { mode = -1; }
void Trace(bool on) { tracing = on; }

int FirstFailure(void** frames, int max) {
    const int n = firstFailureDepth < max ? firstFailureDepth : max;
    for (int i = 0; i < n; ++i) frames[i] = firstFailure[i];
    return n;
}
long Counted() { return counted; }
long Failed() { return failed; }
void SetFailRule(FailRule rule) { pick = rule; }
long Picked() { return picked; }
long Live() { return overflowed ? -1 : live; }

Pause::Pause() { ++paused; }
Pause::~Pause() { --paused; }

}  // namespace qnalloc

extern "C" {

void* malloc(size_t size) { return Allocate(size); }

void* calloc(size_t count, size_t size) {
    if (ShouldFail(qnalloc::Kind::Calloc, count * size)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* pointer = RealCalloc(count, size);
    if (Armed()) Remember(pointer);
    return pointer;
}

void* realloc(void* pointer, size_t size) {
    if (!pointer) return Allocate(size);
    if (size == 0) {
        Release(pointer);
        return nullptr;
    }
    if (ShouldFail(qnalloc::Kind::Realloc, size)) {
        errno = ENOMEM;
        return nullptr;  // the old block stays as it was
    }
    const bool kept = Forget(pointer);
    void* moved = RealRealloc(pointer, size);
    if (kept) Remember(moved ? moved : pointer);  // a failed realloc leaves the old block
    return moved;
}

void free(void* pointer) { Release(pointer); }

}  // extern "C"

// Every operator new goes through malloc, so the sanitizer sees it as one
// and every delete through free.
void* operator new(size_t size) {
    void* pointer = Allocate(size ? size : 1, qnalloc::Kind::New);
    if (!pointer) throw std::bad_alloc();
    return pointer;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size ? size : 1, qnalloc::Kind::New);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size ? size : 1, qnalloc::Kind::New);
}
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
