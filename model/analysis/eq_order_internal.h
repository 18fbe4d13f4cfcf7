// Internal interface of the equation ordering: the explicit stack of
// visits (frames) and the scan items inside a frame, shared by the search
// (eq_order.cpp) and the scan of expressions with the resolution of
// references under a loop context (eq_scan.cpp).
#pragma once

#include <stdint.h>

#include <unordered_set>
#include <vector>

#include "model/analysis/analysis_internal.h"

enum Order_stage {
    ST_NEXT_EQ,
    ST_SCAN,
    ST_AFTER_SCAN,
    ST_AFTER_EQS,
    ST_RETRY,
    ST_RETRY_LOOP,
    ST_RETRY_END,
    ST_DEFERRED,
    ST_RETRY_FINISH,
    ST_COMPLETE,
};

constexpr int CTX_NONE = -1;   // symbol level
constexpr int CTX_FRAME = -2;  // the frame's element context

// An item of a frame's scan: a chain of sibling nodes to walk, the loop
// over the combinations of a vector function's "!" ranges, or the check
// that follows a VECTOR ELM MAP call.
struct Order_scan_item {
    enum Kind : uint8_t { CHAIN, VECTOR, MAP_END } kind;
    const Eq_node *node;   // CHAIN: next node to scan; VECTOR: the operand
    int ctx = CTX_NONE;    // CHAIN: whose context; VECTOR: its loop in the frame's vectors
    int mark = 0;          // MAP_END: level-3 count when the scan began
};

// The state of a VECTOR item's loop, kept beside the scan items: a CHAIN
// item scanned under it names it by its index.
struct Order_vector_loop {
    Loop_context local;          // the context with the vector loops
    uint32_t counts[8];          // elements of each vector loop
    bool started;
    const Eq_node *condition;    // kind 162: the condition operand
};

struct Order_defining {
    const Eq_node *root;
    Loop_context ctx;
};

// The plain fields of a frame, reset as a whole when a frame is reused.
struct Order_frame_fields {
    uint32_t sym = 0, slot = 0;
    Order_stage stage = ST_NEXT_EQ;
    int d0 = 0;
    uint32_t eq = 0;                       // equation record being handled
    uint32_t self_sym = 0, self_slot = 0;  // references that are skipped (kind 87)
    const Eq_node *parts[2] = {};
    int n_parts = 0, part = 0;
    uint32_t retry_slot = 0, retry_end = 0;
    // A symbol-level scan of a part from its list of references (listed):
    // the next entry and the end in ORD.parts.refs.
    bool listed = false;
    uint32_t ref_next = 0, ref_end = 0;
    size_t def_index = 0;
    bool def_started = false;
    uint32_t def_slot = 0, def_end = 0;
};

struct Order_frame : Order_frame_fields {
    // The element context of the equation record being handled (element
    // level only): find_eqn sets it before anything reads it, so a reused
    // frame does not clear it.
    Loop_context ctx;
    std::vector<Order_scan_item> scan;
    std::vector<Order_vector_loop> vectors;     // loops of the VECTOR items in scan, innermost last
    std::vector<Order_defining> defining;       // element level: the equations defining the slot
    std::vector<uint32_t> filled;               // slots a vector assignment fills
    std::vector<uint32_t> saved_deferred;
};

// The search's stack of frames. A popped frame is kept and handed out
// again with its lists emptied but their storage kept, so the ten
// thousands of visits of a large model do not each allocate their lists
// anew.
class Order_frame_stack {
public:
    bool empty() const { return depth_ == 0; }
    size_t depth() const { return depth_; }
    Order_frame &at(size_t i) { return frames_[i]; }
    Order_frame &back() { return frames_[depth_ - 1]; }
    void pop_back() { depth_--; }
    void clear() { depth_ = 0; }
    void shrink_to_fit() {
        frames_.resize(depth_);
        frames_.shrink_to_fit();
    }
    void emplace_back() {
        if (depth_ == frames_.size()) {
            frames_.emplace_back();
        } else {
            Order_frame &f = frames_[depth_];
            // Copied from a blank record: a few wide moves, where building
            // a fresh one takes a string store that is slow to start.
            static const Order_frame_fields blank;
            static_cast<Order_frame_fields &>(f) = blank;
            f.scan.clear();
            f.vectors.clear();
            f.defining.clear();
            f.filled.clear();
            f.saved_deferred.clear();
        }
        depth_++;
    }

private:
    std::vector<Order_frame> frames_;
    size_t depth_ = 0;
};

