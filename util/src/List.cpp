// QN_List: typed growable lists, the storage of every engine table.
// Style 1 keeps ascending order (strings in unsigned byte order, numbers by value);
// style 2 refuses a string it holds. Integer and double lists of style 2 append
// like style 0: uniqueness is a rule about strings only, as Find looks up strings only.
// Sorted and unique string lists answer Find through a hash index (see HashIndex).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "QN_List.h"
#include "QN_util.h"

// The look-up table of sorted and unique string lists: open addressing over
// (content hash, element index) slots, one slot per distinct text, holding the
// index of its first element. The lexer looks up every word of a program in the
// sorted token table; a binary search over scattered strings costs several cache
// misses per word, the table about one, and a probe stops at the first match.
// Find answers what the binary search would: the first equal element at or
// after from (from is 0 in the engine's use; a from past the first equal element
// is answered by the style's own search). The table keeps no copies of the
// texts, so every hit is verified against strArray. Hosts may overwrite elements
// in place: a hit that no longer matches makes Find rebuild the table and look
// again, and a table built for another array pointer or count (a host that trims
// count) is rebuilt first; a text written over an element in place is found once
// the table has been rebuilt. The table is built by the first Find and then kept
// up to date by Add, Insert and RemoveStr while it stays fresh. Because Find may
// rebuild it, even a const list is not to be searched from two threads at once.
// Find and Probe are inline: the library is linked into a shared object, where
// a call between exported functions goes through the PLT.
struct QN_List::HashIndex {
    static constexpr size_t NONE = static_cast<size_t>(-1);
    struct Slot {
        const char* text;  // strArray[index] when the slot was made: noticing a replaced element
        uint32_t hash;
        int index;  // -1: empty
    };
    std::vector<Slot> slots;  // a power of two in size, at most half used
    int used = 0;
    bool built = false;
    char** indexedArray = nullptr;
    int indexedCount = 0;

    // True when the table describes the list as it stands.
    bool Fresh(const QN_List& list) const {
        return built && indexedArray == list.strArray && indexedCount == list.count;
    }
    void Snapshot(const QN_List& list) {
        built = true;
        indexedArray = list.strArray;
        indexedCount = list.count;
    }
    void Rebuild(const QN_List& list);
    int Find(const QN_List& list, const char* text, uint32_t hash, int from);
    size_t Probe(const QN_List& list, const char* text, uint32_t hash, bool& stale) const;
    bool Place(const Slot& slot);
    void Erase(size_t hole);
    void Inserted(const QN_List& list, int index, uint32_t hash, bool wasFresh);
    void Removed(const QN_List& list, int index, const char* text, bool wasFresh);
};

