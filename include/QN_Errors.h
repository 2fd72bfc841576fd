// QN_Errors: the engine's error codes by name. Reports carry the number
// (ErrorReport's code, the "line: N, message" text a reporter gets), so the
// values are fixed: a new code goes at the end, before QN_ERR_COUNT.
#ifndef QN_ERRORS_H
#define QN_ERRORS_H

// ORDER ERROR_CODE: one message per code in the engine's message table.
enum QN_ERROR_CODE {
    QN_ERR_SYNTAX = 0,               // "Syntax error"
    QN_ERR_CLOSE_PAREN = 1,          // "Symbol ')' expected"
    QN_ERR_NOT_VARIABLE = 2,         // "Not a variable"
    QN_ERR_ARGUMENT_COUNT = 3,       // "Wrong number of arguments"
    QN_ERR_OUT_OF_RANGE = 4,         // "Out of range"
    QN_ERR_USER_BREAK = 5,           // "User break"
    QN_ERR_WRITE_FILE = 6,           // "Unable to open file for writing"
    QN_ERR_LOAD_LIBRARY = 7,         // "Error loading DLL"
    QN_ERR_LIBRARY_FUNCTION = 8,     // "Error locating DLL function"
    QN_ERR_PARAMETER_EXPECTED = 9,   // "Expected ',' followed by a parameter"
    QN_ERR_CLOSING_EXPECTED = 10,    // "Expected closing token, ..."
    QN_ERR_SEMICOLON_EXPECTED = 11,  // "Symbol ';' expected"
    QN_ERR_OPEN_PAREN = 12,          // "Symbol '(' expected"
    QN_ERR_OPEN_BRACE = 13,          // "Symbol '{' expected"
    QN_ERR_UNEXPECTED_BRACE = 14,    // "Unexpected '}' symbol"
    QN_ERR_LOGIC_TYPES = 15,         // "&&" and "||" need numbers
    QN_ERR_COMPARE_TYPES = 16,       // comparisons need numbers
    QN_ERR_ADD_TYPES = 17,           // "+" or "-" with incompatible types
    QN_ERR_MULTIPLY_TYPES = 18,      // "*", "/" or "%" with incompatible types
    QN_ERR_POWER_TYPES = 19,         // "^" needs numbers
    QN_ERR_PREFIX_TYPES = 20,        // prefix "+", "-" or "!" with other types
    QN_ERR_ARRAY_EXPECTED = 21,      // "Expecting parameter of array type"
    QN_ERR_NUMBER_EXPECTED = 22,     // "Expecting parameter of numeric type"
    QN_ERR_STRING_EXPECTED = 23,     // "Expecting parameter of string type"
    QN_ERR_ARGUMENT_TYPE = 24,       // "Wrong argument type"
    QN_ERR_NO_ENTRY_POINT = 25,      // "Program contains no entry point"
    QN_ERR_READ_FILE = 26,           // "Error reading program file"
    QN_ERR_UNDEFINED = 27,           // "Undefined variable"
    QN_ERR_ASSIGN_TYPES = 28,        // "Assignment of incompatible types"
    QN_ERR_FUNCTION_HAS_BODY = 29,   // "Function already has a body"
    QN_ERR_QUOTE_EXPECTED = 30,      // "Expecting quote"
    QN_ERR_COUNT = 31
};

#endif
