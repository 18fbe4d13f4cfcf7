// SIMULATE commands: the next run's name and inputs, recorded in the
// model's run set-up, and single constants, lookups and texts set at once in
// the working values (the modification level) that the next run starts
// from; during live simulation a change asks for a re-run.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "dialogs/common/file_dialog.h"
#include "dialogs/change_dialogs.h"
#include "dialogs/interactive_changes.h"
#include "dialogs/lookup_editor.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "rundata/exchange/data_links.h"
#include "rundata/rundata.h"
#include "runtime/blocks.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/trust.h"
#include "runtime/utf8.h"
#include "screens/dispatcher.h"
#include "screens/option_values.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"

namespace {

bool is_given(const char *text) { return text && *text; }
bool off_switch(const char *text) { return !text || text[0] == '0'; }

// A changed working value reaches a live simulation.
void live_follow_up(bool controls) {
    if (!GV.running) return;
    if (controls && screen_runtime_hooks.reset_modvar) screen_runtime_hooks.reset_modvar();
    if (livetune_manual) livetune_pending |= 1;
    else _do_inplace_sim(LIVE_FULL, nullptr, -1, -1);
}

// A working copy made afresh; later runs start from it.
bool fresh_level(int read_changes) {
    if (!ready_interactive_changes(0, read_changes)) return false;
    current_run_setup().from_level = true;
    return true;
}

bool ensure_level() {
    if (GV.mod_values) {
        current_run_setup().from_level = true;
        return true;
    }
    return fresh_level(1);
}

// The run's values become the working values (READRUNCHG, BASED).
int load_run_values(const char *name) {
    mark_all_kdf();
    const Model_run_setup &setup = current_run_setup();
    const double time = setup.resume_at_time ? (double)setup.resume_time : (double)NA;
    const int ok = setup_resume(name, time);
    close_all_kdf(0);
    if (!ok) {
        v_error(8, fsid2str(MSG_BASE_RUN_NOT_LOADED), name);
        return 0;
    }
    return 1;
}

// Run files are opened with their ending, whatever ending a name has.
constexpr Use_ending RUN_FILE{0, true};

int read_run_values(const char *command, const char *o1) {
    if (!GV.game_state && !fresh_level(0)) return 0;
    const Command_file run = command_file(o1, FILTER_RUNS, 0, FILTER_RUNS, 0, 0, 0, RUN_FILE);
    if (run.refused) return 0;
    if (is_command_word(command, "BASED")) current_run_setup().resume_run = run.name;
    int result = 1;
    if (!run.path.empty() && GV.mod_values && !GV.game_state) result = load_run_values(run.path.c_str());
    live_follow_up(true);
    return result;
}

// Points "(x,y)" read from text; a point that does not read is skipped.
void read_points(const char *text, std::vector<float> *x, std::vector<float> *y) {
    const char *p = strchr(text, '(');
    while (p) {
        float a, b;
        if (sscanf(p, "(%g,%g", &a, &b) == 2) {
            x->push_back(a);
            y->push_back(b);
        }
        const char *close = strchr(p, ')');
        const char *comma = close ? strchr(close, ',') : nullptr;
        p = comma ? strchr(comma, '(') : nullptr;
    }
}

bool set_string_value(uint32_t offset, const char *text) {
    Block_slot block = GV.mod_data_series;
    if (!block || !*block || (uint64_t)offset + 7 >= block_header(block)->capacity) return false;
    while (*text && command_blank(text)) text++;
    if (!*text) text = " ";
    const uint32_t w = _cblk_strcpy(block, (*block)[7 + offset], text, 0);
    (*block)[7 + offset] = w;
    return true;
}

int set_value(char *assignment) {
    if (!is_given(assignment)) return 0;
    enum { NONE, CONSTANT, LOOKUP, TEXT } form = NONE;
    char *cut = strchr(assignment, '=');
    if (cut) form = CONSTANT;
    else if ((cut = strchr(assignment, '('))) form = LOOKUP;
    else {
        for (char *p = assignment; *p && form == NONE; p++)
            if (p[0] == ':' && (p[1] | 0x20) == 'i' && (p[2] | 0x20) == 's' && p[3] == ':') form = TEXT, cut = p;
    }
    if (form == NONE) return 0;
    const char rest_first = *cut;
    *cut = 0;
    char *rest = cut + (form == TEXT ? 4 : 1);
    if (!ensure_level()) return 0;
    Block_slot st = (Block_slot)GV.model;
    uint32_t offset = 0;
    const int type = st && *st ? var_type_off(st, assignment, nullptr, &offset, 0, 0) : 0;
    const bool running = GV.sim_phase > 4;
    if (type == SYM_LOOKUP) {
        if (form != LOOKUP || running || GV.game_state) return 0;
        *cut = rest_first;  // the points begin at the parenthesis
        std::vector<float> x, y;
        read_points(cut, &x, &y);
        if (x.empty()) return 0;
        int columns = 0;
        if (!write_level_lookup((int)offset, x, y, (int)x.size(), &columns)) return 0;
        GV.lookups = GV.mod_lookups;
    } else if (type == SYM_STRING) {
        if (form != TEXT || running || GV.game_state) return 0;
        if (!set_string_value(offset, rest)) return 0;
    } else {
        const int wanted = GV.game_state ? SYM_GAME : SYM_CONSTANT;
        if (type != wanted || form != CONSTANT || offset >= model_value_slots()) return 0;
        if (running && !(GV.game_state && type == SYM_GAME)) return 0;
        const float v = str2value(rest);
        if (v == NA) return 0;
        // A live re-run copies the working values on its own thread.
        Mod_level_hold hold;
        if (GV.sim_phase <= 3 || !GV.values) GV.values = GV.mod_values;
        GV.values[offset] = v;
        if (GV.values != GV.mod_values && GV.mod_values) GV.mod_values[offset] = v;
    }
    live_follow_up(false);
    return 1;
}

// A file-name option held to the folder rule (see command_file).
Command_file option_file(const char *o1, uint32_t mask, uint32_t mask2, uint32_t pre, int ending, int mode,
                         Use_ending use = {}) {
    return command_file(o1, mask, mask2, pre, 0, ending, mode, use);
}

// The changes files a run reads: a name without an ending gets a game's
// during a game.
Use_ending changes_ending() { return Use_ending{GV.game_state ? 26 : 3, false}; }

// The files the next run reads, by the command that names them, each with
// the ending the run gives a name that has none.
struct Run_file_list {
    const char *command;
    std::string Model_run_setup::*kept;
    int ending;  // -1: the changes files' ending
};
const Run_file_list Run_file_lists[] = {
    {"CHGFILE", &Model_run_setup::changes_files, -1}, {"OPTPARM", &Model_run_setup::opt_control, 15},
    {"SAVELIST", &Model_run_setup::save_list, 18},    {"SENSSAVELIST", &Model_run_setup::sens_save_list, 18},
    {"SENSITIVITY", &Model_run_setup::sensitivity, 17}, {"PAYOFF", &Model_run_setup::payoff, 16},
};

// DATA and ADDDATA: one file asked for, or a list of data sets (run files).
bool data_files(const char *o1, std::string *kept) {
    kept->clear();
    if (option_asks_user(o1) || (o1 && o1[0] == '!')) {
        const Command_file data = option_file(o1, FILTER_RUNS, 0, FILTER_RUNS, 0, 0, RUN_FILE);
        *kept = data.name;
        return !data.refused;
    }
    const char *list = o1 ? _option_file_name(o1, FILTER_RUNS, 0, FILTER_RUNS, 0, 0, 0) : nullptr;
    return confined_list(list, nullptr, RUN_FILE, kept);
}

}  // namespace

