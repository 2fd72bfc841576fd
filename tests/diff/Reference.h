// Reference.h: an independent model of the standard language, a plain tree
// walker written from the language's description alone (standard library
// only), that the differential tester runs beside the engine.
#ifndef QN_TEST_REFERENCE_H
#define QN_TEST_REFERENCE_H

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qnref {

// ORDER TYPE: num, str, num[], str[], then void (a function result only).
enum class Type { Num, Str, NumList, StrList, Void };

using Value = std::variant<double, std::string, std::vector<double>, std::vector<std::string>>;

// A load error (load true) or a runtime error, with the engine's code.
struct Error {
    int code = 0;
    bool load = false;
    std::string message;
};

class Interpreter;

// A host function as the program sees it: its signature and what it does.
// It may read and write globals through the interpreter, or fail (runtime
// error 4) by returning false with a message in failure.
struct HostFunction {
    std::string name;
    Type result = Type::Void;
    std::vector<Type> params;
    std::function<bool(Interpreter&, const std::vector<Value>&, Value& result,
                       std::string& failure)>
        call;
};

struct Options {
    std::vector<HostFunction> hosts;
    int maxCallDepth = 200000;     // nested script calls below the entry point
    bool scriptArguments = false;  // argc() and argv() exist (the qn command)
    std::vector<std::string> arguments;
    bool allowInput = false;  // readline() reads input; else "" and eof() 1
    std::string input;
    // Beyond these the run stops with error code -1: the program is too big to judge.
    long long stepLimit = 20000000;  // loop iterations and calls
    size_t sizeLimit = 100000;       // bytes of a string, elements of a list; 8x: output
};

// What a load or a run gave: the printed text and the error that ended it.
struct Outcome {
    std::string output;
    std::string errors;  // what eprint wrote
    bool ok = true;
    Error error;
};

struct Program;

class Interpreter {
public:
    explicit Interpreter(Options options);
    ~Interpreter();

    // Loads a program text; file names its folder for #include.
    Outcome Load(const std::string& text, const std::string& file);
    // Runs a function without arguments; globals keep their values between runs.
    Outcome Run(const std::string& entry);
    // Calls a function with arguments and gives its result.
    Outcome Call(const std::string& name, const std::vector<Value>& args, Value& result);

    // The names of the program's functions that take no arguments.
    std::vector<std::string> ZeroArgumentFunctions() const;

    // Globals by name, for host functions; false when there is none.
    bool GetGlobal(const std::string& name, Value& value) const;
    bool SetGlobal(const std::string& name, const Value& value);

private:
    friend class Walker;
    Options options;
    size_t inputAt = 0;       // what readline() has read
    bool inputEnded = false;  // what eof() says
    std::unique_ptr<Program> program;
    std::vector<Value> globals;
    bool loaded = false;
};

// A number as print writes it.
std::string FormatNumber(double value);
// A value as print writes it.
std::string FormatValue(const Value& value);

}  // namespace qnref

#endif