// What the scan of a part of an equation (by its first node) reaches at
// symbol level, in the order it reaches it: the symbols of its references.
// Walked once, the lists serve every later scan of the part in this
// ordering and in the code generation's (each phase walks the model's
// equations again), until the next analysis or another model's.
class Part_references {
public:
    // The list of part, an equation part of symbol s of model st, into
    // [*begin, *end) of refs.
    void find(Block_slot st, uint32_t s, const Eq_node *part, uint32_t *begin, uint32_t *end) {
        // In line: the part its symbol's scan found last, as most are.
        const size_t key = s / SYMBOL_WORDS;
        if (owner_ == st && key < by_symbol_.size() && by_symbol_[key].part == part) {
            *begin = by_symbol_[key].begin;
            *end = by_symbol_[key].end;
            return;
        }
        find_listed(st, s, part, begin, end);
    }
    void clear();
    std::vector<uint32_t> refs;

private:
    struct Entry {
        const Eq_node *part;
        uint32_t begin, end;
    };
    // By symbol (its record's index / 16): the part of it found last, which
    // is the one a later phase asks for again (a symbol's one equation
    // scanned alike), found without the table.
    std::vector<Entry> by_symbol_;
    // The parts that a later part of their symbol moved out of by_symbol_:
    // open addressing, a power of two in size.
    std::vector<Entry> table_;
    void find_listed(Block_slot st, uint32_t s, const Eq_node *part, uint32_t *begin, uint32_t *end);
    void keep(const Entry &e);
    std::vector<const Eq_node *> walk_;
    size_t used_ = 0;
    Block_slot owner_ = nullptr;
    size_t slot_of(const Eq_node *part) const;
};

// A walk of one phase's roots (order_roots) kept for a later walk of the
// same roots from the same marks: only a plain walk, one that visited
// whole symbols alone, met no loop and reported nothing, so that its
// outcome is the symbols it completed, in their order.
struct Order_record {
    Block_slot st = nullptr;
    int constraint_mode = 0;
    uint32_t time_base = 0;
    std::vector<uint32_t> roots;
    // The walk's marks (ORD.marks) as it began: all that a plain walk reads
    // of a symbol.
    std::vector<uint8_t> start;
    std::vector<uint32_t> completed;
};

struct Ordering_state {
    Block_slot st = nullptr;
    Part_references parts;
    uint32_t n_slots = 0;
    Order_frame_stack frames;
    int simul_depth = 0;
    uint32_t simul_solver = 0;
    std::vector<uint32_t> simul_list;
    std::vector<uint32_t> deferred;
    std::unordered_set<uint32_t> deferred_set;
    Loop_context loop_vars{};
    // By phase (-1 to 2): the last plain walk of order_roots.
    Order_record records[4];
    // While order_roots walks: the symbols completed, and whether the walk
    // is still plain (a frame of an element, a loop met and a message each
    // end that).
    bool recording = false;
    bool plain = false;
    std::vector<uint32_t> completed;
    // Each symbol record's state for a walk, a byte (ORDER_*) by its word
    // index / SYMBOL_WORDS, and its first equation: what the walk asks of
    // every reference it meets and every symbol it visits, in 5 bytes a
    // record where the records take 64. Loaded from the records when a walk
    // begins (load_marks), the marks are the walk's own
    // until it ends and puts them back (store_marks): nothing the walk calls
    // reads a record's marks, nor changes a type or a first equation.
    std::vector<uint8_t> marks;
    std::vector<uint32_t> first_eqs;
    std::vector<uint8_t> loaded;  // the marks as loaded
};
extern Ordering_state ORD;