int do_simulate_command(CustomScreen *screen, Block_slot objects, char *command, CommandOption *options, int check) {
    (void)screen;
    (void)objects;
    if (GV.sim_phase > 4 && !is_command_word(command, "SETVAL")) return 0;
    if (!check && !_check_model_simulatable(0)) return 1;  // skipped; the check said why
    static const char *const known[] = {"READCIN", "ADDCIN", "WRITECIN", "READRUNCHG", "BASED", "RUNNAME",
                                        "GETCNSTCHG", "GETTABCHG", "1TABCHG", "CHGFILE", "DATA", "ADDDATA",
                                        "POSTPROCESS", "PREPROCESS", "OPTPARM", "SAVELIST", "SENSSAVELIST",
                                        "SENSITIVITY", "RESUME", "MINMEM", "PAYOFF", "SETVAL", "SPREADALIAS",
                                        "KALMAN", "INTEGTYPE", "RUNCOMMENT"};
    bool found = false;
    for (const char *k : known) found = found || is_command_word(command, k);
    if (!found) {
        if (check) source_error(5, 0, "Unknown SIMULATE>%s", command);
        return 0;
    }
    if (check) return 1;
    char *o1 = option_text(options, 1), *o2 = option_text(options, 2);
    const std::string text1 = o1 ? o1 : "";
    Model_run_setup &setup = current_run_setup();
    if (is_command_word(command, "READCIN") || is_command_word(command, "ADDCIN")) {
        const bool add = is_command_word(command, "ADDCIN");
        if (add ? !ensure_level() : !fresh_level(0)) return 0;
        int result = add ? 0 : 1;
        if (add || is_given(o1)) {
            const Command_file changes =
                option_file(o1, FILTER_CHANGES | FILTER_GAME | FILTER_ALL, 0, FILTER_CHANGES, 3, 0, changes_ending());
            result = !changes.path.empty() && add_changes_file(changes.path.c_str()) ? 1 : 0;
        }
        live_follow_up(true);
        return result;
    }
    if (is_command_word(command, "WRITECIN")) {
        const Command_file changes = option_file(o1, FILTER_CHANGES, 0, FILTER_CHANGES, 3, 3);
        if (changes.refused) return 0;
        // The changes never take the place of the model or a run it shows.
        if (!changes.path.empty() && refuse_output_over_input(changes.path, current_work_files())) return 0;
        if (!changes.path.empty()) _hold_cin_mod(changes.path.c_str(), 0);
        return 1;
    }
    if (is_command_word(command, "READRUNCHG") || is_command_word(command, "BASED")) return read_run_values(command, o1);
    if (is_command_word(command, "RUNNAME")) {
        const int mode = o2 && (o2[0] | 0x20) == 'e' ? 0 : o2 && (o2[0] | 0x20) == 'o' ? 2 : 3;
        // The run is written under this name beside the model: its run file
        // keeps to the folder.
        const Command_file run = option_file(o1, FILTER_RUNS, 0, FILTER_RUNS, 0, mode, RUN_FILE);
        if (run.name.empty()) return 0;
        // The set-up keeps names without the run file's ending.
        std::string kept = run.name;
        const size_t dot = kept.rfind('.'), slash = kept.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
            str_nc_cmp(kept.c_str() + dot, ".kdf") == 0)
            kept.erase(dot);
        setup.run_name = kept;
        get_set_tbrunname(1);
        return 1;
    }
    if (is_command_word(command, "GETCNSTCHG") || is_command_word(command, "GETTABCHG")) {
        uint32_t symbol = 0;
        Block_slot st = (Block_slot)GV.model;
        if (o1 && st) {
            std::string base = text1.substr(0, text1.find('['));
            while (!base.empty() && base.back() == ' ') base.pop_back();
            symbol = _hfind(st, &base[0]);
        }
        if (is_command_word(command, "GETCNSTCHG")) _get_cnst_changes(symbol);
        else _get_tab_changes(symbol);
        return 1;
    }
    if (is_command_word(command, "1TABCHG")) return o1 ? _get_1tab_change(o1) : 1;
    // Files the next run reads: each name held to the folder rule, and kept
    // as checked.
    for (const Run_file_list &l : Run_file_lists) {
        if (!is_command_word(command, l.command)) continue;
        std::string kept;
        if (!confined_list(o1, nullptr, l.ending < 0 ? changes_ending() : Use_ending{l.ending, false}, &kept))
            return 0;
        setup.*l.kept = kept;
        return 1;
    }
    if (is_command_word(command, "DATA") || is_command_word(command, "ADDDATA")) {
        std::string data;
        if (!data_files(o1, &data)) return 0;
        if (is_command_word(command, "DATA")) setup.data_name = data;
        else if (!data.empty()) setup.data_name = setup.data_name.empty() ? data : setup.data_name + "," + data;
        if (is_command_word(command, "DATA") || !data.empty()) get_set_tbrunname(1);
    } else if (is_command_word(command, "POSTPROCESS") || is_command_word(command, "PREPROCESS")) {
        const Command_file macros = option_file(o1, FILTER_COMMANDS, 0, FILTER_COMMANDS, 23, 0);
        if (macros.refused) return 0;
        (is_command_word(command, "POSTPROCESS") ? setup.postprocess : setup.preprocess) = macros.name;
    } else if (is_command_word(command, "RESUME")) {
        double t = 0;
        setup.resume_at_time = o2 && sscanf(o2, "%lg", &t) == 1;
        setup.resume_time = setup.resume_at_time ? (float)t : NA;
    } else if (is_command_word(command, "MINMEM")) setup.minmem = !off_switch(o1);
    else if (is_command_word(command, "SETVAL")) return set_value(o1);
    else if (is_command_word(command, "SPREADALIAS")) {
        const size_t eq = text1.find('=');
        if (!o1 || eq == std::string::npos) return 0;
        const std::string name = eq ? text1.substr(0, eq) : std::string("?");
        // The workbook read in its place lies in the model's folder too.
        std::string workbook;
        if (!confined_list(text1.c_str() + eq + 1, &workbook)) return 0;
        record_xls_redirect(name.c_str(), workbook.c_str());
    } else if (is_command_word(command, "KALMAN")) setup.kalman = !off_switch(o1);
    else if (is_command_word(command, "INTEGTYPE")) {
        const int m = o1 ? o1[0] - '0' : -1;
        setup.method = (uint8_t)(m >= 0 && m <= 5 ? m : 0);
    } else if (is_command_word(command, "RUNCOMMENT")) setup.run_comment = text1;
    return 1;
}
