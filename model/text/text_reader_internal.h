// Internal interface of the model text reader: the source text with its
// positions, the tokens of an equation, the parsed equation (an expression
// tree in memory before it becomes Eq_nodes) and the errors. Shared by
// text_lexer.cpp, text_parser.cpp, text_tree.cpp and model_text_reader.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "model/store/node_kinds.h"
#include "model/text/model_text_reader.h"
#include "runtime/blocks.h"

// A reading error at a byte position of the source; turned into a line and
// a column when reported.
struct Text_error {
    size_t pos;
    std::string message;
};
[[noreturn]] void text_fail(size_t pos, const std::string &message);

// The text read, with the line continuations of the document printer (a
// '\' at a line's end and the two tabs that start the next line) taken
// out; cuts maps positions back to the original text for messages.
struct Text_source {
    const char *text;
    size_t size;
    const char *orig = nullptr;
    size_t orig_size = 0;
    std::vector<std::pair<size_t, size_t>> cuts;  // (position, characters removed before it)
};
// The source for a text: continuations joined.
void text_source_init(Text_source &src, std::string &joined, const char *text, size_t size);
// Line and column (both from 1; columns count characters) of a position.
void text_line_column(const Text_source &src, size_t pos, int *line, int *column);
// The same for many positions, in ascending order, in one pass over the text.
std::vector<std::pair<int, int>> text_line_columns(const Text_source &src, const std::vector<size_t> &positions);

enum Token_kind : uint8_t {
    TK_END,          // the end of the equation text (a '~', "~~|" or '|' follows)
    TK_NAME,         // a name (words joined by single blanks), or a quoted name
    TK_NUMBER,
    TK_STRING,       // 'text', unescaped
    TK_PUNCT,        // ( ) [ ] , ; = == := < <= > >= <> + - * / ^ ! : -> <->
    TK_COLON_WORD,   // :AND: :OR: :NOT: :EXCEPT: :IS: :NA: and the data keywords
};

struct Token {
    Token_kind kind = TK_END;
    size_t pos = 0, end = 0;            // the token's bytes in the source
    size_t trivia_pos = 0;              // white space and comments before it start here
    std::string text;                   // name, punctuation, colon word (upper case), string
    double number = 0;
    // Set by the parser: how the token is kept in the lexical form.
    uint8_t lex_code = 0;
    uint32_t lex_sym = 0;               // symbol operand (codes 135 .. 162)
};

// The tokens of one equation from pos up to the '~', "~~|" or '|' that ends
// it (or the end of the source); the last token is TK_END, whose text is
// the ending found ("" at the end of the source) and whose trivia are the
// white space before it.
std::vector<Token> lex_equation(const Text_source &src, size_t pos);
// True for a character that may start a plain name.
bool text_name_start(const char *p);

// ------------------------------------------------------------ parsed trees
// One node of an equation as it is parsed: kind and value as in Eq_node,
// links as indexes (-1 = none).
struct Ast_node {
    uint16_t kind;
    uint32_t value = 0;     // kinds of 130 and above: symbol index or float bits
    int child = -1;
    int next = -1;
    std::string text;       // quoted text (kind 170)
};

struct Parsed_equation {
    std::vector<Ast_node> nodes;
    int root = -1;
    uint32_t symbol = 0;            // the symbol the equation defines
    size_t pos = 0;                 // where the equation starts
    uint16_t data_flags = 0;        // symbol flags of the data keyword
    int with_lookup = -1;           // the WITH LOOKUP node (kind 90), if any
    std::vector<uint8_t> lex;       // the lexical form, ended by 0
    // Equations the reader made for calls it writes out as levels: the
    // level's symbol and its equation's root, stored after this equation.
    std::vector<std::pair<uint32_t, int>> generated;
};

// A new node of nodes (no links); its index.
int ast_node(std::vector<Ast_node> &nodes, uint16_t kind, uint32_t value);
// A new operator node: left as its child, right as its next.
int ast_binary(std::vector<Ast_node> &nodes, uint16_t kind, int left, int right);
// A deep copy of the chain from n (its child and next chains) appended to
// nodes; its index, or -1 for none.
int ast_copy(std::vector<Ast_node> &nodes, int n);

struct Reader_context;

// The stock-and-flow calls written out as levels (text_expand.cpp): true
// when name is one, with its argument count.
bool text_expansion_name(const std::string &name, int *low, int *high);
// Writes out the call of function with the parsed arguments args in eq,
// whose left side is the reference lhs; text is the call as written. The
// node that stands for the call's value.
int text_expand_call(Reader_context &cx, Parsed_equation &eq, int lhs, const std::string &function,
                     const std::vector<int> &args, const char *text, size_t text_size, size_t pos);

// Parses the equation tokens into eq (the lexical form included).
void parse_equation(Reader_context &cx, std::vector<Token> &tokens, Parsed_equation &eq);

// Symbols of the table being built.
uint32_t reader_symbol(Reader_context &cx, const std::string &name, size_t pos);

// Stores a parsed tree as Eq_nodes in a new equation record (with its
// lexical form); returns the record's word index.
uint32_t store_equation(Block_slot st, const Parsed_equation &eq, uint32_t order_key);
// Appends the lexical-form bytes of the tokens (white space, comments and
// the tokens as the parser coded them) to out, ended by a 0 byte.
void tokens_to_lex(const Text_source &src, const std::vector<Token> &tokens, std::vector<uint8_t> &out);
// A lexical-form piece for bytes (0 for none); too long a form is an error
// at pos.
uint32_t store_lex(Block_slot st, const std::vector<uint8_t> &bytes, size_t pos);

// Lexical-form codes that carry a 4-byte operand.
inline bool lex_has_operand(uint8_t code) {
    return code == NK_LEX_SYMBOL || (code >= NK_CALL && code <= NK_NAME) || code == NK_MACRO_LOCAL ||
           code == NK_MACRO_LOCAL2 || (code >= NK_DCALL_LEVEL && code <= NK_SUBDEF_CALL) || code == NK_NUMBER;
}

// A macro read from the text: its equations are parsed again for every
// call, with its inputs standing for the call's arguments and its own names
// for levels and auxiliaries of the call.
struct Text_macro {
    std::string name;                   // as the table keeps names
    std::vector<std::string> inputs;
    std::vector<std::string> locals;    // the names its equations define (its own among them)
    std::vector<size_t> equations;      // where each equation's text starts
};

// State of one read.
struct Reader_context {
    Text_source src;
    Block_slot st = nullptr;
    int depth = 0;                      // nesting of the expression parser
    std::vector<Text_macro> macros;
    std::vector<Model_text_error> *warnings = nullptr;  // faults that cost only a diagram object
    std::string folder;                 // the model's folder ("" the working directory): files it names
};

// The symbol of an internal name made for a call ("#...#", kept in double
// quotes: the call's text holds characters a plain name does not).
uint32_t text_hidden_symbol(Reader_context &cx, const std::string &name, size_t pos);
// The name of the variable whose equation holds a call, for the internal
// names of the call: without the quotes of an internal name.
std::string text_call_owner(Reader_context &cx, uint32_t sym);
// A reference to sym with the subscripts of the left side lhs.
int ast_ref_like(std::vector<Ast_node> &nodes, int lhs, uint32_t sym);
