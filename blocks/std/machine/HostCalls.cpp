// The machine's calls out: values to and from the engine's variables,
// "#plugin" functions, host functions (QN_StdAddFunction), another block's
// statement or node, print and eprint through the engine's reporter or the
// host's error sink, and readline.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "MachineInternal.h"

namespace qnstd {

QN_ListMath* MakeNumList(const std::vector<double>& values) {
    std::vector<double> copy(values);
    std::unique_ptr<QN_ListMath> list(new QN_ListMath(QN_STYLE_PLAIN, static_cast<int>(copy.size()),
                                                      copy.empty() ? nullptr : copy.data(), 100));
    if (list->count != static_cast<int>(copy.size())) throw std::bad_alloc();
    return list.release();
}

QN_List* MakeStrList(const std::vector<std::string>& values) {
    std::unique_ptr<QN_List> list(
        new QN_List(QN_LIST_STRING, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100));
    for (const std::string& s : values) {
        if (list->Add(s.c_str()) < 0) throw std::bad_alloc();
    }
    return list.release();
}

std::string FormatList(const std::vector<double>& numbers) {
    std::string text = "[";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) text += ", ";
        text += FormatNumber(numbers[i]);
    }
    return text + "]";
}

std::string FormatList(const std::vector<std::string>& texts) {
    std::string text = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) text += ", ";
        text += texts[i];
    }
    return text + "]";
}

void Machine::ToVariable(int cls, QN_Variable& variable, double number, const std::string& text,
                         const std::vector<double>& numbers,
                         const std::vector<std::string>& texts) {
    if (variable.strValue || variable.numList || variable.strList) variable.Clear();
    switch (cls) {
        case CLASS_NUM:
            variable.type = VAR_NUMBER;
            variable.numValue = number;
            break;
        case CLASS_STR:
            variable.type = VAR_STRING;
            variable.strValue = QN_StrDup(text.c_str());
            if (!variable.strValue) throw std::bad_alloc();
            break;
        case CLASS_NUMS:
            variable.numList = MakeNumList(numbers);
            variable.type = VAR_NUMLIST;
            break;
        case CLASS_STRS:
            variable.strList = MakeStrList(texts);
            variable.type = VAR_STRLIST;
            break;
        default:
            variable.type = VAR_EMPTY;
            break;
    }
}

void Machine::FromVariable(const QN_Variable& v, const Arg& arg) {
    switch (arg.cls) {
        case CLASS_NUM:
            Num(arg.operand) = v.type == VAR_NUMBER ? v.numValue : 0;
            return;
        case CLASS_STR:
            SReg(arg.operand).Set(v.type == VAR_STRING && v.strValue ? v.strValue : "");
            break;
        case CLASS_NUMS: {
            std::vector<double> list;
            if (v.type == VAR_NUMLIST && v.numList)
                list.assign(v.numList->dblArray, v.numList->dblArray + v.numList->count);
            NReg(arg.operand).Set(std::move(list));
            break;
        }
        case CLASS_STRS: {
            std::vector<std::string> list;
            for (int i = 0; v.type == VAR_STRLIST && v.strList && i < v.strList->count; ++i)
                list.emplace_back(v.strList->strArray[i] ? v.strList->strArray[i] : "");
            TReg(arg.operand).Set(std::move(list));
            break;
        }
        default:
            return;
    }
    Touch(arg.operand, arg.cls);
}

namespace {

// The arguments of a call out, as the engine's variables; up to eight
// without an allocation, and only as many made as the call has.
class CallArgs {
public:
    explicit CallArgs(size_t count) : size(count) {
        if (count > INLINE) {
            heap = std::make_unique<QN_Variable[]>(count);
            items = heap.get();
            return;
        }
        items = reinterpret_cast<QN_Variable*>(small);
        for (size_t i = 0; i < count; ++i) new (items + i) QN_Variable();
    }
    ~CallArgs() {
        if (heap) return;
        for (size_t i = 0; i < size; ++i) items[i].~QN_Variable();
    }
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;
    QN_Variable* data() { return items; }
    int count() const { return static_cast<int>(size); }

private:
    static constexpr size_t INLINE = 8;
    size_t size;
    QN_Variable* items;
    alignas(QN_Variable) unsigned char small[INLINE * sizeof(QN_Variable)];
    std::unique_ptr<QN_Variable[]> heap;
};

}  // namespace

// A "#plugin" function. Its library sees only the values it is given (the
// interface hands it no engine), so it cannot re-enter: no write-back of
// the globals around it, and records kept from call to call, since plug-in
// math in a tight loop is the common case.
bool Machine::PluginCall(const Site& site, int line) {
    const size_t count = site.args.size();
    if (pluginArgs.size() < count) pluginArgs.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const Arg& a = site.args[i];
        QN_Variable& v = pluginArgs[i];
        if (a.cls == CLASS_NUM) {
            if (v.strValue || v.numList || v.strList) v.Clear();
            v.type = VAR_NUMBER;
            v.numValue = Num(a.operand);
        } else {
            ToVariable(
                a.cls, v, 0, a.cls == CLASS_STR ? Str(a.operand) : EmptyOf<std::string>::value,
                a.cls == CLASS_NUMS ? Nums(a.operand) : EmptyOf<std::vector<double>>::value,
                a.cls == CLASS_STRS ? Strs(a.operand) : EmptyOf<std::vector<std::string>>::value);
        }
    }
    QN_Variable& result = pluginResult;
    if (result.strValue || result.numList || result.strList) result.Clear();
    result.type = VAR_EMPTY;
    if (!c.procs[site.target](site.index, pluginArgs.data(), static_cast<int>(count), &result)) {
        Fail(QN_ERR_ARGUMENT_TYPE, line,
             std::string(site.node->token->text) + ": the library cannot compute it");
        return false;
    }
    if (!InTime(line)) return false;
    if (site.result.cls != CLASS_NONE) FromVariable(result, site.result);
    return !c.engine.errorFlag;
}