namespace {

constexpr int DEFAULT_GROWTH = 100;

// A list starts with at most this many slots and doubles when full. Most
// lists stay short (a tree node's branches hold two), while a program's list
// of trees or a token table grows long: small first, then geometric, keeps
// both cheap. The growth step only caps the first allocation.
constexpr int FIRST_SLOTS = 4;

int FirstSlots(int count, int growth) { return std::max(count, std::min(growth, FIRST_SLOTS)); }
constexpr size_t MIN_SLOTS = 16;

inline uint64_t Load64(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

inline uint64_t Load32(const unsigned char* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// Word-at-a-time hash of length bytes: sixteen bytes per step, then the last
// one to sixteen bytes as two overlapping loads (or three single bytes), so
// every byte counts and nothing past the text is read. A byte loop was the
// largest cost of a token-table look-up.
inline uint32_t HashBytes(const char* text, size_t length) {
    constexpr uint64_t MULTIPLIER = 0xff51afd7ed558ccdull;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint64_t hash = 0x9e3779b97f4a7c15ull ^ length;
    size_t n = length;
    for (; n > 16; n -= 16, p += 16) {
        hash = (hash ^ Load64(p)) * MULTIPLIER;
        hash = (hash ^ Load64(p + 8) ^ (hash >> 32)) * MULTIPLIER;
    }
    uint64_t first = 0;
    uint64_t last = 0;
    if (n >= 8) {
        first = Load64(p);
        last = Load64(p + n - 8);
    } else if (n >= 4) {
        first = Load32(p);
        last = Load32(p + n - 4);
    } else if (n > 0) {
        first =
            (static_cast<uint64_t>(p[0]) << 16) | (static_cast<uint64_t>(p[n / 2]) << 8) | p[n - 1];
    }
    hash = (hash ^ first) * MULTIPLIER;
    hash = (hash ^ last ^ (hash >> 32)) * MULTIPLIER;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    return static_cast<uint32_t>(hash ^ (hash >> 29));
}

inline uint32_t HashText(const char* text) { return HashBytes(text, std::strlen(text)); }

// Unsigned byte order, like strcmp; the first byte is compared inline because
// most words of a token table already differ there.
inline int CompareText(const char* a, const char* b) {
    const unsigned char ca = static_cast<unsigned char>(*a);
    const unsigned char cb = static_cast<unsigned char>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
    return std::strcmp(a + 1, b + 1);
}

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

char* CopyText(const char* text) { return QN_StrDup(TextOrEmpty(text)); }

bool Indexed(const QN_List& list) {
    return list.style == QN_STYLE_SORTED || list.style == QN_STYLE_UNIQUE;
}

// First position in [0, count) whose element is greater than value: an equal
// element goes after the ones it equals.
template <typename T, typename Less>
int UpperBound(const T* array, int count, const T& value, Less less) {
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (less(value, array[mid])) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// Opens a gap at index in an array of count used elements (capacity checked by the caller).
template <typename T>
void OpenGap(T* array, int count, int index) {
    std::memmove(array + index + 1, array + index, sizeof(T) * static_cast<size_t>(count - index));
}

template <typename T>
void CloseGap(T* array, int count, int index) {
    std::memmove(array + index, array + index + 1,
                 sizeof(T) * static_cast<size_t>(count - index - 1));
}

template <typename T>
bool ReallocArray(T*& array, int slots) {
    void* grown = std::realloc(array, sizeof(T) * static_cast<size_t>(std::max(slots, 1)));
    if (!grown) return false;
    array = static_cast<T*>(grown);
    return true;
}

// An array kept in the same allocation as its list, right after the list
// object (the engine does this for a syntax-tree node's first branches) is
// not the list's to free or reallocate: the list leaves it alone and moves
// to an array of its own when it has to grow.
bool KeptArray(const QN_List& list, const void* array) {
    return array && array == static_cast<const void*>(&list + 1);
}

// Gives array room for slots elements, keeping its first keep.
template <typename T>
bool GrowArray(const QN_List& list, T*& array, int slots, int keep) {
    if (!KeptArray(list, array)) return ReallocArray(array, slots);
    T* own = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(std::max(slots, 1))));
    if (!own) return false;
    const int kept = std::max(0, std::min(keep, slots));
    if (kept > 0) std::memcpy(own, array, sizeof(T) * static_cast<size_t>(kept));
    array = own;
    return true;
}

void FreeArray(const QN_List& list, void* array) {
    if (!KeptArray(list, array)) std::free(array);
}

}  // namespace

namespace {

// A new array of slots elements holding the first n of source (strings copied),
// or null when memory runs out.
template <typename T>
T* CopyElements(const T* source, int n, int slots) {
    T* array = nullptr;
    if (!ReallocArray(array, slots)) return nullptr;
    if (n > 0) std::memcpy(array, source, sizeof(T) * static_cast<size_t>(n));
    return array;
}

// With a null source, n empty strings.
char** CopyStrings(const char* const* source, int n, int slots) {
    char** array = nullptr;
    if (!ReallocArray(array, slots)) return nullptr;
    for (int i = 0; i < n; ++i) {
        array[i] = CopyText(source ? source[i] : "");
        if (!array[i]) {
            for (int j = 0; j < i; ++j) std::free(array[j]);
            std::free(array);
            return nullptr;
        }
    }
    return array;
}

}  // namespace

QN_List::QN_List(QN_LIST_TYPE listType, QN_LIST_STYLE listStyle, int initialCount,
                 const intptr_t* ints, const double* dbls, const char* const* strs, int growthStep)
    : type(listType),
      style(listStyle),
      count(0),
      capacity(0),
      growth(growthStep < 1 ? DEFAULT_GROWTH : growthStep),
      intArray(nullptr),
      dblArray(nullptr),
      strArray(nullptr),
      hashIndex(nullptr) {
    const int n = std::max(initialCount, 0);
    // An empty list allocates nothing until its first element: most tree
    // nodes are leaves whose branch lists stay empty for good.
    if (n == 0) return;
    const int slots = FirstSlots(n, growth);
    bool ok = true;
    if (type == QN_LIST_INTEGER) {
        ok = ReallocArray(intArray, slots);
        for (int i = 0; ok && i < n; ++i) intArray[i] = ints ? ints[i] : 0;
    } else if (type == QN_LIST_DOUBLE) {
        ok = ReallocArray(dblArray, slots);
        for (int i = 0; ok && i < n; ++i) dblArray[i] = dbls ? dbls[i] : 0.0;
    } else if (type == QN_LIST_STRING) {
        strArray = CopyStrings(strs, n, slots);
        ok = strArray != nullptr;
    } else {
        return;  // no element type: an empty list
    }
    // A list that cannot hold what it was made with must not pass for a
    // shorter one: the caller would go on with elements missing.
    if (!ok) {
        std::free(intArray);
        std::free(dblArray);
        throw std::bad_alloc();
    }
    capacity = slots;
    count = n;
}

QN_List::~QN_List() {
    CleanList();
    FreeArray(*this, intArray);
    FreeArray(*this, dblArray);
    FreeArray(*this, strArray);
    delete hashIndex;
}

// ---- the hash index ----------------------------------------------------------

namespace {

int ScanFrom(const QN_List& list, const char* text, int from) {
    for (int i = from; i < list.count; ++i) {
        if (std::strcmp(TextOrEmpty(list.strArray[i]), text) == 0) return i;
    }
    return -1;
}

// Lower bound from from: the first element not less than text.
int SearchSorted(const QN_List& list, const char* text, int from) {
    int lo = from;
    int hi = list.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (CompareText(TextOrEmpty(list.strArray[mid]), text) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < list.count && CompareText(TextOrEmpty(list.strArray[lo]), text) == 0 ? lo : -1;
}

// The first element equal to text at or after from, for a slot whose first
// element left: in a sorted list the next equal element is the one at from.
int NextEqual(const QN_List& list, const char* text, int from) {
    if (list.style != QN_STYLE_SORTED) return ScanFrom(list, text, from);
    return from < list.count && CompareText(TextOrEmpty(list.strArray[from]), text) == 0 ? from
                                                                                         : -1;
}

// Without a table (memory ran out) the styles search the way they would by hand.
int SearchWithoutIndex(const QN_List& list, const char* text, int from) {
    return list.style == QN_STYLE_SORTED ? SearchSorted(list, text, from)
                                         : ScanFrom(list, text, from);
}

}  // namespace

void QN_List::HashIndex::Rebuild(const QN_List& list) {
    built = false;
    size_t size = MIN_SLOTS;
    while (size < 2 * static_cast<size_t>(list.count)) size *= 2;
    try {
        slots.assign(size, Slot{nullptr, 0, -1});
    } catch (const std::bad_alloc&) {
        slots.clear();
        return;
    }
    used = 0;
    bool stale = false;
    for (int i = 0; i < list.count; ++i) {
        const char* text = TextOrEmpty(list.strArray[i]);
        const uint32_t hash = HashText(text);
        if (Probe(list, text, hash, stale) == NONE) Place(Slot{list.strArray[i], hash, i});
    }
    Snapshot(list);
}

// The slot of text, or NONE. A slot whose element no longer matches and no
// longer hashes the same was overwritten in place: stale is set.
inline size_t QN_List::HashIndex::Probe(const QN_List& list, const char* text, uint32_t hash,
                                        bool& stale) const {
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask; slots[i].index >= 0; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (slot.hash != hash) continue;
        // Only a text still in the list is read: a replaced one may be freed.
        const bool live = slot.index < list.count && list.strArray[slot.index] == slot.text;
        if (live && CompareText(TextOrEmpty(slot.text), text) == 0) return i;
        if (!live || HashText(TextOrEmpty(slot.text)) != hash) stale = true;  // else a collision
    }
    return NONE;
}

inline int QN_List::HashIndex::Find(const QN_List& list, const char* text, uint32_t hash,
                                    int from) {
    if (!Fresh(list)) Rebuild(list);
    bool stale = false;
    size_t slot = built ? Probe(list, text, hash, stale) : NONE;
    if (stale) {
        Rebuild(list);
        slot = built ? Probe(list, text, hash, stale) : NONE;  // just built: nothing is stale
    }
    if (!built) return SearchWithoutIndex(list, text, from);
    if (slot == NONE) return -1;
    const int first = slots[slot].index;
    return from <= first ? first : SearchWithoutIndex(list, text, from);
}

// Puts a new slot, growing the table first when it would be more than half used.
bool QN_List::HashIndex::Place(const Slot& slot) {
    if (2 * static_cast<size_t>(used + 1) > slots.size()) {
        std::vector<Slot> old;
        old.swap(slots);
        try {
            slots.assign(old.size() * 2, Slot{nullptr, 0, -1});
        } catch (const std::bad_alloc&) {
            slots.clear();
            built = false;
            return false;
        }
        used = 0;
        for (const Slot& moved : old) {
            if (moved.index >= 0) Place(moved);
        }
    }
    const size_t mask = slots.size() - 1;
    size_t i = slot.hash & mask;
    while (slots[i].index >= 0) i = (i + 1) & mask;
    slots[i] = slot;
    ++used;
    return true;
}

// Backward-shift deletion: later slots of the run move into the hole when
// their home slot is not between the hole and them, so no run is broken.
void QN_List::HashIndex::Erase(size_t hole) {
    const size_t mask = slots.size() - 1;
    for (size_t next = (hole + 1) & mask; slots[next].index >= 0; next = (next + 1) & mask) {
        const size_t home = slots[next].hash & mask;
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            slots[hole] = slots[next];
            hole = next;
        }
    }
    slots[hole].index = -1;
    --used;
}

