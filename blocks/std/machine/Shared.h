// The payloads of the machine's strings and lists: reference-counted and
// copied on write. A copy, an argument and a return hand over a pointer;
// an append or an element store copies the payload first only when another
// value still shares it. So a read is always a value of its own, and no
// operation can take storage away from a constant, a global or a variable.
#ifndef QN_STD_SHARED_H
#define QN_STD_SHARED_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qnstd {

// The value every empty handle reads as, by payload type.
template <typename T>
struct EmptyOf {
    static const T value;
};
template <typename T>
const T EmptyOf<T>::value{};

// One engine's values are used on one thread at a time, so the count is a
// plain integer.
template <typename T>
class Shared {
public:
    Shared() = default;
    explicit Shared(T value) : box(new Box{std::move(value), 1}) {}
    Shared(const Shared& other) noexcept : box(other.box) {
        if (box) ++box->refs;
    }
    Shared(Shared&& other) noexcept : box(other.box) { other.box = nullptr; }
    Shared& operator=(const Shared& other) noexcept {
        if (other.box) ++other.box->refs;
        Drop();
        box = other.box;
        return *this;
    }
    Shared& operator=(Shared&& other) noexcept {
        if (this != &other) {
            Drop();
            box = other.box;
            other.box = nullptr;
        }
        return *this;
    }
    ~Shared() { Drop(); }

    const T& Get() const { return box ? box->value : EmptyOf<T>::value; }

    // The payload to change in place; a copy of its own first when shared.
    // The usual case, a payload nobody shares, is a test small enough to
    // be inlined into the machine's loop.
    T& Edit() {
        if (box && box->refs == 1) return box->value;
        return Own();
    }

    // A payload to overwrite as a whole: the same one when nobody shares it
    // (its buffer is reused), else a new empty one rather than a copy. The
    // caller must not read the old value through this handle afterwards.
    T& Fresh() {
        if (box && box->refs == 1) return box->value;
        Drop();
        box = new Box{T(), 1};
        return box->value;
    }

    void Set(T&& value) {
        if (box && box->refs == 1) {
            box->value = std::move(value);
        } else {
            Drop();
            box = new Box{std::move(value), 1};
        }
    }

    void Clear() {
        if (box && box->refs == 1) {
            box->value.clear();
        } else {
            Drop();
        }
    }

    bool Unique() const { return !box || box->refs == 1; }

private:
    struct Box {
        T value;
        size_t refs;
    };
    T& Own() {
        if (!box) {
            box = new Box{T(), 1};
        } else {
            Box* own = new Box{box->value, 1};
            --box->refs;
            box = own;
        }
        return box->value;
    }
    void Drop() noexcept {
        if (box && --box->refs == 0) delete box;
        box = nullptr;
    }
    Box* box = nullptr;
};

using Text = Shared<std::string>;
using NumList = Shared<std::vector<double>>;
using StrList = Shared<std::vector<std::string>>;

}  // namespace qnstd

#endif
