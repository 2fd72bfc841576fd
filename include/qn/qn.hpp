// qn.hpp: the C++ façade over the engine and the standard blocks. One
// qn::Engine loads a program (a file, or a text with a name), runs an entry
// point, calls script functions, reads and sets globals, offers host
// functions to scripts, and hands back every report as a qn::Diagnostic.
// No call throws, also when memory runs out; failures come back as a
// qn::Status. The exported classes (qnscript.h) stay the layer underneath:
// Engine::Native() reaches them.
#ifndef QN_QN_HPP
#define QN_QN_HPP

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <limits>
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

// The engine's report codes by name: Diagnostic::error, the same number as
// Diagnostic::code. ORDER ERROR_CODE: the engine's message table.
enum class ErrorCode {
    SyntaxError,                 // 0 "Syntax error"
    ParenthesisExpected,         // 1 "Symbol ')' expected"
    NotAVariable,                // 2
    WrongArgumentCount,          // 3 "Wrong number of arguments"
    OutOfRange,                  // 4 runtime failures: an index, a host function, memory
    UserBreak,                   // 5 budgets, the time limit, interrupts
    CannotWriteFile,             // 6 "Unable to open file for writing"
    LibraryNotLoaded,            // 7 "Error loading DLL" (also a library the sandbox refuses)
    LibraryFunctionMissing,      // 8 "Error locating DLL function"
    ParameterExpected,           // 9 "Expected ',' followed by a parameter"
    ClosingTokenExpected,        // 10
    SemicolonExpected,           // 11
    OpeningParenthesisExpected,  // 12 "Symbol '(' expected"
    BraceExpected,               // 13 "Symbol '{' expected"
    UnexpectedBrace,             // 14 "Unexpected '}' symbol"
    LogicalNeedsNumbers,         // 15 "&&" and "||"
    ComparisonNeedsNumbers,      // 16 ">", "<", "!", "="
    AdditionTypes,               // 17 "+" or "-" with incompatible types
    MultiplicationTypes,         // 18 "*", "/" or "%" with incompatible types
    PowerNeedsNumbers,           // 19 "^"
    PrefixNeedsNumbers,          // 20 prefix "+", "-" or "!"
    ListExpected,                // 21 "Expecting parameter of array type"
    NumberExpected,              // 22 "Expecting parameter of numeric type"
    StringExpected,              // 23 "Expecting parameter of string type"
    WrongArgumentType,           // 24 "Wrong argument type"
    NoEntryPoint,                // 25 "Program contains no entry point"
    CannotReadFile,              // 26 "Error reading program file"
    UndefinedVariable,           // 27 "Undefined variable"
    IncompatibleAssignment,      // 28 "Assignment of incompatible types"
    FunctionHasBody,             // 29 "Function already has a body"
    QuoteExpected                // 30 "Expecting quote"
};

// What stopped a run or a call, beyond its report code: a host tells a
// budget from a time limit, an interrupt or a host function's failure here
// rather than by the detail text.
enum class Kind {
    Report,        // an ordinary report (a load error, an index out of range, ...)
    StepBudget,    // Limits::statements ran out
    TimeLimit,     // Limits::seconds passed
    Interrupted,   // Interrupt(), or the engine's terminator
    MemoryBudget,  // Limits::memoryBytes would be exceeded
    CallDepth,     // script calls nested deeper than Limits::callDepth
    OutOfMemory,   // the process ran out of memory: the engine stays stopped
    HostFailure,   // a host function failed (Fail or an exception), or a sink threw
    ArgumentError  // an argument a host function's parameter cannot take (2.5 for an int)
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
    ErrorCode error = ErrorCode::SyntaxError;  // code by name (codes past 30 keep the number)
    Kind kind = Kind::Report;                  // what the report stands for

    // "file:line: message: detail", the parts that apply.
    QN_STD_API std::string ToString() const;
};

enum class Code {
    Ok,
    LoadError,     // the program did not load; the diagnostics say why
    RuntimeError,  // a run or a call stopped with a report (budgets and interrupts too)
    Stopped,       // a failed load or running out of memory stopped the engine: Load or Reset it
    NotLoaded,     // no program is loaded
    UnknownName,   // no global, script function or entry point of that name
    WrongType,     // a value of another type than the one declared
    WrongArity,    // a call with another number of arguments than declared
    Refused        // not possible now or here (a name taken, the engine running, ...)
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
// the message as its detail (kind HostFailure).
inline Status Fail(std::string message) { return Status(Code::RuntimeError, std::move(message)); }

// A value or the status that explains its absence (value is then T{}).
// *result and result-> are for a result known to be Ok: on a failure a
// debug build stops there (assert), a release build gives T{}; value_or
// gives a fallback instead.
template <typename T>
struct Result {
    Status status;
    T value{};