// The element is already at index; the slots of later elements move up one.
void QN_List::HashIndex::Inserted(const QN_List& list, int index, uint32_t hash, bool wasFresh) {
    if (!wasFresh) {
        built = false;
        return;
    }
    if (index < list.count - 1) {
        for (Slot& slot : slots) {
            if (slot.index >= index) ++slot.index;
        }
    }
    bool stale = false;
    const size_t slot = Probe(list, list.strArray[index], hash, stale);
    if (slot == NONE) {
        if (!Place(Slot{list.strArray[index], hash, index})) return;
    } else if (index < slots[slot].index) {
        slots[slot] = Slot{list.strArray[index], hash, index};  // a new first element of its text
    }
    Snapshot(list);
}

// The element has left index; text is its string, not yet freed.
void QN_List::HashIndex::Removed(const QN_List& list, int index, const char* text, bool wasFresh) {
    built = false;
    if (!wasFresh) return;
    const char* removed = TextOrEmpty(text);
    const uint32_t hash = HashText(removed);
    const size_t mask = slots.size() - 1;
    size_t own = NONE;
    bool held = false;  // an earlier equal element keeps the slot
    for (size_t i = hash & mask; slots[i].index >= 0; i = (i + 1) & mask) {
        if (slots[i].hash != hash) continue;
        if (slots[i].index == index) own = i;
        if (slots[i].index < index &&
            std::strcmp(TextOrEmpty(list.strArray[slots[i].index]), removed) == 0) {
            held = true;
        }
    }
    if (own == NONE && !held) return;  // overwritten in place: rebuild on the next Find
    if (index < list.count) {
        for (Slot& slot : slots) {
            if (slot.index > index) --slot.index;
        }
    }
    if (own != NONE) {
        const int next = NextEqual(list, removed, index);
        if (next >= 0) {
            slots[own].index = next;
            slots[own].text = list.strArray[next];
        } else {
            Erase(own);
        }
    }
    Snapshot(list);
}

