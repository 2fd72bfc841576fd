// qn.hpp: the C++ façade over the engine and the standard blocks. One
// qn::Engine loads a program (a file, or a text with a name), runs an entry
// point, calls script functions, reads and sets globals, offers host
// functions to scripts, and hands back every report as a qn::Diagnostic.
// No call throws, also when memory runs out; failures come back as a
// qn::Status. The exported classes (qnscript.h) stay the layer underneath:
// Engine::Native() reaches them.
#ifndef QN_QN_HPP
#define QN_QN_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "QN_Export.h"

class QN_Script;

namespace qn {

using Numbers = std::vector<double>;       // num[]
using Strings = std::vector<std::string>;  // str[]

// ORDER VALUE_TYPE: the script types, in the order of Value's alternatives.
enum class Type { None, Number, String, NumberList, StringList };

// "void", "num", "str", "num[]" or "str[]": the type as a script writes it.
QN_STD_API const char* TypeName(Type type);

// One script value: a number, a string, a numeric list, a string list, or
// none (a void function's result).
class Value {
public:
    Value() = default;
    // Every arithmetic type is a script number (a double).
    template <typename N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
    Value(N number) : data(static_cast<double>(number)) {}
    Value(std::string text) : data(std::move(text)) {}
    Value(std::string_view text) : data(std::string(text)) {}
    Value(const char* text) : data(std::string(text ? text : "")) {}
    Value(Numbers numbers) : data(std::move(numbers)) {}
    Value(Strings strings) : data(std::move(strings)) {}

    Type GetType() const { return static_cast<Type>(data.index()); }
    // The value as T (double, std::string, Numbers or Strings), or
    // null when it holds another type.
    template <typename T>
    const T* As() const {
        return std::get_if<T>(&data);
    }
    bool operator==(const Value& other) const { return data == other.data; }
    bool operator!=(const Value& other) const { return data != other.data; }

private:
    std::variant<std::monostate, double, std::string, Numbers, Strings> data;
};

// One report of the engine, as a value. file and line name the original
// source (through includes; the name given to LoadText for a text); line is
// -1 and file "" where none applies. text is the classic report text.
struct Diagnostic {
    int code = 0;         // the error code, 0 to 30 (see the message table)
    std::string file;     // the source file, or ""
    int line = -1;        // the line in that file, or -1
    std::string message;  // the code's message: "Undefined variable"
    std::string detail;   // the report's extra text, or ""
    std::string text;     // "file: F\r\nline: L, message\r\n[detail\r\n======\r\n]"

    // "file:line: message: detail", the parts that apply.
    QN_STD_API std::string ToString() const;
};

enum class Code {
    Ok,
    LoadError,     // the program did not load; the diagnostics say why
    RuntimeError,  // a run or a call stopped with a report (budgets and interrupts too)
    Stopped,       // an earlier error stopped the engine: Load or Reset it
    NotLoaded,     // no program is loaded
    UnknownName,   // no global, script function or entry point of that name
    WrongType,     // a value of another type than the one declared
    WrongArity,    // a call with another number of arguments than declared
    Refused        // not possible now or here (a name taken, no standard blocks, ...)
};

// The outcome of an operation. Ok() unless code says otherwise; message says
// what went wrong, and diagnostics holds the reports the operation made.
struct Status {
    Code code = Code::Ok;
    std::string message;
    std::vector<Diagnostic> diagnostics;

    Status() = default;
    Status(Code failure, std::string text, std::vector<Diagnostic> reports = {})
        : code(failure), message(std::move(text)), diagnostics(std::move(reports)) {}
    bool Ok() const { return code == Code::Ok; }
    explicit operator bool() const { return Ok(); }
};

// A failure a host function returns: the run stops with runtime error 4 and
// the message as its detail.
inline Status Fail(std::string message) { return Status(Code::RuntimeError, std::move(message)); }

// A value or the status that explains its absence (value is then T{}).
template <typename T>
struct Result {
    Status status;
    T value{};

