// The program-wide spelling tables of GGV: the token table (the spelling of
// every equation node kind), the control names, the symbol type names, the
// comments of the control constants and the markers of the model text.
#include "model/model.h"
#include "model/symtab_internal.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

// The kind serves directly as an index into GGV.tokens, with no range check, so it must lie from 0
// to TOKEN_COUNT - 1.
struct Token_spelling {
    int kind;
    const char *text;
};

// Kinds may be missing, and several may share a spelling: 8, 17, 23 and 38 are all "=". A spelling
// therefore does not identify its kind. If a kind were listed twice, the later row would win.
const Token_spelling token_spellings[] = {
    {1, ":NOT:"},
    {2, "("},
    {3, ")"},
    {4, "-"},
    {8, "="},
    {12, ":="},
    {15, "TIME BASE"},
    {17, "="},
    {22, "INITIAL"},
    {23, "="},
    {24, "=="},
    {27, ":IS:"},
    {28, ":TEST INPUT:"},
    {29, ":THE CONDITION:"},
    {31, "TABBED ARRAY"},
    {35, "+"},
    {36, "-"},
    {37, "*"},
    {38, "="},
    {39, "/"},
    {40, "^"},
    {41, ":AND:"},
    {42, ":OR:"},
    {43, "<>"},
    {44, "<"},
    {45, "<="},
    {46, ">"},
    {47, ">="},
    {48, ","},
    {49, ","},
    {50, "->"},
    {51, ":IMPLIES:"},
    {52, "TIME TRANSITION"},
    {53, ":LOOK FORWARD:"},
    {54, ":HOLD BACKWARD:"},
    {55, ":INTERPOLATE:"},
    {56, "TIME SHIFT"},
    {57, "<"},
    {58, "<="},
    {59, ">"},
    {60, ">="},
    {61, "="},
    {63, ":"},
    {64, ":RAW:"},
    {65, "="},
    {66, ";"},
    {67, "=="},
    {68, ":EXCEPT:"},
    {70, "GAME"},
    {71, "INTEG"},
    {73, "ACTIVE INITIAL"},
    {74, "REINITIAL"},
    {77, "A FUNCTION OF"},
    {78, "DELAY MATERIAL"},
    {79, "DELAY INFORMATION"},
    {80, "DELAY FIXED"},
    {81, ","},
    {82, ","},
    {83, "SAMPLE IF TRUE"},
    {84, "SINTEG"},
    {85, "SIMULTANEOUS"},
    {86, ":IGNORE:"},
    {87, "="},
    {90, "WITH LOOKUP"},
    {137, ":MACRO:"},
    {138, "***************"},
    {153, "<->"},
    {158, "ELMCOUNT"},
    {171, "|"},
    {172, "!"},
    {174, "\n"},
    {175, "~"},
    {176, "]"},
    {177, ","},
    {178, "["},
    {179, "?"},
    {180, "X IF MISSING"},
    {181, "CUMULATE"},
    {182, "CUMULATEF"},
    {183, ":END OF MACRO:"},
    {184, " "},
    {186, "\t"},
    {188, ":CROSSING:"},
    {189, ":AT LEAST ONCE:"},
};

// Paired by position with type_names, so both must be edited together: code 8 at index 1 belongs
// to "Level", and 23 at index 5 to "Constant".
const int type_codes[TYPE_NAME_COUNT] = {-1, 8, 17, 5, 22, 23, 26, 138, 132, 29, 28, 15, 19, -2};
// The null first entry is replaced by message 2371 in setup_model_strings.
const char *const type_names[TYPE_NAME_COUNT] = {
    nullptr,  "Level",      "Auxiliary",  "Data",      "Initial", "Constant", "Lookup",
    "Group",  "Subscript Range", "Constraint", "Test Input", "Time Base", "Game",  "Orphan",
};

// The bytes have no terminating zero, so they must be handled by count and not as a C string.
const unsigned char settings_marker[9] = {0x3A, 0x4C, 0x7F, 0x3C, 0x25, 0x5E, 0x45, 0x21, 0x40};

}  // namespace

void assign_toklist() {
    // Blanking comes first so that kinds absent from the table read as "" and not null. It also
    // makes tokens[0] non-null, which model_strings_ready takes as the sign that the table is
    // filled.
    for (int t = 0; t < TOKEN_COUNT; t++) GGV.tokens[t] = "";
    for (const Token_spelling &s : token_spellings) GGV.tokens[s.kind] = s.text;
}

void setup_model_strings() {
    GGV.time_name = "Time";
    GGV.time_step_name = "TIME STEP";
    GGV.saveper_name = "SAVEPER";
    GGV.initial_time_name = "INITIAL TIME";
    GGV.final_time_name = "FINAL TIME";
    GGV.noise_seed_name = "NOISE SEED";
    // Takes the four consecutive messages 2367 to 2370.
    for (int i = 0; i < 4; i++) GGV.control_comments[i] = fsid2str(2367 + i);
    for (int i = 0; i < TYPE_NAME_COUNT; i++) {
        GGV.type_codes[i] = type_codes[i];
        GGV.type_names[i] = type_names[i] ? type_names[i] : fsid2str(2371);
    }
    for (int i = 0; i < 9; i++) GGV.settings_marker[i] = settings_marker[i];
    // Each pair of backslashes is one character, so this marker begins with three backslashes,
    // three dashes and three slashes.
    GGV.sketch_markers[0] = "\\\\\\---/// Sketch information - do not modify anything except names";
    GGV.sketch_markers[1] = "///---\\\\\\";
}

// Each half is tested by its own pointer, so repeated calls do no work again, and a table already
// filled by a direct call is left alone.
void model_strings_ready() {
    if (!GGV.time_name) setup_model_strings();
    if (!GGV.tokens[0]) assign_toklist();
}

// Does nothing when no hook is installed.
void _setup_functions(const char *path) {
    if (model_hooks.setup_external_functions) model_hooks.setup_external_functions(path);
}
