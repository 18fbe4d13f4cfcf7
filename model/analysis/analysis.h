// The model analysis: what the engine needs, derived from a model's parsed
// equation trees after it is read. _analyze_eq types every symbol, rebuilds
// the subscript ranges, families and shapes, checks every equation's left
// and right side, collects the use lists, numbers the value slots, fills
// the value array with the constants, builds the lookup records, checks
// that each element is defined once and that the equations can be ordered.
// Every problem is reported with a numbered message and the analysis goes
// on; GV.msg_count[5] decides whether the model can be simulated.
//
// Also declared here is what later subsystems use of the analysis: range
// lists and shapes, the loop context of one equation element, the ordering
// (which the code-generation driver runs with code emission switched on),
// the re-reading of function-defined constants and data links for a run,
// and the hooks through which the analysis reaches subsystems that register
// themselves when they start.
//
// Other folders may include, besides this header:
//   model/analysis/units_expr.h   unit expressions, their algebra and text
//   model/analysis/units_check.h  the units check of a model
//   model/analysis/model_query.h  the model questions of plug-in libraries
// The folder's other headers are its own: analysis_internal.h (the passes
// and their shared state), eq_order_internal.h (the ordering's stack),
// units_check_internal.h and units_internal.h (the units modules).
//
// Calls out of the stage: the printers of model/text (messages and dumps),
// and the run data of rundata/ (the model questions about loaded runs).
//
// The analysis trusts no tree: before anything walks them, every equation
// record is checked (its nodes stay inside the record, no node is reached
// twice, nesting stays within TREE_DEPTH_LIMIT, names are symbols); a model
// with a damaged tree is reported and not analysed further.
#pragma once

#include <stdint.h>

#include <vector>

#include "model/store/store.h"

// ------------------------------------------------------------ messages
// Numbered messages of the analysis (level 5 unless said):
//   461  a TIME BASE argument is neither a number nor a constant
//   464  TIME STEP's units are not a single unit
//   465  (4) a data variable has no equation
//   467-472, 482-488  references, subscripts and places of names
//   489-492  equation kinds of one symbol
//   493-509  ranges, families and mappings (500, 501 at level 1)
//   510, 511 (2)  use of a symbol marked not to be used, unused symbols
//   512-515  definitions of elements (515 at level 1)
//   516-533  data links, constants and lookups (517, 522, 527, 528 at
//            level 1; 530, 531 at level 0)
//   535, 536  string equations
//   538-551  ordering (547 at level 10)
//   2339, 2629  functions of time in ":=" equations, :EXCEPT: entries
// Messages of our own, each with the symbol's name:
enum : int {
    MSG_ANALYSIS_TREE_DAMAGED = 1888,   // "%s": an equation record or tree of the symbol is damaged
    MSG_ANALYSIS_TREE_TOO_DEEP = 1889,  // "%s": an equation of the symbol nests deeper than TREE_DEPTH_LIMIT
    MSG_RANGE_TOO_DEEP = 1890,          // "%s": range definitions nest deeper than RANGE_DEPTH_LIMIT
    MSG_TOO_MANY_ELEMENTS = 1891,       // "%s": with this symbol the model has more elements than it can hold
};
// Nesting of child links the analysis follows in one equation tree, and of
// range definitions inside range definitions.
constexpr uint32_t TREE_DEPTH_LIMIT = 2000;
constexpr uint32_t RANGE_DEPTH_LIMIT = 200;

// ------------------------------------------------------------ the analysis
// Analyses the model (both callers pass numbering 1 and quiet 1).
void _analyze_eq(Block_slot model, int numbering, int quiet);
// The same, in the form of model_hooks.analyze (the result is 0).
int analyze_eq_hook(Block_slot model, int numbering, int quiet);

// ------------------------------------------------------------ ranges and shapes
// A Range_list of Model_header.ranges: family, element count n, mapping
// count m, then n element symbols and m target ranges. Reload after any
// allocation in the ranges block.
struct Range_view {
    uint32_t index;         // word index of the list
    uint32_t family;        // word 0
    uint32_t n;             // word 1
    uint32_t m;             // word 2
    uint32_t *elements;     // words 3 .. 3+n-1
    uint32_t *targets;      // words 3+n .. 3+n+m-1
};
// False when list is not a list inside the ranges block.
bool range_view(Block_slot st, uint32_t list, Range_view *out);
// The list of a range or an element (its value_a), or 0.
uint32_t symbol_range_list(Block_slot st, uint32_t symbol);
// The family range of a range or an element (word 0 of its list), or 0.
uint32_t symbol_family_range(Block_slot st, uint32_t symbol);

