// The chunks that tree objects live in: see TreePool.h.
#include "TreePool.h"

#include <algorithm>
#include <new>

#include "QN_PlatformSystem.h"

namespace qn_pool {

namespace {

// Added to a chunk's count while a pool allocates from it, so that objects
// released meanwhile never bring it to 0.
constexpr int64_t HELD = int64_t(1) << 48;
constexpr size_t HEADER = sizeof(Chunk);
static_assert(HEADER % OBJECT_ALIGNMENT == 0 && SEGMENT_HEAD % OBJECT_ALIGNMENT == 0,
              "objects stay aligned");

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

Chunk* NewChunk(size_t bytes, int64_t live) {
    void* memory = QN_Platform::AllocateAligned(bytes, SEGMENT_BYTES);
    if (!memory) return nullptr;
    Chunk* chunk = new (memory) Chunk;
    chunk->owner = chunk;
    chunk->live.store(live, std::memory_order_relaxed);
    chunk->next = static_cast<char*>(memory) + HEADER;
    chunk->end = static_cast<char*>(memory) + std::min(bytes, SEGMENT_BYTES);
    chunk->limit = static_cast<char*>(memory) + bytes;
    MarkUnused(chunk->next, static_cast<size_t>(chunk->limit - chunk->next));
    return chunk;
}

void FreeChunk(Chunk* chunk) {
    MarkUsed(chunk, static_cast<size_t>(chunk->limit - reinterpret_cast<char*>(chunk)));
    chunk->~Chunk();
    QN_Platform::FreeAligned(chunk);
}

// Takes count objects off chunk's tally; the last one out frees it.
void Drop(Chunk* chunk, int64_t count) {
    if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count) FreeChunk(chunk);
}

}  // namespace

QN_FAST_TLS thread_local Pool* activePool = nullptr;

// For objects made outside any engine's compile.
Pool& ThreadPool() {
    thread_local Pool pool;
    return pool;
}

// The current chunk's next segment, its head written; false at its end.
bool Pool::NextSegment() {
    if (!current || current->end >= current->limit) return false;
    char* segment = current->end;
    MarkUsed(segment, SEGMENT_HEAD);
    *reinterpret_cast<Chunk**>(segment) = current;
    current->next = segment + SEGMENT_HEAD;
    current->end = segment + SEGMENT_BYTES;
    return true;
}

void* Pool::AllocateSlowly(size_t bytes) {
    bytes = RoundUp(bytes == 0 ? 1 : bytes, OBJECT_ALIGNMENT);
    // A large object takes a chunk of its own, already let go of.
    if (bytes > SEGMENT_BYTES / 4) {
        Chunk* own = NewChunk(RoundUp(HEADER + bytes, SEGMENT_BYTES), 1);
        if (!own) return nullptr;
        MarkUsed(own->next, bytes);
        return own->next;
    }
    if (!current || static_cast<size_t>(current->end - current->next) < bytes) {
        if (!NextSegment()) {
            Chunk* fresh = NewChunk(chunks > 0 ? LARGE_CHUNK_BYTES : SEGMENT_BYTES, HELD);
            if (!fresh) return nullptr;
            Retire();
            current = fresh;
            ++chunks;
        }
    }
    void* object = current->next;
    current->next += bytes;
    ++handedOut;
    MarkUsed(object, bytes);
    return object;
}

void Pool::Retire() {
    if (!current) return;
    Chunk* chunk = current;
    current = nullptr;
    const int64_t counted = handedOut;
    handedOut = 0;
    Drop(chunk, HELD - counted);
}

Scope::Scope(Pool* pool) : previous(activePool) {
    if (pool) activePool = pool;
}

Scope::~Scope() { activePool = previous; }

void Release(void* object) {
    if (object) Drop(ChunkOf(object), 1);
}

void ReleaseBatch::Flush() {
    if (pending && count) Drop(pending, count);
    pending = nullptr;
    count = 0;
}

}  // namespace qn_pool
