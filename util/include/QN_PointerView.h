// QN_PointerView: a typed look at an integer QN_List that holds object
// pointers (the registry's blocks, a program's trees, held variables), so
// that the conversion from the stored integer is written in one place. The
// view owns nothing and sees the list as it is at each call.
#ifndef QN_POINTER_VIEW_H
#define QN_POINTER_VIEW_H

#include <cstdint>
#include <type_traits>

#include "QN_List.h"

template <class T>
class QN_PointerView {
public:
    explicit QN_PointerView(const QN_List* viewed) : list(viewed) {}

    // Elements; 0 for no list.
    int Count() const { return list ? list->count : 0; }
    // The pointer at index, or null for an index outside the list.
    T* At(int index) const { return index >= 0 && index < Count() ? (*this)[index] : nullptr; }
    // Unchecked: index must lie in 0..Count()-1.
    T* operator[](int index) const { return reinterpret_cast<T*>(list->intArray[index]); }

    class Iterator {
    public:
        explicit Iterator(const intptr_t* element) : at(element) {}
        T* operator*() const { return reinterpret_cast<T*>(*at); }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }

    private:
        const intptr_t* at;
    };
    Iterator begin() const { return Iterator(Count() ? list->intArray : nullptr); }
    Iterator end() const { return Iterator(Count() ? list->intArray + list->count : nullptr); }

    // The integer a pointer is stored as.
    static intptr_t Store(const T* pointer) { return reinterpret_cast<intptr_t>(pointer); }

private:
    const QN_List* list;
};

// The library handles of the engine's tables (the registry's block
// libraries, the function libraries), whatever the platform's handle is.
using QN_LibraryView = QN_PointerView<std::remove_pointer_t<HINSTANCE>>;

#endif