// A host function or another block's node, through the one way out to
// host code.
bool Machine::HostCall(const Site& site, int op, int line) {
    QN_Script& e = c.engine;
    CallArgs args(site.args.size());
    for (size_t i = 0; i < site.args.size(); ++i) {
        const Arg& a = site.args[i];
        ToVariable(
            a.cls, args.data()[i], a.cls == CLASS_NUM ? Num(a.operand) : 0,
            a.cls == CLASS_STR ? Str(a.operand) : EmptyOf<std::string>::value,
            a.cls == CLASS_NUMS ? Nums(a.operand) : EmptyOf<std::vector<double>>::value,
            a.cls == CLASS_STRS ? Strs(a.operand) : EmptyOf<std::vector<std::string>>::value);
    }
    QN_Variable result;
    const bool ok = CallOut([&] {
        if (op == OP_NATIVE) {
            const Native& native = c.natives[site.target];
            char message[256] = "";
            const int done = native.proc(native.user, args.data(), args.count(), &result, message,
                                         static_cast<int>(sizeof message));
            message[sizeof message - 1] = '\0';
            if (!done && !e.errorFlag)
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     native.name + ": " + (message[0] ? message : "failed"));
            return done != 0;
        }
        QN_ScriptBlock* block = e.blockList->Blocks().At(site.node->token->blockIndex);
        int index = -1;
        const bool done = block && block->ProcessFunction(site.node, index, result) && !e.errorFlag;
        if (!done) Fail(QN_ERR_SYNTAX, line, "the expression failed");
        return done;
    });
    if (!ok || e.errorFlag || !InTime(line)) return false;
    if (site.result.cls != CLASS_NONE) FromVariable(result, site.result);
    return !e.errorFlag;
}

// Another block's statement inside a function. Its stop marks and a moved
// index are honoured as the executor would: 0 ends the run before it, 1
// after it; an index moved within the function jumps there.
bool Machine::Statement(int statement, int line, bool& stop, int& jump) {
    QN_Script& e = c.engine;
    TokenTree* tree = QN_PointerView<TokenTree>(e.program)[statement];
    const int mark = tree->token->keywordId;
    stop = mark == 0;
    if (stop) return true;
    int index = statement;
    const bool ok = CallOut([&] {
        QN_Variable scratchResult;
        return e.ProcessFunction(tree, index, scratchResult) != 0;
    });
    if (!ok || e.errorFlag) {
        Fail(QN_ERR_SYNTAX, line, "the statement failed");
        return false;
    }
    if (!InTime(line)) return false;
    stop = mark == 1;
    jump = index;
    return true;
}

bool Machine::Print(const Site& site, int at, bool error) {
    std::string line;
    for (const Arg& a : site.args) {
        switch (a.cls) {
            case CLASS_NUM:
                line += FormatNumber(Num(a.operand));
                break;
            case CLASS_STR:
                line += Str(a.operand);
                break;
            case CLASS_NUMS:
                line += FormatList(Nums(a.operand));
                break;
            default:
                line += FormatList(Strs(a.operand));
                break;
        }
    }
    line += '\n';
    QN_Script& e = c.engine;
    if (error) {
        // The host's error sink may call back into the engine too.
        if (!c.errorSink) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            return InTime(at);
        }
        CallOut([&] {
            c.errorSink(c.errorSinkUser, line.data(), line.size());
            return true;
        });
        return !e.errorFlag && InTime(at);
    }
    if (!e.reporter) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        return InTime(at);
    }
    // The host's sink may call back into the engine. It takes zero-ended
    // texts, so a line holding a NUL byte (chr(0)) goes in the pieces
    // between them: the NULs are dropped, nothing after them is.
    CallOut([&] {
        for (size_t start = 0; start < line.size() && !e.errorFlag;) {
            const size_t end = std::min(line.find('\0', start), line.size());
            if (end > start) {
                std::string piece = line.substr(start, end - start);
                e.reporter->Print(&piece[0]);
            }
            start = end + 1;
        }
        return true;
    });
    return !e.errorFlag && InTime(at);
}

std::string Machine::ReadLine() {
    std::string line;
    if (!c.inputAllowed || c.inputEnded) {
        c.inputEnded = true;
        return line;
    }
    int ch;
    while ((ch = std::getchar()) != EOF && ch != '\n') line += static_cast<char>(ch);
    if (ch == EOF) c.inputEnded = true;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace qnstd
