// QN_List: typed growable lists, the storage of every engine table.
// Style 1 keeps ascending order (strings in unsigned byte order, numbers by value);
// style 2 refuses a string it holds and finds strings through a hash index.
// Integer and double lists of style 2 append like style 0: uniqueness is a rule
// about strings only, since Find looks up strings only.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "QN_List.h"
#include "QN_util.h"

// The unique style's look-up table: content hash -> element index. It keeps no
// copies of the texts, so every hit is verified against strArray; hosts may
// overwrite elements in place, and a hit that no longer matches makes Find fall
// back to a scan and rebuild the table. The array pointer and count it was built
// for are kept too, so a host that changes count or strArray directly is noticed.
struct QN_List::HashIndex {
    std::unordered_multimap<size_t, int> slots;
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
    int Find(const QN_List& list, const char* text, size_t hash, int from);
    void Inserted(const QN_List& list, int index, size_t hash, bool wasFresh);
    void Removed(const QN_List& list, int index, const char* text, bool wasFresh);
};

namespace {

constexpr int DEFAULT_GROWTH = 100;

size_t HashText(const char* text) { return std::hash<std::string_view>{}(std::string_view(text)); }

// Unsigned byte order, like strcmp; the first byte is compared inline because
// most words of a token table already differ there.
inline int CompareText(const char* a, const char* b) {
    const unsigned char ca = static_cast<unsigned char>(*a);
    const unsigned char cb = static_cast<unsigned char>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
    return std::strcmp(a + 1, b + 1);
}

char* CopyText(const char* text) { return QN_StrDup(text ? text : ""); }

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
    const int slots = std::max(n, growth);
    bool ok = false;
    if (type == QN_LIST_INTEGER) {
        ok = ReallocArray(intArray, slots);
        for (int i = 0; ok && i < n; ++i) intArray[i] = ints ? ints[i] : 0;
    } else if (type == QN_LIST_DOUBLE) {
        ok = ReallocArray(dblArray, slots);
        for (int i = 0; ok && i < n; ++i) dblArray[i] = dbls ? dbls[i] : 0.0;
    } else if (type == QN_LIST_STRING) {
        hashIndex = new HashIndex;
        ok = ReallocArray(strArray, slots);
        for (int i = 0; ok && i < n; ++i) strArray[i] = CopyText(strs ? strs[i] : "");
    }
    if (ok) {
        capacity = slots;
        count = n;
    }
}

QN_List::~QN_List() {
    CleanList();
    std::free(intArray);
    std::free(dblArray);
    std::free(strArray);
    delete hashIndex;
}

// ---- the unique style's hash index ------------------------------------------

namespace {

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

int ScanFrom(const QN_List& list, const char* text, int from) {
    for (int i = from; i < list.count; ++i) {
        if (std::strcmp(TextOrEmpty(list.strArray[i]), text) == 0) return i;
    }
    return -1;
}

}  // namespace

void QN_List::HashIndex::Rebuild(const QN_List& list) {
    slots.clear();
    slots.reserve(static_cast<size_t>(list.count));
    for (int i = 0; i < list.count; ++i) slots.emplace(HashText(TextOrEmpty(list.strArray[i])), i);
    Snapshot(list);
}

int QN_List::HashIndex::Find(const QN_List& list, const char* text, size_t hash, int from) {
    if (!Fresh(list)) Rebuild(list);
    int best = -1;
    bool stale = false;
    const auto range = slots.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        const int i = it->second;
        if (i < 0 || i >= list.count || std::strcmp(TextOrEmpty(list.strArray[i]), text) != 0) {
            stale = true;  // overwritten in place by the host (or a true hash collision)
            continue;
        }
        if (i >= from && (best < 0 || i < best)) best = i;
    }
    if (!stale) return best;
    Rebuild(list);
    return ScanFrom(list, text, from);
}

void QN_List::HashIndex::Inserted(const QN_List& list, int index, size_t hash, bool wasFresh) {
    if (!wasFresh) {
        built = false;
        return;
    }
    if (index < list.count - 1) {
        for (auto& slot : slots) {
            if (slot.second >= index) ++slot.second;
        }
    }
    slots.emplace(hash, index);
    Snapshot(list);
}

