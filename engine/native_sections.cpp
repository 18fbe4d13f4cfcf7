// The run's sections in native code: made once code generation
// has written the section lists, kept with the list each was made from, and
// released before the run pool that holds those lists is cleared.
#include <vector>

#include "engine/interp_internal.h"
#include "engine/native_code.h"
#include "model/model.h"

namespace {

// Sections made native: rate, delay, TIME STEP, auxiliaries, and the
// initial ones (initial values, their recomputation, initial TIME and TIME
// STEP), which run once a run: of those only the blocks of several
// elements, whose loops repay their making.
constexpr int NATIVE_SECTIONS = 8, PER_STEP_SECTIONS = 4;

struct Section_code {
    Native_list *code;
    uintptr_t **list;  // the list it was made from
};
Section_code sections[NATIVE_SECTIONS];
// What the latest making gave, kept after the code is released with its run.
Native_list_stats made[NATIVE_SECTIONS];

// The Euler step over the level slots, v[i] = r[i] * h + v[i] in the
// order the compiled loop computes it, as a block of one loop: the block,
// its position table, the list holding it, and what it was made for.
struct Euler_code {
    Native_list *code = nullptr;
    std::vector<Code_word> block;
    std::vector<int32_t> positions;
    uintptr_t *list[2] = {};
    float *values = nullptr, *rates = nullptr;
    uint32_t n = 0;
    Native_list_stats made{};  // kept after the code is released
} euler_section;

void make_euler(uint32_t n) {
    euler_section.n = n;
    euler_section.made = {};
    euler_section.values = GV.values;
    euler_section.rates = GV.rates;
    if (n < 8 || !GV.values || !GV.rates) return;
    euler_section.positions.resize(n);
    for (uint32_t i = 0; i < n; i++) euler_section.positions[i] = (int32_t)i;
    const auto loop = [](std::vector<Code_word> &b) {
        for (Code_word w : {(Code_word)OP_INDEX_LOOP, (Code_word)0, (Code_word)euler_section.positions.data(), (Code_word)1})
            b.push_back(w);
    };
    std::vector<Code_word> &b = euler_section.block;
    b = {1, n};
    loop(b);
    b.insert(b.end(), {(Code_word)OP_DEST, (Code_word)GV.values});
    loop(b);
    b.insert(b.end(), {(Code_word)OP_PUSH_VAR, (Code_word)GV.rates, (Code_word)OP_PUSH_VAR, (Code_word)&GV.time_step,
                       (Code_word)OP_MUL});
    loop(b);
    b.insert(b.end(), {(Code_word)OP_PUSH_VAR, (Code_word)GV.values, (Code_word)OP_ADD, (Code_word)OP_END});
    euler_section.list[0] = (uintptr_t *)b.data();
    euler_section.list[1] = nullptr;
    euler_section.code = native_compile_list(euler_section.list);
    euler_section.made = native_list_stats(euler_section.code);
}

}  // namespace

long native_min_section_runs = 32;

void native_release_sections() {
    for (Section_code &s : sections) {
        native_free_list(s.code);
        s = {};
    }
    native_free_list(euler_section.code);
    euler_section.code = nullptr;
}

void native_compile_sections(long section_runs) {
    native_release_sections();
    const bool few_runs = section_runs > 0 && section_runs < native_min_section_runs;
    for (int i = 0; i < NATIVE_SECTIONS; i++) {
        sections[i].list = GV.section_code[i];
        sections[i].code = native_compile_list(GV.section_code[i], i >= PER_STEP_SECTIONS || few_runs);
        made[i] = native_list_stats(sections[i].code);
    }
    make_euler(GV.model ? model_header((Block_slot)GV.model)->n_level_slots : 0);
}

bool native_euler_step(uint32_t n) {
    if (!euler_section.code || n != euler_section.n || GV.values != euler_section.values || GV.rates != euler_section.rates) return false;
    // The equation being computed stays as the sections left it (a fault
    // after the step names it).
    float *const dest = SS.dest;
    const int dest_elm = SS.dest_elm;
    native_run_list(euler_section.code);
    SS.dest = dest;
    SS.dest_elm = dest_elm;
    return true;
}

Native_list_stats native_euler_stats() { return euler_section.made; }

bool native_run_section(int index) {
    if (index < 0 || index >= NATIVE_SECTIONS) return false;
    const Section_code &s = sections[index];
    if (!s.code || s.list != GV.section_code[index]) return false;
    native_run_list(s.code);
    return true;
}

Native_list_stats native_section_stats(int index) {
    if (index < 0 || index >= NATIVE_SECTIONS) return {};
    return made[index];
}