// ---- adding and inserting ---------------------------------------------------

namespace {

// Makes room for one more element; false when the list cannot grow.
bool MakeRoom(QN_List& list) {
    if (list.count < list.capacity) return true;
    if (list.capacity == INT_MAX) return false;
    const long long wanted = static_cast<long long>(list.capacity) +
                             std::max(list.capacity, std::min(list.growth, FIRST_SLOTS));
    const int slots = static_cast<int>(std::min<long long>(wanted, INT_MAX));
    bool ok = false;
    if (list.type == QN_LIST_INTEGER) ok = GrowArray(list, list.intArray, slots, list.count);
    if (list.type == QN_LIST_DOUBLE) ok = GrowArray(list, list.dblArray, slots, list.count);
    if (list.type == QN_LIST_STRING) ok = GrowArray(list, list.strArray, slots, list.count);
    if (ok) list.capacity = slots;
    return ok;
}

template <typename T>
int PutAt(QN_List& list, T* QN_List::*array, int index, T value) {
    if (!MakeRoom(list)) return -1;
    T* elements = list.*array;
    OpenGap(elements, list.count, index);
    elements[index] = value;
    ++list.count;
    return index;
}

bool ValidGap(const QN_List& list, int index) { return index >= 0 && index <= list.count; }

}  // namespace