// A Shape_record of Model_header.shapes, or null when index is none.
// Inline: the equation checks ask it for every reference.
// shape_in takes the shapes block itself, for a caller that holds it.
inline Shape_record *shape_in(Block_slot b, uint32_t index) {
    if (!b || !*b || index < BLOCK_HEADER_WORDS) return nullptr;
    if ((uint64_t)index + SHAPE_WORDS > block_header(b)->next_free) return nullptr;
    return (Shape_record *)(*b + index);
}
inline Shape_record *shape_at(Block_slot st, uint32_t index) { return shape_in(st_block(model_header(st)->shapes), index); }
// Element count of a symbol's shape (1 for scalars and symbols without one).
uint32_t symbol_total(Block_slot st, uint32_t symbol);
// Element count of a shape: 1 for none and for an exception shape.
inline uint32_t shape_total(const Shape_record *s) { return !s || s->n_included != 0 ? 1 : s->count; }
// The same for a symbol record, given its table's shapes block (a caller
// that holds the block reads it without going through the table again).
// Inline: code generation asks it for every variable reference.
inline uint32_t symbol_total_in(Block_slot shapes, const Symbol_record *symbol) {
    return shape_total(shape_in(shapes, symbol->shape));
}
// base 0: the full shape over the families of the given subscripts
// (created when needed); base != 0: the exception shape of the given
// subscripts over that base shape. No dimensions gives the scalar shape 5.
uint32_t find_dims(Block_slot st, const uint32_t *dims, int n_dims, uint32_t base);
// Marks in map (one byte per element of the base shape) the elements the
// exception shape covers; the number of marks, at most 32000.
uint32_t populate_except_ptr(Block_slot st, uint32_t except_shape, uint32_t base, uint8_t *map);
// The byte map of an exception shape built by the last analysis of st
// (one byte per element of its base), or null.
const uint8_t *exception_map(Block_slot st, uint32_t except_shape);
// The exception shape the last analysis of st built for an :EXCEPT:
// entry node (the analysis keeps the association; the stored tree is not
// changed), or 0.
uint32_t exception_shape_of(Block_slot st, const Eq_node *entry);
// Nonzero when the element at position (from the symbol's first slot) is
// covered by an entry of the :EXCEPT: list that starts at list.
int check_exception(Block_slot st, const Eq_node *list, uint32_t position);

// ------------------------------------------------------------ loop context
// One equation element under ordering or code generation: the equation's
// left-side subscripts (element or range) with the position of the element
// handled in each range's list, and the "!" ranges of a vector function
// with their positions.
struct Loop_context {
    int32_t n_eq_loops;
    int32_t n_vec_loops;
    int32_t eq_ranges[8];
    int32_t eq_pos[8];
    int32_t vec_ranges[8];
    int32_t vec_pos[8];
};
static_assert(sizeof(Loop_context) == 136, "loop context is 136 bytes");

// ------------------------------------------------------------ equation checks
// Subscript symbols of a reference into out (8 entries): their number, 0
// for a plain name or no node, -1 on error (reported).
int _find_subs(Block_slot st, const Eq_node *node, uint32_t *out, int dup_check);

// ------------------------------------------------------------ constants, lookups, data
// Request of a constant-definition function (in memory only).
struct Constdef_request {
    uint32_t mark;          // CONSTDEF_MARK
    const char *name;       // the constant's name
    float **rows;           // one pointer per row, set by the function: a float per column
    uint32_t columns;
    uint32_t n_rows;
};
constexpr uint32_t CONSTDEF_MARK = 0xF722438Eu;

