// Values across the border: qn::Value <-> QN_Variable, globals read and set
// by name with their types kept, host functions called by the standard
// blocks, and calls into script functions with typed arguments and result.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "FacadeInternal.h"
#include "QN_StdBlocks.h"
#include "QN_VarTable.h"
#include "QN_Variable.h"
#include "QN_util.h"
#include "TokenInfo.h"

namespace {

// Passed as the last constructor argument of both list kinds built below, so number lists and
// string lists are created with the same setting.
constexpr int LIST_GROWTH = 100;
// Arguments a script function may have, as QN_StdFunctionSignature reports them.
constexpr int MAX_ARGUMENTS = 100;

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// Accepts ASCII letters, digits and '_' with no digit in front, so "x2" and "_a" pass while "2x",
// "a-b" and the empty name fail. The ranges are spelled out, so the host's locale has no say in
// what counts as a letter.
bool IsName(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '_' && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// The caller receives ownership of the new list; Store hands it straight to a variable. An empty
// vector is passed as a null pointer with size 0, because what data() returns for an empty vector
// is unspecified.
QN_ListMath* NewNumbers(const qn::Numbers& numbers) {
    return new QN_ListMath(QN_STYLE_PLAIN, static_cast<int>(numbers.size()),
                           numbers.empty() ? nullptr : numbers.data(), LIST_GROWTH);
}

QN_List* NewStrings(const qn::Strings& strings) {
    // The array holds borrowed pointers into strings and is itself gone on return, so both need to
    // last just through the constructor call below.
    std::vector<const char*> texts;
    texts.reserve(strings.size());
    for (const std::string& s : strings) texts.push_back(s.c_str());
    return new QN_List(QN_LIST_STRING, QN_STYLE_PLAIN, static_cast<int>(texts.size()), nullptr,
                       nullptr, texts.empty() ? nullptr : texts.data(), LIST_GROWTH);
}

// A host function's result, or the failure that stops the run; whatever
// the function throws is a failure too, since nothing may unwind through
// the engine. The standard blocks put the function's name before the text.
// Running out of memory, in the function or around it, goes on to the
// standard blocks' machine, which reports it at the call's line.
qn::Result<qn::Value> Guarded(qnfacade::NativeEntry& entry, const std::vector<qn::Value>& args) {
    try {
        return entry.function(args);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return qn::Fail(std::string("exception: ") + e.what());
    } catch (...) {
        return qn::Fail("unknown exception");
    }
}

// True when a record holds memory of its own, which only its destructor
// releases.
bool Holds(const QN_Variable& v) { return v.name || v.strValue || v.numList || v.strList; }

// count QN_Variable records for a call's arguments (or its result): on the
// stack for the usual few, made for exactly the arguments there are. A
// record that holds nothing (a number) needs no destructor call, which a
// call from C++ would otherwise pay once per argument across the library
// border.
class ArgumentRecords {
public:
    explicit ArgumentRecords(size_t count) : size(count) {
        if (count > ON_STACK) {
            heap = std::make_unique<QN_Variable[]>(count);
            return;
        }
        for (size_t i = 0; i < count; ++i) new (Slot(i)) QN_Variable();
    }
    ~ArgumentRecords() {
        if (heap) return;
        for (size_t i = 0; i < size; ++i) {
            if (Holds(*Slot(i))) Slot(i)->~QN_Variable();
        }
    }
    ArgumentRecords(const ArgumentRecords&) = delete;
    ArgumentRecords& operator=(const ArgumentRecords&) = delete;

    // For a count of 0 this still gives a non-null address, but no record lives there, so it may
    // be passed on together with the count and not read.
    QN_Variable* Get() { return heap ? heap.get() : Slot(0); }

private:
    static constexpr size_t ON_STACK = 8;
    QN_Variable* Slot(size_t i) { return reinterpret_cast<QN_Variable*>(storage) + i; }

    // A plain char array has no alignment of its own to offer; alignas makes the cast in Slot land
    // on addresses where a QN_Variable may live.
    alignas(QN_Variable) unsigned char storage[ON_STACK * sizeof(QN_Variable)];
    std::unique_ptr<QN_Variable[]> heap;
    size_t size;
};

// Runs one of the façade's calls: running out of memory in it is the call's
// failure with code (error 4 "out of memory"), never an exception in the
// host. Without the engine's state every call fails so.
template <typename Body>
auto Safe(qn::Engine::Impl* impl, qn::Code code, Body&& body) noexcept -> decltype(body()) {
    if (!impl) return qn::Status(code, "out of memory");
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return impl->OutOfMemory(code);
    }
}

// Hands from's value (and what it owns) over to to, allocating nothing.
void MoveValue(QN_Variable& from, QN_Variable& to) {
    if (to.strValue || to.numList || to.strList) to.Clear();
    to.type = from.type;
    to.numValue = from.numValue;
    to.strValue = from.strValue;
    to.numList = from.numList;
    to.strList = from.strList;
    from.strValue = nullptr;
    from.numList = nullptr;
    from.strList = nullptr;
    from.type = VAR_EMPTY;
}

// An engine whose tables exist: one made when memory ran out has none.
bool Usable(const qn::Engine::Impl& impl) { return impl.engine && impl.engine->varTable; }

void CopyMessage(const std::string& message, char* error, int errorSize) {
    if (!error || errorSize <= 0) return;
    // One byte is kept back for the terminator. With errorSize 8 the room is 7, so "exception" is
    // cut to "excepti" and the zero goes to error[7]; with errorSize 1 just the terminator is
    // written.
    const size_t room = static_cast<size_t>(errorSize) - 1;
    const size_t size = message.size() < room ? message.size() : room;
    std::memcpy(error, message.data(), size);
    error[size] = '\0';
}

}  // namespace

