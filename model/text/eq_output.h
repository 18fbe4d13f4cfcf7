// Equation text output: equation trees, lexical forms, comments and units
// records printed back as model text, the element-qualified names of
// values, and the dumps of equations into the error file.
//
// Every printer writes through GV.units_printer (docprintf, wrapprintf or a
// writer's own printf-style sink), which the caller sets together with the
// continuation indentation GV.wrap_indent; with no sink set nothing is
// printed. Texts from the model (names, comments, quoted texts) always go
// through "%s".
//
// Trees are never trusted: a printer follows a distance only when it stays
// inside the equation record that holds the node, and a chain or child link
// that comes back to a node already reached is a loop. Before printing, the
// part of the tree reachable from the given node is checked; a damaged tree
// is reported (message MSG_TREE_DAMAGED at level 5) and nothing of it is
// printed.
#pragma once

#include <stdint.h>

#include "model/store/store.h"

// Messages of the equation printers:
//   1852 "%u"  an equation tree is damaged: a distance leaves its record,
//              a chain loops, or a value the printer needs (a text, a repeat
//              count, a lookup's range) is missing or out of bounds; the
//              number is the node's position in its record
//   1853 "%u"  an equation tree nests deeper than the printer follows (the
//              limit); nothing more of it is printed
enum : int {
    MSG_TREE_DAMAGED = 1852,
    MSG_TREE_TOO_DEEP = 1853,
};

// Prints the chain that starts at node (null prints nothing). The node must
// lie inside a record of the table's equations block; one that does not is
// refused with an internal error.
void _output_eq(Block_slot st, const Eq_node *node);
// Prints the whole tree of the equation record at word index record.
void output_eq_record(Block_slot st, uint32_t record);
// Prints the chain from nodes[first] of a tree held outside the equations
// block (count nodes from nodes, nothing beyond them is followed).
void output_eq_nodes(Block_slot st, const Eq_node *nodes, uint32_t count, uint32_t first);

// The parts the tree printer is made of, each for a node inside a record.
void output_except(Block_slot st, const Eq_node *node);
void output_cddef_func(Block_slot st, const Eq_node *node);
void _output_macro_units(Block_slot st, const Eq_node *node);

// Prints a lexical form up to its end (a 0 byte or code 171). A form
// inside the table's lexical-form block is read no further than its piece.
void _output_lexeq(Block_slot st, const uint8_t *bytes);
// Prints one comment (up to the brace that closes its first "{", or its 0
// terminator) and returns the position after it: after its terminator,
// and after a line-break code when only white-space codes lie between.
const char *_output_comment(const char *text);

// Prints units record index of Model_header.units_recs (0 prints nothing).
void _output_units(Block_slot st, uint32_t units_index);

// text itself when nothing needs escaping; else a scratch copy with a
// backslash before every single quote and, with all, before every double
// quote and backslash.
char *_expand_quoted_string(const char *text, int all);

// Display names of values, with their element subscripts. The result lives
// in a buffer of the calling thread (512 bytes, a longer name is cut at a
// character boundary) and stays valid until that thread's next call of any
// of them.
const char *_fullname(Block_slot st, uint32_t symbol, uint32_t element_offset);
const char *_node2name(Block_slot st, const Eq_node *node);
// The owner of a value slot, a lookup record or a string slot; the text of
// message 563 when none covers it.
const char *_off2name(Block_slot st, uint32_t offset);
const char *_off2tname(Block_slot st, uint32_t offset);
const char *_off2sname(Block_slot st, uint32_t offset);

// Copies an equation record, or every equation of a symbol, into the error
// file.
void _dump_eq(Block_slot st, uint32_t record);
void _dump_all_eq(Block_slot st, uint32_t symbol);
// Keeps the title of the error window (GV.errwindow_title).
void _set_errwindow_title(const char *text);
// While it lives, a job's messages below level 6 go to a message list of
// their own (opened by the first of them) titled with the job's title;
// afterwards messages go where they went before.
class Job_message_list {
public:
    explicit Job_message_list(const char *title);
    ~Job_message_list();
    Job_message_list(const Job_message_list &) = delete;
    Job_message_list &operator=(const Job_message_list &) = delete;

private:
    int no_err_file_, log_only_;
};