int QN_List::Add(intptr_t value) {
    if (type != QN_LIST_INTEGER) return -1;
    const int index = style == QN_STYLE_SORTED
                          ? UpperBound(intArray, count, value, std::less<intptr_t>())
                          : count;
    return PutAt(*this, &QN_List::intArray, index, value);
}

int QN_List::Add(double value) {
    if (type != QN_LIST_DOUBLE) return -1;
    const int index =
        style == QN_STYLE_SORTED ? UpperBound(dblArray, count, value, std::less<double>()) : count;
    return PutAt(*this, &QN_List::dblArray, index, value);
}

int QN_List::Add(const char* value) {
    if (type != QN_LIST_STRING) return -1;
    if (style == QN_STYLE_SORTED) {
        const char* text = TextOrEmpty(value);
        const auto less = [](const char* a, const char* b) {
            return CompareText(TextOrEmpty(a), TextOrEmpty(b)) < 0;
        };
        const int index = UpperBound<const char*>(strArray, count, text, less);
        return Insert(text, index);
    }
    return Insert(value, count);
}

int QN_List::Insert(intptr_t value, int index) {
    if (type != QN_LIST_INTEGER || !ValidGap(*this, index)) return -1;
    return PutAt(*this, &QN_List::intArray, index, value);
}

int QN_List::Insert(double value, int index) {
    if (type != QN_LIST_DOUBLE || !ValidGap(*this, index)) return -1;
    return PutAt(*this, &QN_List::dblArray, index, value);
}

int QN_List::Insert(const char* value, int index) {
    if (type != QN_LIST_STRING || !ValidGap(*this, index)) return -1;
    const char* text = TextOrEmpty(value);
    const bool indexed = Indexed(*this) && Index();
    const uint32_t hash = indexed ? HashText(text) : 0;
    if (indexed && style == QN_STYLE_UNIQUE && hashIndex->Find(*this, text, hash, 0) >= 0) {
        return -1;
    }
    const bool wasFresh = indexed && hashIndex->Fresh(*this);
    char* copy = QN_StrDup(text);
    if (!copy || PutAt(*this, &QN_List::strArray, index, copy) < 0) {
        std::free(copy);
        return -1;
    }
    if (hashIndex) hashIndex->Inserted(*this, index, hash, wasFresh);
    return index;
}

// ---- finding ----------------------------------------------------------------

// The table of a string list, made when first wanted; null when memory is
// short, and the styles then search the way they would by hand.
QN_List::HashIndex* QN_List::Index() const {
    if (!hashIndex && type == QN_LIST_STRING) hashIndex = new (std::nothrow) HashIndex;
    return hashIndex;
}

