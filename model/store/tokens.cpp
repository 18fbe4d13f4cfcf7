// The program-wide spelling tables of GGV: the token table (the spelling of
// every equation node kind), the control names, the symbol type names, the
// comments of the control constants and the markers of the model text.
#include "model/store/node_kinds.h"
#include "model/store/store.h"
#include "model/store/symtab_internal.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

// Runs parallel to type_names: entry 6 pairs SYM_LOOKUP with "Lookup". A change in one table needs
// the same change at the same index in the other.
const int type_codes[TYPE_NAME_COUNT] = {
    -1,        SYM_LEVEL, SYM_AUX,        SYM_DATA,       SYM_INITIAL,   SYM_CONSTANT, SYM_LOOKUP,
    SYM_GROUP, SYM_RANGE, SYM_CONSTRAINT, SYM_TEST_INPUT, SYM_TIME_BASE, SYM_GAME,     -2};
const char *const type_names[TYPE_NAME_COUNT] = {
    nullptr,  "Level",      "Auxiliary",  "Data",      "Initial", "Constant", "Lookup",
    "Group",  "Subscript Range", "Constraint", "Test Input", "Time Base", "Game",  "Orphan",
};

const unsigned char settings_marker[9] = {0x3A, 0x4C, 0x7F, 0x3C, 0x25, 0x5E, 0x45, 0x21, 0x40};

}  // namespace

void assign_toklist() {
    // Every entry starts as an empty string, so a kind without a spelling reads as "" and not as
    // null. It also makes tokens[0] non-null, which model_strings_ready takes as the sign that the
    // table is filled.
    for (int t = 0; t < TOKEN_COUNT; t++) GGV.tokens[t] = "";
#define KES_NODE_KIND_TEXT(num, name, text) \
    if (*text) GGV.tokens[num] = text;
    KES_NODE_KINDS(KES_NODE_KIND_TEXT)
#undef KES_NODE_KIND_TEXT
}

void setup_model_strings() {
    GGV.time_name = "Time";
    GGV.time_step_name = "TIME STEP";
    GGV.saveper_name = "SAVEPER";
    GGV.initial_time_name = "INITIAL TIME";
    GGV.final_time_name = "FINAL TIME";
    GGV.noise_seed_name = "NOISE SEED";
    // Takes string ids 2367 to 2370. The next one, 2371, fills in for the null entry of
    // type_names.
    for (int i = 0; i < 4; i++) GGV.control_comments[i] = fsid2str(2367 + i);
    for (int i = 0; i < TYPE_NAME_COUNT; i++) {
        GGV.type_codes[i] = type_codes[i];
        GGV.type_names[i] = type_names[i] ? type_names[i] : fsid2str(2371);
    }
    // The marker has no terminating zero, so it is copied by count.
    for (int i = 0; i < 9; i++) GGV.settings_marker[i] = settings_marker[i];
    GGV.sketch_markers[0] = "\\\\\\---/// Sketch information - do not modify anything except names";
    GGV.sketch_markers[1] = "///---\\\\\\";
}

// Each half is judged by one entry that its setup function sets, so repeated calls do no further
// work.
void model_strings_ready() {
    if (!GGV.time_name) setup_model_strings();
    if (!GGV.tokens[0]) assign_toklist();
}

void _setup_functions(const char *path) {
    if (model_hooks.setup_external_functions) model_hooks.setup_external_functions(path);
}
