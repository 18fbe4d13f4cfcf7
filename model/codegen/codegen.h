// Code generation: equation trees into interpreter code blocks
// (model/codegen/code_block.h), and the driver that orders them into the
// run's section lists (GV.section_code, GV.exog_var_list).
//
// Other folders may include, besides this header:
//   model/codegen/opcodes.h      the opcode table
//   model/codegen/code_block.h   the layout of code blocks and their walkers
//   model/codegen/opcode_args.h  how each built-in's arguments are passed
// Everything else of the folder is file-local.
//
// Calls out of the stage: the analysis's ordering (which emits each
// finished equation here), the printers of model/text (dumps with
// messages), and the interpreter's message numbers in engine/interp.h (a
// block deeper than the interpreter's stack).
//
// Every block, table and list is allocated in GV.run_pool (created here
// when the run set-up has not made one yet) and lives until that pool is
// dropped. The value bases in the code are addresses inside GV.values and
// GV.rates, so both arrays must exist before generation.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/codegen/code_block.h"
#include "model/store/store.h"

// ------------------------------------------------------------ generation
// Builds the subscript position tables and exception flag arrays; 1.
int _crt_subvec(Block_slot st);
// Compiles every equation record of symbol sym; each record's code word
// then names its entry of the equation-code table.
void _crt_instr(Block_slot st, uint32_t sym);
// The code of an equation record (null when it has none this run).
Eq_code_pair *eq_code_of(const Eq_record *r);
// Forgets the equation-code table (start of a generation; safe after the
// run pool it lived in was replaced).
void eq_code_reset();

// Forgets the subscript position tables and exception flag arrays: they
// live in the run pool and go with it.
void code_tables_reset();

// The position table of a range (one position per element), or null.
const int32_t *sub_table_of(uint32_t range_sym);
// The range whose table this is (0 when none); *target gets the mapped-to
// range of a mapping table, 0 for the range's own table.
uint32_t sub_table_range(const void *table, uint32_t *target);
// The number of positions of a range's own table (its element count); 0
// for any other address.
int sub_table_count(const void *table);

// ------------------------------------------------------------ driver
// Compiles the model and fills the section lists; leaves them untouched
// when the generator reported level-5 errors. mode: 0 a simulation.
// section_runs: how often the run will evaluate each per-step section, as
// far as its set-up can tell (0: not known); the per-step lists take their
// run form only for a run that repays the making of it.
void _create_instr(Block_slot st, int mode, long section_runs = 0);
// The fewest section evaluations for which the per-step lists take their
// run form (making it costs about as much as ninety interpreted runs of
// the plain code save). Tests of the run form on short runs set it to 0.
extern long code_min_pack_runs;

// Section list under construction (used by the ordering).
void addinstr(Code_word *code);
// An Element_code item for one element of block code (loop positions).
void addinstr_element(const int32_t positions[CODE_MAX_LOOPS], Code_word *code);
// Takes the last item back off the list under construction.
Code_word *section_take_last();
// Appends a Simultaneous_block running the zero-ended array members
// (op 95 when solver, else op 89).
void add_simultaneous_block(Code_word **members, int solver);
// Appends the code of sym's equations for the current phase (GV.exog_flag).
void output_interp_eq(Block_slot st, uint32_t sym);
// The same, with single != 0 only for the equation whose tree holds root;
// with ctx, each item is an Element_code for that element (its equation
// loop positions). The ordering reaches it through its emission hooks.
struct Loop_context;
void output_interp_eq(Block_slot st, uint32_t sym, int single, const Loop_context *ctx, const Eq_node *root);

// ------------------------------------------------------------ plausitest
// What a plausitest run (mode 1 to 3) asks of the analyses; a null entry
// compiles as when no test is selected.
struct Ptest_codegen_hooks {
    // 1 when a selected test drives the test input var.
    int (*has_active_test)(Block_slot st, uint32_t var);
    // 1 when the inline test node is selected.
    int (*test_selected)(Block_slot st, const Eq_node *node);
    // The test relations that drive variables in this run.
    std::vector<const Eq_node *> (*active_tests)(Block_slot st);
    // The record of a comparison of a consequence (the crossing or
    // at-least-once node before it, or null).
    void *(*new_compare)(const Eq_node *test, const Eq_node *comparison);
    // The record of a TIME TRANSITION node (null: the node is refused).
    void *(*init_transition)(Block_slot st, const Eq_node *node, uint32_t var);
};
extern Ptest_codegen_hooks ptest_codegen_hooks;
// The code that a test relation (its first operand the driven variable,
// its second the test value) gives; *target the driven variable. Null
// when it cannot be compiled (reported).
Code_word *crt_test_instr(Block_slot st, const Eq_node *relation, uint32_t *target);

// Section names for dumps: rate, delay, tstep, aux, init, reinit,
// init_time, init_tstep.
extern const char *const section_names[8];

// ------------------------------------------------------------ dumps
// Text of a block, one instruction a line, without addresses: value bases
// are shown as v[slot] or r[slot] (with the symbol name when st is given),
// position tables and flag arrays by their range, nested blocks by
// position. Stable across runs, for golden tests.
std::string code_dump(Block_slot st, const Code_word *block);
// Text of a section list: each item's dump, sets with their members.
std::string code_dump_list(Block_slot st, Code_word *const *list);
