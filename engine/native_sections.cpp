// The run's sections in native code: made once code generation
// has written the section lists, kept with the list each was made from, and
// released before the run pool that holds those lists is cleared.
#include "engine/interp_internal.h"
#include "engine/native_code.h"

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

}  // namespace

void native_release_sections() {
    for (Section_code &s : sections) {
        native_free_list(s.code);
        s = {};
    }
}

void native_compile_sections() {
    native_release_sections();
    for (int i = 0; i < NATIVE_SECTIONS; i++) {
        sections[i].list = GV.section_code[i];
        sections[i].code = native_compile_list(GV.section_code[i], i >= PER_STEP_SECTIONS);
        made[i] = native_list_stats(sections[i].code);
    }
}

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