int QN_List::Find(const char* text, int from) const {
    if (type != QN_LIST_STRING) return -1;
    const char* wanted = TextOrEmpty(text);
    if (from < 0) from = 0;
    if (from >= count) return -1;
    if (Indexed(*this) && Index()) return hashIndex->Find(*this, wanted, HashText(wanted), from);
    return ScanFrom(*this, wanted, from);
}

// ---- removing ---------------------------------------------------------------

char* QN_List::RemoveStr(int index) {
    if (type != QN_LIST_STRING || index < 0 || index >= count) return nullptr;
    const bool wasFresh = hashIndex && Indexed(*this) && hashIndex->Fresh(*this);
    char* text = strArray[index];
    CloseGap(strArray, count, index);
    --count;
    if (hashIndex) hashIndex->Removed(*this, index, text, wasFresh);
    return text;
}

intptr_t QN_List::RemoveInt(int index) {
    if (type != QN_LIST_INTEGER || index < 0 || index >= count) return 0;
    const intptr_t value = intArray[index];
    CloseGap(intArray, count, index);
    --count;
    return value;
}

double QN_List::RemoveDbl(int index) {
    if (type != QN_LIST_DOUBLE || index < 0 || index >= count) return 0.0;
    const double value = dblArray[index];
    CloseGap(dblArray, count, index);
    --count;
    return value;
}

// ---- whole-list operations --------------------------------------------------

void QN_List::Resize(int n) {
    const int slots = std::max(n, 1);
    const int keep = std::clamp(n, 0, std::max(count, 0));
    if (type == QN_LIST_STRING) {
        for (int i = keep; i < count; ++i) std::free(strArray[i]);
    }
    count = keep;
    bool ok = false;
    if (type == QN_LIST_INTEGER) ok = GrowArray(*this, intArray, slots, count);
    if (type == QN_LIST_DOUBLE) ok = GrowArray(*this, dblArray, slots, count);
    if (type == QN_LIST_STRING) ok = GrowArray(*this, strArray, slots, count);
    if (ok) capacity = slots;
    if (hashIndex) hashIndex->built = false;
}

void QN_List::CleanList() {
    if (type == QN_LIST_STRING && strArray) {
        for (int i = 0; i < count; ++i) std::free(strArray[i]);
    }
    count = 0;
    if (hashIndex) hashIndex->built = false;
}

void QN_List::Copy(const QN_List* source) {
    if (!source || source == this) return;
    // Everything new is made first, so that running out of memory leaves
    // this list as it was.
    const QN_LIST_TYPE newType = source->type;
    int n = std::max(source->count, 0);
    const int slots = FirstSlots(n, growth);
    intptr_t* ints = nullptr;
    double* dbls = nullptr;
    char** strs = nullptr;
    bool ok = true;
    if (newType == QN_LIST_INTEGER) {
        if (!source->intArray) n = 0;
        ok = (ints = CopyElements(source->intArray, n, slots)) != nullptr;
    } else if (newType == QN_LIST_DOUBLE) {
        if (!source->dblArray) n = 0;
        ok = (dbls = CopyElements(source->dblArray, n, slots)) != nullptr;
    } else if (newType == QN_LIST_STRING) {
        if (!source->strArray) n = 0;
        ok = (strs = CopyStrings(source->strArray, n, slots)) != nullptr;
    } else {
        n = 0;
    }
    if (!ok) throw std::bad_alloc();
    CleanList();
    FreeArray(*this, intArray);
    FreeArray(*this, dblArray);
    FreeArray(*this, strArray);
    type = newType;
    style = source->style;
    intArray = ints;
    dblArray = dbls;
    strArray = strs;
    count = n;
    capacity = (ints || dbls || strs) ? slots : 0;
    if (type != QN_LIST_STRING) {
        delete hashIndex;
        hashIndex = nullptr;
    }
    if (hashIndex) hashIndex->built = false;
}

QN_List* QN_List::Clone() const {
    return new QN_List(type, style, count, intArray, dblArray, strArray, growth);
}