namespace qnfacade {

// The -1 for None serves as the result type of a host function that returns nothing. Parameters do
// not reach that case, as Function refuses a None parameter first.
int ValueType(qn::Type type) {
    switch (type) {
        case qn::Type::Number:
            return TOKEN_NUMBER;
        case qn::Type::String:
            return TOKEN_STRING;
        case qn::Type::NumberList:
            return TOKEN_NUMLIST;
        case qn::Type::StringList:
            return TOKEN_STRLIST;
        default:
            return -1;
    }
}

// Reverses ValueType: the -1 given for None falls to the default and becomes None again.
qn::Type FromValueType(int valueType) {
    switch (valueType) {
        case TOKEN_NUMBER:
            return qn::Type::Number;
        case TOKEN_STRING:
            return qn::Type::String;
        case TOKEN_NUMLIST:
            return qn::Type::NumberList;
        case TOKEN_STRLIST:
            return qn::Type::StringList;
        default:
            return qn::Type::None;
    }
}

// Variables carry VAR_ codes, a separate set from the TOKEN_ codes that FromValueType reads, so a
// variable's type field belongs here and not there.
qn::Type FromVariableType(int variableType) {
    switch (variableType) {
        case VAR_NUMBER:
            return qn::Type::Number;
        case VAR_STRING:
            return qn::Type::String;
        case VAR_NUMLIST:
            return qn::Type::NumberList;
        case VAR_STRLIST:
            return qn::Type::StringList;
        default:
            return qn::Type::None;
    }
}

// The result owns copies of the text and elements, so it stays valid after the variable changes or
// is destroyed; CallArray relies on this for its local result.
qn::Value Load(const QN_Variable& variable) {
    switch (variable.type) {
        case VAR_NUMBER:
            return variable.numValue;
        case VAR_STRING:
            // A string variable without text yields an empty string, not an empty Value, so its
            // type survives the trip.
            return variable.strValue ? variable.strValue : "";
        case VAR_NUMLIST: {
            qn::Numbers numbers;
            const QN_List* list = variable.numList;
            // A missing list or array gives an empty number list, which still reports its type as
            // NumberList.
            if (list && list->dblArray)
                numbers.assign(list->dblArray, list->dblArray + list->count);
            return numbers;
        }
        case VAR_STRLIST: {
            qn::Strings strings;
            const QN_List* list = variable.strList;
            // The list is tested before each use, so a null list ends the loop at once. A null
            // element becomes "" instead of being skipped, which keeps the later elements at their
            // own index.
            for (int i = 0; list && list->strArray && i < list->count; ++i)
                strings.emplace_back(list->strArray[i] ? list->strArray[i] : "");
            return strings;
        }
        default:
            return qn::Value();
    }
}

// The new value is made before the old one goes.
void Store(const qn::Value& value, QN_Variable& target) {
    char* text = nullptr;
    std::unique_ptr<QN_ListMath> numbers;
    std::unique_ptr<QN_List> strings;
    if (const std::string* s = value.As<std::string>()) {
        text = QN_StrDup(s->c_str());
        if (!text) throw std::bad_alloc();
    } else if (const qn::Numbers* n = value.As<qn::Numbers>()) {
        numbers.reset(NewNumbers(*n));
    } else if (const qn::Strings* list = value.As<qn::Strings>()) {
        strings.reset(NewStrings(*list));
    }
    if (target.strValue || target.numList || target.strList) target.Clear();
    if (const double* number = value.As<double>()) {
        target.type = VAR_NUMBER;
        target.numValue = *number;
    } else if (text) {
        target.type = VAR_STRING;
        target.strValue = text;
    } else if (numbers) {
        target.type = VAR_NUMLIST;
        target.numList = numbers.release();
    } else if (strings) {
        target.type = VAR_STRLIST;
        target.strList = strings.release();
    } else {
        target.type = VAR_EMPTY;
    }
}

int CallNative(void* user, const QN_Variable* args, int count, QN_Variable* result, char* error,
               int errorSize) {
    auto* entry = static_cast<NativeEntry*>(user);
    if (entry->depth == entry->argumentLists.size()) entry->argumentLists.emplace_back();
    std::vector<qn::Value>& values = entry->argumentLists[entry->depth];
    struct Level {
        NativeEntry& entry;
        std::vector<qn::Value>& values;
        ~Level() {
            values.clear();  // the texts and lists go; the room stays
            --entry.depth;
        }
    } level{*entry, values};
    ++entry->depth;
    for (int i = 0; i < count; ++i) values.push_back(Load(args[i]));
    qn::Result<qn::Value> out = Guarded(*entry, values);
    // The blocks report the failure next, as a runtime error naming the function.
    if (!out) {
        if (entry->owner)
            entry->owner->pendingKind = out.status.code == qn::Code::WrongType
                                            ? qn::Kind::ArgumentError
                                            : qn::Kind::HostFailure;
        CopyMessage(out.status.message, error, errorSize);
        return 0;
    }
    if (out.value.GetType() != entry->signature.result) {
        if (entry->owner) entry->owner->pendingKind = qn::Kind::HostFailure;
        CopyMessage(std::string("result is ") + qn::TypeName(out.value.GetType()) + ", not " +
                        qn::TypeName(entry->signature.result),
                    error, errorSize);
        return 0;
    }
    Store(out.value, *result);
    return 1;
}

}  // namespace qnfacade