    Result(T result) : value(std::move(result)) {}
    Result(Status failure) : status(std::move(failure)) {}
    bool Ok() const { return status.Ok(); }
    explicit operator bool() const { return Ok(); }
    const T& operator*() const { return value; }
    const T* operator->() const { return &value; }
};

// A host function's parameter and result types; Type::None as the result
// for a function that gives nothing.
struct Signature {
    Type result = Type::None;
    std::vector<Type> params;
};

// A host function as the engine calls it: arguments of the declared types,
// a result of the declared type, or a failure (Fail) that stops the run.
using NativeFunction = std::function<Result<Value>(const std::vector<Value>& args)>;

// Budgets of every run and call; 0 means none. A run over budget stops with
// runtime error 5 (statements, time) or 4 (memory) and can be told from
// other failures by its diagnostic.
struct Limits {
    long long statements = 0;   // statements run, loop iterations and calls included
    double seconds = 0;         // wall-clock time of one run or call
    long long memoryBytes = 0;  // bytes that strings and lists hold at once
    int callDepth = 0;          // nested script calls; 0 keeps the standard bound
};

// What a program may reach outside the engine.
struct Sandbox {
    // "#plugin" libraries allowed by name, exactly as the program writes it.
    std::vector<std::string> libraries{"libqnmath.so"};
    // Directories whose libraries (named by a path) are allowed.
    std::vector<std::string> directories;
    bool allowAllLibraries = false;  // the qn command's setting
    bool allowInput = false;         // readline() reads standard input
};

struct Options {
    bool standardBlocks = true;  // the standard language; off: only the host's blocks
    // Where loading writes its working files; "" keeps the engine's place
    // (<executable dir>/../quillgate/data), which the engine creates when missing.
    std::string workingDirectory;
    // print() output; null writes to standard output.
    std::function<void(std::string_view text)> output;
    // Each report as it is made; null keeps them in the statuses alone.
    std::function<void(const Diagnostic& diagnostic)> diagnostics;
    Limits limits;
    Sandbox sandbox;
};

namespace detail {

template <typename T>
struct TypeOf;
template <>
struct TypeOf<double> {
    static constexpr Type type = Type::Number;
};
template <>
struct TypeOf<std::string> {
    static constexpr Type type = Type::String;
};
template <>
struct TypeOf<std::string_view> {
    static constexpr Type type = Type::String;
};
template <>
struct TypeOf<Numbers> {
    static constexpr Type type = Type::NumberList;
};
template <>
struct TypeOf<Strings> {
    static constexpr Type type = Type::StringList;
};
template <>
struct TypeOf<void> {
    static constexpr Type type = Type::None;
};
template <>
struct TypeOf<Status> {
    static constexpr Type type = Type::None;
};
template <typename T>
struct TypeOf<Result<T>> : TypeOf<T> {};

template <typename T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

// The parameters and result of a function, a function pointer or a lambda.
template <typename F>
struct CallTraits : CallTraits<decltype(&F::operator())> {};
template <typename R, typename... A>
struct CallTraits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<Bare<A>...>;
};
template <typename R, typename... A>
struct CallTraits<R(A...)> : CallTraits<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct CallTraits<R (C::*)(A...)> : CallTraits<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct CallTraits<R (C::*)(A...) const> : CallTraits<R (*)(A...)> {};

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {};

template <typename Tuple, size_t... I>
std::vector<Type> ParameterTypes(std::index_sequence<I...>) {
    return {TypeOf<std::tuple_element_t<I, Tuple>>::type...};
}

// An argument as the parameter type wants it; the engine has checked the
// arguments against the signature, so the value holds that type.
template <typename T>
decltype(auto) Unpack(const Value& value) {
    if constexpr (std::is_same_v<T, std::string_view>) {
        return std::string_view(*value.As<std::string>());
    } else {
        return static_cast<const T&>(*value.As<T>());
    }
}

template <typename F, typename Args, size_t... I>
Result<Value> Invoke(F& f, const std::vector<Value>& args, std::index_sequence<I...>) {
    using R = Bare<typename CallTraits<F>::Result>;
    if constexpr (std::is_void_v<R>) {
        f(Unpack<std::tuple_element_t<I, Args>>(args[I])...);
        return Value();
    } else if constexpr (std::is_same_v<R, Status>) {
        Status status = f(Unpack<std::tuple_element_t<I, Args>>(args[I])...);
        if (!status) return status;
        return Value();
    } else if constexpr (IsResult<R>::value) {
        R result = f(Unpack<std::tuple_element_t<I, Args>>(args[I])...);
        if (!result) return result.status;
        return Value(std::move(result.value));
    } else {
        return Value(f(Unpack<std::tuple_element_t<I, Args>>(args[I])...));
    }
}

}  // namespace detail

// One engine: one program at a time, used by one thread at a time (only
// Interrupt may come from another thread). Movable, not copyable; a
// moved-from engine may only be assigned to or destroyed.
class QN_STD_API Engine {
public:
    explicit Engine(Options options = Options());
    ~Engine();
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Loads a program file, or a program text under a name that reports use
    // (a text's includes resolve against the current directory). Either
    // replaces the program loaded before on a fresh engine, with the host's
    // functions and declared globals in place again.
    Status Load(std::string_view file);
    Status LoadText(std::string_view name, std::string_view text);

