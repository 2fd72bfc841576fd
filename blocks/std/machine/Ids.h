// The keyword identifiers of the standard language. The front end registers
// its texts under them; the compiled form names an operator or a built-in
// by them too (an instruction's selector, Operators.h), so they live here,
// below both.
#ifndef QN_STD_IDS_H
#define QN_STD_IDS_H

namespace qnstd {

// keywordId of every text the standard blocks register. The executor stops
// a run at identifiers 0 and 1, so the numbering starts well above them.
enum StdId {
    ID_SEMICOLON = 100,
    ID_COMMA,
    ID_LPAREN,
    ID_RPAREN,
    ID_LBRACKET,
    ID_RBRACKET,
    ID_STRING,
    ID_LINE_COMMENT,
    ID_BLOCK_COMMENT,
    ID_ADD,  // ORDER OPERATOR_ID: ID_ADD..ID_NOT are the operators
    ID_SUB,
    ID_MUL,
    ID_DIV,
    ID_MOD,
    ID_POW,
    ID_LT,
    ID_LE,
    ID_GT,
    ID_GE,
    ID_EQ,
    ID_NE,
    ID_AND,
    ID_OR,
    ID_NOT,
    ID_ASSIGN,
    ID_MUL_ASSIGN,  // "*=" and "/=", which the lexer reads as one operator
    ID_DIV_ASSIGN,
    ID_NUM,  // ORDER STATEMENT_ID: ID_NUM..ID_PRINT start statements
    ID_STR,
    ID_VOID,
    ID_IF,
    ID_ELSE,
    ID_WHILE,
    ID_FOR,
    ID_OPEN,
    ID_CLOSE,
    ID_RETURN,
    ID_BREAK,
    ID_CONTINUE,
    ID_PRINT,
    ID_EPRINT,
    ID_LEN,  // ORDER BUILTIN_ID: ID_LEN..ID_EOF are the built-in functions
    ID_EQ_TEXT,
    ID_CMP,
    ID_SUBSTR,
    ID_FIND,
    ID_UPPER,
    ID_LOWER,
    ID_SPLIT,
    ID_JOIN,
    ID_ABS,
    ID_FLOOR,
    ID_MIN,
    ID_MAX,
    ID_PUSH,
    ID_ROUND,
    ID_TRUNC,
    ID_CEIL,
    ID_IDIV,
    ID_FORMAT,
    ID_LPAD,
    ID_RPAD,
    ID_ORD,
    ID_CHR,
    ID_TRIM,
    ID_REPLACE,
    ID_STARTSWITH,
    ID_ENDSWITH,
    ID_REPEAT,
    ID_SORT,
    ID_REVERSE,
    ID_SLICE,
    ID_INDEXOF,
    ID_INSERT,
    ID_REMOVE,
    ID_POP,
    ID_READLINE,
    ID_EOF,           // the last word that starts an operand or a statement
    ID_TO_NUM,        // num(s): given to the node, never registered
    ID_TO_STR,        // str(n): given to the node, never registered
    ID_PLUGIN_CALL,   // a "#plugin" function's node; its index moves to aux1
    ID_LIST,          // a list literal's node ("[" a, b "]")
    ID_INDEX,         // an element's node (v "[" i "]")
    ID_EMPTY,         // an empty part of "for (;;)"
    ID_NATIVE = 1000  // host functions: ID_NATIVE + their index
};

}  // namespace qnstd

#endif