// Request of a data-definition function (in memory only).
struct Datadef_column {
    float *x;
    float *y;
    uint32_t n_points;
};
struct Datadef_request {
    uint32_t mark;          // DATADEF_MARK
    const char *name;       // the first element concerned
    float *common_x;        // set by the function; null when every column has its own
    void **columns_data;    // one per column: a y array (common x), else a Datadef_column
    uint32_t columns;
    uint32_t n_common;      // points of the common x array
};
constexpr uint32_t DATADEF_MARK = 0x33F27413u;

// One data element fed by a data-definition function during a run.
struct Datalink_record {
    float *value;           // the element's value
    float *x;
    uint32_t zero;
    uint32_t n_points;
    float *y;
    Datalink_record *next;
    uint8_t interpolation;  // 0, 1 (hold backward), 2 (look forward), 3 (raw)
    uint8_t connection;     // GV.live_connection_kind when there is one
};

// all 1 (analysis): every constant into GV.values; all 0 (run
// preparation): only the constant-definition calls, into values.
void _get_cnst(Block_slot st, float *values, int all, int quiet);
// mode 0: data variables (records linked after tail, or from *first_out
// when tail is null; with neither only the left sides are checked), mode 1
// data-linked lookups for a run, mode 2 the same at analysis. Returns the
// last record (mode 0) or null.
Datalink_record *_get_datalink_values(Block_slot st, Datalink_record *tail, Datalink_record **first_out, int mode,
                                      int quiet);
// Largest point count of a data-linked lookup read by the last analysis.
uint32_t analysis_max_link_points();

// ------------------------------------------------------------ time
void setup_time_units(Block_slot st);
void _update_time_bases(Block_slot st);

// ------------------------------------------------------------ ordering
// One ordering root of the phase in GV.exog_flag (-1 data equations, 0
// auxiliaries, 1 initial values, 2 re-initial values): the symbol (slot 0)
// or one element (slot = its value slot). GV.elem_marks must hold one byte
// per value slot. With GV.emit_code set, each finished symbol's code goes
// to the section list through the emission hooks below.
void first_chk_comp(Block_slot st, uint32_t symbol, uint32_t slot);
// first_chk_comp on each root in turn (slot 0), the roots of one phase in
// their order. Where an earlier walk of this model, in this phase, went
// from the same roots and the same marks and met only whole symbols, no
// loop and no message (as most of the code generation's walks repeat the
// analysis's), its outcome is handed out again without a search.
void order_roots(Block_slot st, std::vector<uint32_t> roots);
// A new loop context when the equation whose left side is lhs defines the
// element at slot of symbol (into *out), else false.
bool find_eqn(Block_slot st, const Eq_node *lhs, uint32_t slot, uint32_t symbol, Loop_context *out);
// The element that range takes under the loops of GV.loop_vars (set 0
// equation loops, 1 vector loops); with want_element 0 the result is 1
// when found. 0 when no loop binds it (reported).
uint32_t _find_for(Block_slot st, uint32_t range, int set, uint32_t *mapping_slot, int *loop_index, int want_element);

// ------------------------------------------------------------ hooks
// What the analysis calls in other subsystems. A null entry means the
// service is absent: a definition function then fails (its message is
// reported), the other entries do nothing.
struct Analysis_hooks {
    // Data exchange (subsystem 4).
    int (*execute_constdef_func)(Block_slot st, const Eq_node *call, Constdef_request *request, int report);
    int (*execute_datadef_func)(Block_slot st, const Eq_node *call, Datadef_request *request, int mode, int quiet);
    // Element names of a data-defined subscript: their number and a scratch
    // array of their symbol indexes.
    int (*execute_subdef_func)(Block_slot st, const Eq_node *call, uint32_t **out);
    int (*vdde_terminate_all)();
    // Dialogs: refresh the subscript choices of the current model.
    void (*set_subscript_list)(Block_slot st, int flag);
    // Code generation: append the code of the symbol's equations for the
    // current phase (single: only the equation whose root is root; ctx: as
    // items for that element); the number of section items so far; turn the
    // items from first_item on into one SIMULTANEOUS block.
    void (*output_interp_eq)(Block_slot st, uint32_t symbol, int single, const Loop_context *ctx,
                             const Eq_node *root);
    uint32_t (*section_count)();
    void (*close_simultaneous)(uint32_t first_item, int solver);
};
extern Analysis_hooks analysis_hooks;