void QN_List::HashIndex::Removed(const QN_List& list, int index, const char* text, bool wasFresh) {
    built = false;
    if (!wasFresh) return;
    const auto range = slots.equal_range(HashText(TextOrEmpty(text)));
    auto hit = range.first;
    while (hit != range.second && hit->second != index) ++hit;
    if (hit == range.second) return;  // the element was overwritten: rebuild on the next Find
    slots.erase(hit);
    if (index < list.count) {
        for (auto& slot : slots) {
            if (slot.second > index) --slot.second;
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
    const long long wanted = static_cast<long long>(list.capacity) + list.growth;
    const int slots = static_cast<int>(std::min<long long>(wanted, INT_MAX));
    bool ok = false;
    if (list.type == QN_LIST_INTEGER) ok = ReallocArray(list.intArray, slots);
    if (list.type == QN_LIST_DOUBLE) ok = ReallocArray(list.dblArray, slots);
    if (list.type == QN_LIST_STRING) ok = ReallocArray(list.strArray, slots);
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
        const auto less = [](const char* a, const char* b) { return CompareText(a, b) < 0; };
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
    const bool unique = style == QN_STYLE_UNIQUE && hashIndex;
    const size_t hash = unique ? HashText(text) : 0;
    if (unique && hashIndex->Find(*this, text, hash, 0) >= 0) return -1;
    const bool wasFresh = unique && hashIndex->Fresh(*this);
    char* copy = QN_StrDup(text);
    if (!copy || PutAt(*this, &QN_List::strArray, index, copy) < 0) {
        std::free(copy);
        return -1;
    }
    if (hashIndex) hashIndex->Inserted(*this, index, hash, wasFresh);
    return index;
}

// ---- finding ----------------------------------------------------------------

int QN_List::Find(const char* text, int from) const {
    if (type != QN_LIST_STRING) return -1;
    const char* wanted = TextOrEmpty(text);
    if (from < 0) from = 0;
    if (from >= count) return -1;
    if (style == QN_STYLE_SORTED) {
        // Lower bound: the first element not less than wanted.
        int lo = from;
        int hi = count;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (CompareText(strArray[mid], wanted) < 0) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo < count && CompareText(strArray[lo], wanted) == 0 ? lo : -1;
    }
    if (style == QN_STYLE_UNIQUE && hashIndex) {
        return hashIndex->Find(*this, wanted, HashText(wanted), from);
    }
    return ScanFrom(*this, wanted, from);
}

// ---- removing ---------------------------------------------------------------

char* QN_List::RemoveStr(int index) {
    if (type != QN_LIST_STRING || index < 0 || index >= count) return nullptr;
    const bool wasFresh = style == QN_STYLE_UNIQUE && hashIndex && hashIndex->Fresh(*this);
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
    if (type == QN_LIST_INTEGER) ok = ReallocArray(intArray, slots);
    if (type == QN_LIST_DOUBLE) ok = ReallocArray(dblArray, slots);
    if (type == QN_LIST_STRING) ok = ReallocArray(strArray, slots);
    if (ok) capacity = slots;
    if (hashIndex) hashIndex->built = false;
}

void QN_List::CleanList() {
    if (type == QN_LIST_STRING && strArray) {
        for (int i = 0; i < count; ++i) std::free(strArray[i]);
    }
    count = 0;
    if (hashIndex) {
        hashIndex->slots.clear();
        hashIndex->built = false;
    }
}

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

char** CopyStrings(char* const* source, int n, int slots) {
    char** array = nullptr;
    if (!ReallocArray(array, slots)) return nullptr;
    for (int i = 0; i < n; ++i) {
        array[i] = CopyText(source[i]);
        if (!array[i]) {
            for (int j = 0; j < i; ++j) std::free(array[j]);
            std::free(array);
            return nullptr;
        }
    }
    return array;
}

}  // namespace

void QN_List::Copy(const QN_List* source) {
    if (!source || source == this) return;
    // Build the new elements first, so that running out of memory leaves this list as it was.
    const QN_LIST_TYPE newType = source->type;
    int n = std::max(source->count, 0);
    const int slots = std::max(n, growth);
    intptr_t* ints = nullptr;
    double* dbls = nullptr;
    char** strs = nullptr;
    if (newType == QN_LIST_INTEGER) {
        if (!source->intArray) n = 0;
        if (!(ints = CopyElements(source->intArray, n, slots))) return;
    } else if (newType == QN_LIST_DOUBLE) {
        if (!source->dblArray) n = 0;
        if (!(dbls = CopyElements(source->dblArray, n, slots))) return;
    } else if (newType == QN_LIST_STRING) {
        if (!source->strArray) n = 0;
        if (!(strs = CopyStrings(source->strArray, n, slots))) return;
    } else {
        n = 0;
    }
    CleanList();
    std::free(intArray);
    std::free(dblArray);
    std::free(strArray);
    type = newType;
    style = source->style;
    intArray = ints;
    dblArray = dbls;
    strArray = strs;
    count = n;
    capacity = (ints || dbls || strs) ? slots : 0;
    if (type == QN_LIST_STRING && !hashIndex) hashIndex = new HashIndex;
    if (type != QN_LIST_STRING) {
        delete hashIndex;
        hashIndex = nullptr;
    }
    if (hashIndex) hashIndex->built = false;
}

QN_List* QN_List::Clone() const {
    return new QN_List(type, style, count, intArray, dblArray, strArray, growth);
}