    Result(T result) : value(std::move(result)) {}
    Result(Status failure) : status(std::move(failure)) {}
    bool Ok() const { return status.Ok(); }
    explicit operator bool() const { return Ok(); }
    const T& operator*() const {
        assert(Ok() && "dereferencing a failed qn::Result: test it or use value_or");
        return value;
    }
    const T* operator->() const {
        assert(Ok() && "dereferencing a failed qn::Result: test it or use value_or");
        return &value;
    }
    // The value when Ok, fallback otherwise.
    template <typename U>
    T value_or(U&& fallback) const& {
        return Ok() ? value : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    T value_or(U&& fallback) && {
        return Ok() ? std::move(value) : static_cast<T>(std::forward<U>(fallback));
    }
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
// runtime error 5 (statements, time) or 4 (memory); its diagnostic's kind
// says which budget it was.
struct Limits {
    long long statements = 0;   // steps: loop turns and calls (QN_StdSetStepBudget)
    double seconds = 0;         // wall-clock time of one run or call
    long long memoryBytes = 0;  // bytes that strings and lists hold at once
    int callDepth = 0;          // nested script calls; 0 keeps the standard bound
};

// What a program may reach outside the engine.
struct Sandbox {
    // "#plugin" libraries allowed by name. Either spelling of a library
    // names it ("qnmath.dll" and "libqnmath.so" are one library), as the
    // platform would open it; a name with a folder part is allowed by its
    // file (links resolved), and that very file is the one opened.
    std::vector<std::string> libraries{"libqnmath.so"};
    // Directories whose libraries (named by a path) are allowed.
    std::vector<std::string> directories;
    bool allowAllLibraries = false;  // the qn command's setting
    bool allowInput = false;         // readline() reads standard input
};

struct Options {
    bool standardBlocks = true;  // the standard language; off: only the host's blocks
    // Where loading writes its working files (the preprocessed text
    // "precompile.txt" and the tree dump "compile.txt"), a folder the façade
    // creates when missing; "" writes none: the façade loads in memory.
    std::string workingDirectory;
    // print() output; null writes to standard output. The sinks are guarded
    // like host functions: what one throws stops the run with a report
    // naming the sink (kind HostFailure), and the process goes on.
    std::function<void(std::string_view text)> output;
    // Each report as it is made; null keeps them in the statuses alone.
    std::function<void(const Diagnostic& diagnostic)> diagnostics;
    Limits limits;
    Sandbox sandbox;
};

namespace detail {

template <typename T, typename Enable = void>
struct TypeOf;
// Every arithmetic type is a number: bool and the integral types are
// checked when they are parameters (see Take).
template <typename T>
struct TypeOf<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    static constexpr Type type = Type::Number;
};
template <>
struct TypeOf<const char*> {
    static constexpr Type type = Type::String;
};
template <>
struct TypeOf<char*> {
    static constexpr Type type = Type::String;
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

// An argument of a number parameter as T: a bool or an integral type takes
// only the whole numbers it can hold (a bool 0 and 1), so that 2.5 or 300
// never reaches an int or a char as something else.
template <typename T>
bool TakeNumber(double number, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (number != 0 && number != 1) return false;
        out = number == 1;
    } else if constexpr (std::is_integral_v<T>) {
        if (!std::isfinite(number) || std::trunc(number) != number) return false;
        // 2^digits, exactly: the first value past T's range.
        const double past = std::ldexp(1.0, std::numeric_limits<T>::digits);
        const double least = std::is_signed_v<T> ? -past : 0.0;
        if (number < least || number >= past) return false;
        out = static_cast<T>(number);
    } else {
        out = static_cast<T>(number);
    }
    return true;
}

// The argument as a parameter of type T holds it while the call lasts; the
// engine has checked the argument's script type against the signature.
template <typename T>
struct Argument {
    T held{};
    bool Take(const Value& value) { return TakeNumber(*value.As<double>(), held); }
    T Get() const { return held; }
};
template <>
struct Argument<std::string> {
    const std::string* held = nullptr;
    bool Take(const Value& value) { return (held = value.As<std::string>()) != nullptr; }
    const std::string& Get() const { return *held; }
};
template <>
struct Argument<std::string_view> : Argument<std::string> {
    std::string_view Get() const { return *held; }
};
template <>
struct Argument<const char*> : Argument<std::string> {
    const char* Get() const { return held->c_str(); }
};
template <>
struct Argument<Numbers> {
    const Numbers* held = nullptr;
    bool Take(const Value& value) { return (held = value.As<Numbers>()) != nullptr; }
    const Numbers& Get() const { return *held; }
};
template <>
struct Argument<Strings> {
    const Strings* held = nullptr;
    bool Take(const Value& value) { return (held = value.As<Strings>()) != nullptr; }
    const Strings& Get() const { return *held; }
};

// Why argument index (from 0) did not fit its parameter; a host function's
// failure of this code is the argument error of its call.
template <typename T>
Status ArgumentFailure(size_t index, const Value& value) {
    std::string text = "argument " + std::to_string(index + 1);
    const double* number = value.As<double>();
    if (!number) return Status(Code::WrongType, text + " has another type");
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.17g", *number);
    if constexpr (std::is_same_v<T, bool>) {
        return Status(Code::WrongType, text + " is " + shown + ", not 0 or 1 (a bool)");
    } else {
        if (std::isfinite(*number) && std::trunc(*number) != *number)
            return Status(Code::WrongType, text + " is " + shown + ", not a whole number");
        return Status(Code::WrongType, text + " is " + shown + ", outside the " +
                                           std::to_string(sizeof(T) * 8) + "-bit " +
                                           (std::is_signed_v<T> ? "signed" : "unsigned") +
                                           " range of its parameter");
    }
}

// A result as a script value: a bool is 1 or 0, text pointers are strings.
template <typename R>
Value ResultValue(R&& result) {
    using T = Bare<R>;
    if constexpr (std::is_same_v<T, bool>) {
        return Value(result ? 1.0 : 0.0);
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        return Value(static_cast<const char*>(result));
    } else {
        return Value(std::forward<R>(result));
    }
}

template <typename F, typename Args, size_t... I>
Result<Value> Invoke(F& f, const std::vector<Value>& args, std::index_sequence<I...>) {
    using R = Bare<typename CallTraits<F>::Result>;
    std::tuple<Argument<std::tuple_element_t<I, Args>>...> taken;
    Status refused;
    // Each argument in turn; the first that does not fit is the failure.
    const bool fits =
        ((std::get<I>(taken).Take(args[I]) ||
          (refused = ArgumentFailure<std::tuple_element_t<I, Args>>(I, args[I]), false)) &&
         ...);
    if (!fits) return refused;
    if constexpr (std::is_void_v<R>) {
        f(std::get<I>(taken).Get()...);
        return Value();
    } else if constexpr (std::is_same_v<R, Status>) {
        Status status = f(std::get<I>(taken).Get()...);
        if (!status) return status;
        return Value();
    } else if constexpr (IsResult<R>::value) {
        R result = f(std::get<I>(taken).Get()...);
        if (!result) return result.status;
        return ResultValue(std::move(result.value));
    } else {
        return ResultValue(f(std::get<I>(taken).Get()...));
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
    // (read in memory; a text's includes resolve against the current
    // directory). Either replaces the program loaded before on a fresh
    // engine, with the host's functions and declared globals in place
    // again. From inside a run or a load (a host function, a sink) a load
    // is refused: "Load refused: engine is running".
    Status Load(std::string_view file);
    Status LoadText(std::string_view name, std::string_view text);

    // Runs the script function entry (no arguments) of the loaded program.
    // After a runtime error the engine stays usable: later runs and calls
    // see the globals as the error left them. Only a failed load or running
    // out of memory stops it until the next Load or Reset.
    Status Run(std::string_view entry = "main");

    // Forgets the program and any error: a fresh engine with the same
    // options, host functions and declared globals (at their declared values).
    // From inside a run or a load it changes nothing, and the operation it
    // came in answers Refused ("Reset refused: engine is running").
    void Reset();

    // A host function that scripts call like a built-in, declared before the
    // program loads; its calls are checked at load (arity error 3, types 24).
    Status Function(std::string_view name, Signature signature, NativeFunction function);
    // The same with the signature taken from f's parameters (none or more)
    // and result: double, float, bool and every integral type (num; a
    // parameter takes only whole numbers in its range, a bool 0 or 1, and
    // any other argument stops the run with kind ArgumentError),
    // std::string, std::string_view or const char* (str), Numbers, Strings;
    // the result may also be void, a Status (void that may fail) or a
    // Result of one of these (a value that may fail).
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