// The returned pointer leads into the signatures map, whose elements stay put when others are
// added. It holds until Rebuild, which clears the map and lastSignature together.
const qnfacade::ScriptSignature* qn::Engine::Impl::SignatureOf(std::string_view name) {
    // A host calls the same function again and again: the last one found
    // is checked before the table.
    if (lastSignature && lastSignature->name == name) return lastSignature;
    std::string key(name);
    auto found = signatures.find(key);
    if (found != signatures.end()) return lastSignature = &found->second;
    int resultType = -1;
    int types[MAX_ARGUMENTS] = {};
    const int count =
        QN_StdFunctionSignature(*engine, key.c_str(), &resultType, types, MAX_ARGUMENTS);
    // A negative count means no usable signature, and one above MAX_ARGUMENTS would make the loop
    // below read past types. Failures are not stored, so an unknown name is asked for again at the
    // next call.
    if (count < 0 || count > MAX_ARGUMENTS) return nullptr;
    qnfacade::ScriptSignature signature;
    signature.name = key;
    // Besides filling in the handle, the look-up has to report the same parameter count as the
    // signature did; otherwise the two do not describe one function and the name is treated as
    // unknown.
    if (QN_StdFindFunction(*engine, key.c_str(), &signature.handle) != count) return nullptr;
    signature.result = qnfacade::FromValueType(resultType);
    for (int i = 0; i < count; ++i) signature.params.push_back(qnfacade::FromValueType(types[i]));
    // signature.name is a separate copy of key, so both can be moved into the map and the name
    // comparison at the top still has its text.
    return lastSignature = &signatures.emplace(std::move(key), std::move(signature)).first->second;
}