    // Runs the script function entry (no arguments) of the loaded program.
    Status Run(std::string_view entry = "main");

    // Forgets the program and any error: a fresh engine with the same
    // options, host functions and declared globals (at their declared values).
    void Reset();

    // A host function that scripts call like a built-in, declared before the
    // program loads; its calls are checked at load (arity error 3, types 24).
    Status Function(std::string_view name, Signature signature, NativeFunction function);
    // The same with the signature taken from f's parameters and result:
    // double, std::string (or std::string_view), Numbers, Strings;
    // the result may also be void, a Status (void that may fail) or a
    // Result of one of the four (a value that may fail).
    template <typename F>
    Status Function(std::string_view name, F f);

    // A global the host offers to scripts, declared before the program
    // loads: scripts use it under its type, checked at load.
    Status Declare(std::string_view name, Value value);

    // A variable of the loaded program (or one the host declared).
    Result<Value> GetValue(std::string_view name) const;
    template <typename T>
    Result<T> Get(std::string_view name) const;
    // Sets an existing variable to a value of its own type; an unknown name
    // or another type is refused and changes nothing.
    Status Set(std::string_view name, Value value);

    // Calls a script function of the loaded program; arguments must match
    // its parameters in number and type.
    Result<Value> Call(std::string_view name, const std::vector<Value>& args = {});
    template <typename R = Value, typename... A>
    Result<R> Call(std::string_view name, A&&... args);

    // Budgets of every later run and call.
    Status SetLimits(const Limits& limits);

    // Stops the current run or call with runtime error 5 "interrupted". Safe
    // from any thread while the engine exists, but not during Reset or Load,
    // which replace what it sets.
    void Interrupt();

    // Every report since the last Load or Reset, in order.
    const std::vector<Diagnostic>& Diagnostics() const;

    // The engine underneath, for what the façade does not cover.
    QN_Script& Native();

    class Impl;

private:
    // Both Call forms end here: count arguments at args.
    Result<Value> CallArray(std::string_view name, const Value* args, size_t count);

    std::unique_ptr<Impl> impl;
};

namespace detail {
// The failure of a call that ran out of memory in the header's own work
// (copying a value); its text fits in the string, so making it allocates
// nothing.
inline Status OutOfMemory(Code code) noexcept { return Status(code, "out of memory"); }
}  // namespace detail

template <typename T>
Result<T> Engine::Get(std::string_view name) const {
    try {
        Result<Value> found = GetValue(name);
        if (!found) return found.status;
        if (const T* value = found.value.As<T>()) return *value;
        return Status(Code::WrongType, std::string("'") + std::string(name) + "' is " +
                                           TypeName(found.value.GetType()) + ", not " +
                                           TypeName(detail::TypeOf<T>::type));
    } catch (const std::bad_alloc&) {
        return detail::OutOfMemory(Code::RuntimeError);
    }
}

template <typename R, typename... A>
Result<R> Engine::Call(std::string_view name, A&&... args) {
    try {
        // On the stack: a call from C++ allocates nothing of its own for them.
        const Value values[sizeof...(A) + 1] = {Value(std::forward<A>(args))...};
        Result<Value> called = CallArray(name, values, sizeof...(A));
        if constexpr (std::is_same_v<R, Value>) {
            return called;
        } else {
            if (!called) return called.status;
            if (const R* value = called.value.template As<R>()) return *value;
            return Status(Code::WrongType, std::string("'") + std::string(name) + "' returns " +
                                               TypeName(called.value.GetType()) + ", not " +
                                               TypeName(detail::TypeOf<R>::type));
        }
    } catch (const std::bad_alloc&) {
        return detail::OutOfMemory(Code::RuntimeError);
    }
}

template <typename F>
Status Engine::Function(std::string_view name, F f) {
    using Traits = detail::CallTraits<F>;
    using Args = typename Traits::Args;
    constexpr size_t count = std::tuple_size_v<Args>;
    try {
        Signature signature;
        signature.result = detail::TypeOf<detail::Bare<typename Traits::Result>>::type;
        signature.params = detail::ParameterTypes<Args>(std::make_index_sequence<count>());
        NativeFunction call = [f = std::move(f)](const std::vector<Value>& args) mutable {
            return detail::Invoke<F, Args>(f, args, std::make_index_sequence<count>());
        };
        return Function(name, std::move(signature), std::move(call));
    } catch (const std::bad_alloc&) {
        return detail::OutOfMemory(Code::Refused);
    }
}

}  // namespace qn

#endif
