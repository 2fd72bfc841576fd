// The memory that syntax trees are made of. Every TokenTree and TokenInfo
// comes from a chunk (their class-level operator new); the objects of a
// chunk sit next to each other, a new one costs a pointer bump and a freed
// one a count, and a chunk goes back to the system once every object in it
// is gone. A pool's first chunk is one segment of 256 KiB, so a small
// program costs little; its later ones are 2 MiB, so a long program costs
// few allocations. While an engine compiles, its objects come from that
// engine's own pool, so one program fills chunks of its own and releasing
// the program returns whole chunks; anything made outside a compile comes
// from a pool of the thread's own. Internal to the engine.
#ifndef QN_TREE_POOL_H
#define QN_TREE_POOL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define QN_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_POOL_ASAN 1
#endif
#endif
#ifdef QN_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

// Thread-local variables read on every allocation: the initial-exec model
// reads them straight from the thread pointer instead of calling the
// dynamic linker, and the few bytes fit the static room every process has.
#if defined(__GNUC__) || defined(__clang__)
#define QN_FAST_TLS __attribute__((tls_model("initial-exec")))
#else
#define QN_FAST_TLS
#endif

namespace qn_pool {

// Chunks are made of segments of this size and alignment, and every
// segment begins with the address of its chunk: an object's chunk is read
// at its address with the low bits cleared. No object straddles two
// segments, except one too large for a segment, which gets a chunk of its
// own and starts in its first segment.
constexpr size_t SEGMENT_BYTES = size_t(1) << 18;
constexpr size_t SEGMENT_HEAD = 64;  // the owner's address, padded
// A pool's chunks after its first.
constexpr size_t LARGE_CHUNK_BYTES = size_t(1) << 21;
// Every object starts at a multiple of this: the tree classes need no more.
constexpr size_t OBJECT_ALIGNMENT = 8;

struct alignas(64) Chunk {
    Chunk* owner;  // this chunk: the head of its first segment
    // Objects in the chunk not yet released, plus HELD while a pool is still
    // allocating from it (the pool counts its allocations itself and adds
    // them when it lets the chunk go).
    std::atomic<int64_t> live;
    char* next;   // where the next object goes
    char* end;    // the end of the segment being filled
    char* limit;  // the end of the chunk
};

inline Chunk* ChunkOf(const void* object) {
    return *reinterpret_cast<Chunk* const*>(reinterpret_cast<uintptr_t>(object) &
                                            ~(SEGMENT_BYTES - 1));
}

// Hands out objects from one chunk at a time. Used on one thread at a time.
class Pool {
public:
    Pool() = default;
    ~Pool() { Retire(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // bytes of fresh memory, aligned to OBJECT_ALIGNMENT; null when the
    // system has none to give.
    void* Allocate(size_t bytes);
    // Lengthens the object allocated last, which ends at end, by bytes:
    // false when something else was allocated since or there is no room.
    bool Extend(void* end, size_t bytes);
    // Lets go of the chunk being filled: it goes once its objects have gone.
    void Retire();

private:
    void* AllocateSlowly(size_t bytes);
    bool NextSegment();

    Chunk* current = nullptr;
    int64_t handedOut = 0;  // objects allocated from current
    int chunks = 0;         // chunks this pool has made
};

// The pool of the engine compiling on this thread, if any.
extern QN_FAST_TLS thread_local Pool* activePool;
// The thread's own pool.
Pool& ThreadPool();

// The pool that new tree objects on this thread come from.
inline Pool& Active() { return activePool ? *activePool : ThreadPool(); }
// True while an engine compiles on this thread (a Scope is open).
inline bool Compiling() { return activePool != nullptr; }

// Makes pool the active one on this thread for its lifetime.
class Scope {
public:
    explicit Scope(Pool* pool);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Pool* previous;
};

// Releases one object: its chunk goes when it was the last one.
void Release(void* object);

// Releases many objects, counting those of one chunk together: destroying a
// tree releases nodes that mostly share a chunk.
class ReleaseBatch {
public:
    ReleaseBatch() = default;
    ~ReleaseBatch() { Flush(); }
    ReleaseBatch(const ReleaseBatch&) = delete;
    ReleaseBatch& operator=(const ReleaseBatch&) = delete;

    void Add(void* object) {
        Chunk* chunk = ChunkOf(object);
        if (chunk != pending) {
            Flush();
            pending = chunk;
        }
        ++count;
    }
    void Flush();

private:
    Chunk* pending = nullptr;
    int64_t count = 0;
};

// Marks memory that no live object uses, so that the address sanitizer
// reports a use of a released tree object as it would for the heap.
#ifdef QN_POOL_ASAN
inline void MarkUnused(void* memory, size_t bytes) { ASAN_POISON_MEMORY_REGION(memory, bytes); }
inline void MarkUsed(void* memory, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(memory, bytes); }
#else
inline void MarkUnused(void*, size_t) {}
inline void MarkUsed(void*, size_t) {}
#endif

inline bool Pool::Extend(void* end, size_t bytes) {
    bytes = (bytes + OBJECT_ALIGNMENT - 1) & ~(OBJECT_ALIGNMENT - 1);
    if (!current || current->next != end || bytes > size_t(current->end - current->next))
        return false;
    MarkUsed(current->next, bytes);
    current->next += bytes;
    return true;
}

// The common case inline: room left in the segment being filled.
inline void* Pool::Allocate(size_t bytes) {
    bytes = (bytes + OBJECT_ALIGNMENT - 1) & ~(OBJECT_ALIGNMENT - 1);
    if (current && bytes != 0 && bytes <= static_cast<size_t>(current->end - current->next)) {
        void* object = current->next;
        current->next += bytes;
        ++handedOut;
        MarkUsed(object, bytes);
        return object;
    }
    return AllocateSlowly(bytes);
}

}  // namespace qn_pool

#endif