namespace qn {

Status Engine::Function(std::string_view name, Signature signature, NativeFunction function) {
    return Safe(impl.get(), Code::Refused, [&]() -> Status {
        if (impl->loaded)
            return Status(Code::Refused, "declare host functions before the program loads");
        if (!impl->options.standardBlocks)
            return Status(Code::Refused, "host functions need the standard blocks");
        if (!IsName(name)) return Status(Code::Refused, Quoted(name) + " is not a name");
        if (!function) return Status(Code::Refused, "host function " + Quoted(name) + " is empty");
        if (!Usable(*impl)) return impl->OutOfMemory(Code::Refused);
        std::vector<int> types;
        for (Type t : signature.params) {
            if (t == Type::None)
                return Status(Code::WrongType, "a parameter of " + Quoted(name) + " has no type");
            types.push_back(qnfacade::ValueType(t));
        }
        auto entry = std::make_unique<qnfacade::NativeEntry>();
        entry->name = std::string(name);
        entry->signature = std::move(signature);
        entry->function = std::move(function);
        entry->owner = impl.get();
        impl->natives.reserve(impl->natives.size() + 1);  // kept once the blocks hold it
        const int added = QN_StdAddFunction(
            *impl->engine, entry->name.c_str(), qnfacade::ValueType(entry->signature.result),
            types.data(), static_cast<int>(types.size()), &qnfacade::CallNative, entry.get());
        if (added == 0 && impl->engine->errorFlag) return impl->OutOfMemory(Code::Refused);
        if (added == 0)
            return Status(Code::Refused,
                          Quoted(name) + " is taken (a built-in or a host function)");
        impl->natives.push_back(std::move(entry));
        return Status();
    });
}

Status Engine::Declare(std::string_view name, Value value) {
    return Safe(impl.get(), Code::RuntimeError, [&]() -> Status {
        if (impl->loaded)
            return Status(Code::Refused, "declare host globals before the program loads");
        if (!IsName(name)) return Status(Code::Refused, Quoted(name) + " is not a name");
        if (value.GetType() == Type::None)
            return Status(Code::WrongType, "global " + Quoted(name) + " needs a value");
        for (auto& [known, held] : impl->declared) {
            if (known != name) continue;
            if (held.GetType() != value.GetType())
                return Status(Code::WrongType, Quoted(name) + " is declared " +
                                                   TypeName(held.GetType()) + ", not " +
                                                   TypeName(value.GetType()));
            held = value;
            return Set(name, std::move(value));
        }
        if (!Usable(*impl)) return impl->OutOfMemory(Code::RuntimeError);
        std::string text(name);
        QN_VarTable& table = *impl->engine->varTable;
        if (table.Find(&text[0])) return Status(Code::Refused, Quoted(name) + " is taken");
        // Everything is made before the variable is: running out of memory
        // declares nothing.
        impl->declared.reserve(impl->declared.size() + 1);
        QN_Variable made;
        qnfacade::Store(value, made);
        // The table gives null only when it cannot make the variable.
        QN_Variable* variable = table.Assign(0.0, &text[0]);
        if (!variable) throw std::bad_alloc();
        MoveValue(made, *variable);
        impl->declared.emplace_back(std::move(text), std::move(value));
        return Status();
    });
}

Result<Value> Engine::GetValue(std::string_view name) const {
    return Safe(impl.get(), Code::RuntimeError, [&]() -> Result<Value> {
        if (!Usable(*impl)) return impl->OutOfMemory(Code::RuntimeError);
        std::string text(name);
        const QN_Variable* variable = impl->engine->varTable->Find(&text[0]);
        if (!variable) return Status(Code::UnknownName, "no variable named " + Quoted(name));
        return qnfacade::Load(*variable);
    });
}

Status Engine::Set(std::string_view name, Value value) {
    return Safe(impl.get(), Code::RuntimeError, [&]() -> Status {
        if (!Usable(*impl)) return impl->OutOfMemory(Code::RuntimeError);
        std::string text(name);
        QN_Variable* variable = impl->engine->varTable->Find(&text[0]);
        if (!variable) return Status(Code::UnknownName, "no variable named " + Quoted(name));
        const Type held = qnfacade::FromVariableType(variable->type);
        if (held != value.GetType())
            return Status(Code::WrongType, Quoted(name) + " is " + TypeName(held) + ", not " +
                                               TypeName(value.GetType()));
        // In place: tokens and blocks keep pointers to the variable itself.
        qnfacade::Store(value, *variable);
        return Status();
    });
}

Result<Value> Engine::Call(std::string_view name, const std::vector<Value>& args) {
    return CallArray(name, args.data(), args.size());
}

// Arguments go to the standard blocks as QN_Variable records on the stack
// for the usual few; the signature is looked up once per function and load.
Result<Value> Engine::CallArray(std::string_view name, const Value* args, size_t count) {
    return Safe(impl.get(), Code::RuntimeError, [&]() -> Result<Value> {
        Impl& state = *impl;
        if (!state.engine || state.engine->errorFlag || !state.loaded) return state.Ready();
        const qnfacade::ScriptSignature* signature = state.SignatureOf(name);
        if (!signature) return Status(Code::UnknownName, "no function named " + Quoted(name));
        const std::vector<Type>& params = signature->params;
        if (params.size() != count)
            return Status(Code::WrongArity, Quoted(name) + " takes " +
                                                std::to_string(params.size()) + " arguments, not " +
                                                std::to_string(count));
        ArgumentRecords records(count);
        QN_Variable* values = records.Get();
        for (size_t i = 0; i < count; ++i) {
            if (args[i].GetType() != params[i])
                return Status(Code::WrongType, "argument " + std::to_string(i + 1) + " of " +
                                                   Quoted(name) + " must be " +
                                                   TypeName(params[i]) + ", got " +
                                                   TypeName(args[i].GetType()));
            qnfacade::Store(args[i], values[i]);
        }
        QN_Script& engine = *state.engine;
        const size_t mark = state.diagnostics.size();
        ArgumentRecords resultRecord(1);
        QN_Variable& result = *resultRecord.Get();
        ++state.busy;
        const int called =
            QN_StdCallHandle(engine, signature->handle, values, static_cast<int>(count), &result);
        --state.busy;
        const bool ok = called == 1 && !engine.errorFlag;
        // The usual end, without a status to build and take apart.
        if (ok && !state.resetRefused) return qnfacade::Load(result);
        Status status = state.Finish(ok ? Status() : state.Failure(Code::RuntimeError, mark), mark);
        if (!status) return status;
        return qnfacade::Load(result);
    });
}

}  // namespace qn