constexpr const char *CHAIN_LINE = "                                :  %s";

inline int phase() { return GV.exog_flag; }
inline uint16_t done_bit() { return phase() == 0 ? 0x0004 : 0x0008; }
inline bool new_error() { return level5_count() > GV.err_mark; }
inline bool signalled() { return level3_count() > GV.simul_mark; }

// A symbol record's flags; its ordering marks are smark's while a walk runs.
inline uint16_t sflags(uint32_t s) { return symbol_at(ORD.st, s)->flags; }
inline uint8_t stype(uint32_t s) { return symbol_at(ORD.st, s)->type; }

// Whether symbols of a type take part in the ordering of the current phase.
inline bool takes_part(uint8_t type) {
    return type == SYM_AUX || type == SYM_TIME_BASE ||
           (phase() != 0 && (type == SYM_LEVEL || type == SYM_INITIAL || type == SYM_DATA)) || SS.constraint_mode;
}

// A symbol's byte of ORD.marks: whether its type takes part in the phase,
// whether it is an auxiliary (both fixed while a walk runs), and its marks:
// done in the phase (the record's done_bit()), being visited (0x0010), and
// done in the other phase too (an error stops the symbol in both).
enum : uint8_t { ORDER_TAKES_PART = 1, ORDER_AUX = 2, ORDER_DONE = 4, ORDER_VISITING = 8, ORDER_DONE_OTHER = 16 };
inline uint8_t smark(uint32_t s) { return ORD.marks[s / SYMBOL_WORDS]; }
// ORD.marks and ORD.first_eqs from the records of model st, for the current
// phase: a walk begins with it.
void load_marks(Block_slot st);
// The marks back into the records' flags: a walk ends with it.
void store_marks(Block_slot st);
// The symbol-level marks of s, set and cleared in ORD.marks while a walk
// runs (store_marks puts them on the records).
inline void set_mark(uint32_t s, uint8_t m) { ORD.marks[s / SYMBOL_WORDS] |= m; }
inline void clear_mark(uint32_t s, uint8_t m) { ORD.marks[s / SYMBOL_WORDS] &= (uint8_t)~m; }
// Visited to the end: done, no longer being visited.
inline void set_completed(uint32_t s) {
    uint8_t &m = ORD.marks[s / SYMBOL_WORDS];
    m = (uint8_t)((m & ~ORDER_VISITING) | ORDER_DONE);
}
// True when a visit of symbol s can push no frame and change nothing: s
// takes no part in this phase, or it is done while no SIMULTANEOUS set is
// open. The scan tests it before it calls order_visit for a reference.
inline bool visit_idle(uint32_t s) {
    const uint8_t m = smark(s);
    return !(m & ORDER_TAKES_PART) || (ORD.simul_depth == 0 && (m & ORDER_DONE));
}

// The search (eq_order.cpp): visits a symbol or element (pushes a frame
// when it must be scanned, then true); s is a checked symbol record
// (sym_ok).
bool order_visit(uint32_t s, uint32_t slot);

// The scan (eq_scan.cpp).
// The element that the loop of range r is at.
uint32_t loop_element(Block_slot st, uint32_t r, int32_t pos);
// The scan of the frame on top, resumed: walks its chains until a visit
// pushes a frame (then true), an error is raised, no chain is left on top,
// or a vector loop or a VECTOR ELM MAP check comes next.
bool scan_step();
// The symbols of the references the scan of a chain at symbol level
// reaches (as scan_step walks it with no element context), in that order;
// chains is the walk's stack (its storage kept from call to call).
void chain_references(Block_slot st, const Eq_node *chain, std::vector<uint32_t> *out,
                      std::vector<const Eq_node *> &chains);
// Marks as visited the slots a vector assignment at element level fills.
void vector_fill(Order_frame &f, const Eq_node *root);
