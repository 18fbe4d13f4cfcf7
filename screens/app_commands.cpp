// The small families of the command language: GAME (turns of a game),
// TIMEAXIS (the time axis the tools show), FILE (files named by options),
// SETTING (persisted options) and LIVETUNE (live simulation's pacing).
#include <stdio.h>
#include <string.h>

#include "dialogs/common/file_dialog.h"
#include "dialogs/control_panel.h"
#include "dialogs/time_axis.h"
#include "engine/game.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "rundata/restart.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/trust.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"
#include "screens/dispatcher.h"
#include "screens/option_values.h"
#include "shell/live_compare.h"
#include "shell/game_window.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/sim_dispatch.h"

int livetune_manual = 0;
int livetune_pending = 0;

namespace {

bool game_active() { return GV.game_state == 2 || GV.game_state == 4; }

int read_game_file(const char *name, int mode, double limit) {
    GV.values = GV.mod_values;
    char *list = _scr_alloc_strcpy(name);
    const int r = rd_chg(list, nullptr, mode, limit);
    if (!r) v_error(8, fsid2str(MSG_GAME_CHANGES_NOT_READ), name);
    return r;
}

// READKDF: the levels of a run of this model at a time become the game's.
int restore_levels_from_run(const char *option1, const char *option2) {
    const Command_file chosen = command_file(option1, FILTER_RUNS, 0, FILTER_RUNS, 0, 0, 0, Use_ending{0, true});
    if (chosen.path.empty()) return 0;
    const char *name = _set_name_ending(chosen.path.c_str(), 0, 1);
    mark_all_kdf();
    int restored = 0;
    bool other_model = false;
    const int run = kdf_open(name);
    Block_slot st = (Block_slot)GV.model;
    if (run >= 0 && st && *st && GV.mod_values) {
        RunSlot *slot = _lock_rh(run);
        const bool same = slot && memcmp(slot->header.stamp, st_extension(st)->header.stamp,
                                         sizeof slot->header.stamp) == 0;
        if (slot) _unlock_rh(slot);
        if (same) {
            float t = str2value(option2);
            if (t == NA) t = GV.mod_values[0];
            GV.values = GV.mod_values;
            restored = rd_level_at_time(run, GV.values, t, 2) > 0;
        } else {
            other_model = true;
        }
    }
    close_all_kdf(0);  // before the report, which may leave through the recovery point
    if (other_model) v_error(8, fsid2str(MSG_RUN_OF_OTHER_MODEL), name);
    return restored;
}

// The game commands but ENDGAME.
int game_command(char *command, const char *o1, const char *o2) {
    if (is_command_word(command, "GAMEON")) {
        if (GV.mod_values) return _play_a_turn(0, 1);
        v_error(8, "Illegal GAMEON");
        return 0;
    }
    if (is_command_word(command, "GAMEINTERVAL")) {
        const float v = str2value(o1);
        if (o1 && v != NA) game_interval = v;
        return 1;
    }
    if (is_command_word(command, "RELOAD")) {
        // The next game command goes on with the game its run file keeps.
        current_run_setup().reload_game = true;
        return 1;
    }
    if (is_command_word(command, "BACKUP")) {
        _backup_game(o1);
        return 1;
    }
    if (is_command_word(command, "WRITEGIN")) {
        if (!o1) return 0;
        // The file written and the template read both lie in the model's folder.
        const Checked_place out = confined_path(o1), layout = o2 && *o2 ? confined_path(o2) : Checked_place();
        if (out.empty()) return refuse_outside(o1);
        if (o2 && *o2 && layout.empty()) return refuse_outside(o2);
        return _hold_game_vars(out.c_str(), layout.empty() ? nullptr : layout.c_str());
    }
    if (is_command_word(command, "WRITEGVARS")) {
        const Command_file run = command_file(o1, FILTER_RUNS, 0, FILTER_RUNS, 0, 0, 0, Use_ending{0, false});
        if (run.refused) return 0;
        const Command_file out = command_file(o2, FILTER_GAME, 0, FILTER_GAME, 0, 26, 3, Use_ending{26, false});
        return !run.path.empty() && !out.path.empty() ? _write_game_decisions(run.path.c_str(), out.path.c_str()) : 0;
    }
    if (is_command_word(command, "READGIN")) {
        if (!game_active() || !o1) return 0;
        std::string files;
        std::vector<Checked_place> held;
        return confined_list(o1, &files, Use_ending{26, false}, nullptr, &held) ? read_game_file(files.c_str(), 3, 0) : 0;
    }
    if (is_command_word(command, "READGVARS")) {
        if (!game_active()) return 0;
        double limit = 3.4028234663852886e38;
        if (o2) sscanf(o2, "%lg", &limit);
        const Command_file game = command_file(o1, FILTER_GAME, 0, FILTER_GAME, 0, 26, 0, Use_ending{26, false});
        if (!game.path.empty()) read_game_file(game.path.c_str(), 4, limit);
        return 0;  // the string stops after a game file played its turns
    }
    if (is_command_word(command, "READKDF")) return game_active() ? restore_levels_from_run(o1, o2) : 0;
    return 1;
}

}  // namespace

int do_game_command(char *command, CommandOption *options, int check) {
    const char *o1 = option_text(options, 1), *o2 = option_text(options, 2);
    static const char *const known[] = {"ENDGAME", "GAMEON", "GAMEINTERVAL", "RELOAD", "BACKUP", "WRITEGIN",
                                        "WRITEGVARS", "READGIN", "READGVARS", "READKDF"};
    if (check) {
        bool found = false;
        for (const char *k : known) found = found || is_command_word(command, k);
        if (!found) source_error(5, 0, "Unknown GAME>%s", command);
        return 1;
    }
    if (is_command_word(command, "ENDGAME")) {
        end_game_and_window();
        return 1;
    }
    // The game window and the runs list follow what a command did to the
    // game, also when it ended on an error.
    const bool moves = !is_command_word(command, "RELOAD") && !is_command_word(command, "WRITEGIN") &&
                       !is_command_word(command, "WRITEGVARS");
    int result = 0;
    try {
        result = game_command(command, o1, o2);
    } catch (const Recovery_jump &) {
        if (moves) game_moved_elsewhere();
        throw;
    }
    if (moves) game_moved_elsewhere();
    return result;
}

int do_timeaxis_command(char *command, CommandOption *options, int check) {
    const char *o1 = option_text(options, 1);
    const bool known = is_command_word(command, "RESET") || is_command_word(command, "SPECIALTIME") || is_command_word(command, "STARTTIME") ||
                       is_command_word(command, "STOPTIME") || is_command_word(command, "TIMEBASE");
    if (check) {
        if (!known) source_error(5, 0, fsid2str(MSG_UNKNOWN_TIMEAXIS), command);
        return 1;
    }
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st) return 1;
    Time_axis axis = model_time_axis(st);
    const bool moves = is_command_word(command, "RESET") || (o1 && !is_command_word(command, "TIMEBASE") && known);
    if (is_command_word(command, "RESET")) {
        axis.axis_start = axis.run_start;
        axis.axis_end = axis.axis_current = axis.run_end;
        store_time_axis(st, axis);
        _show_globals(1);
    } else if (o1 && (is_command_word(command, "SPECIALTIME") || is_command_word(command, "STARTTIME") || is_command_word(command, "STOPTIME"))) {
        const double v = (double)str2value(o1);
        (is_command_word(command, "SPECIALTIME") ? axis.axis_current : is_command_word(command, "STARTTIME") ? axis.axis_start : axis.axis_end) = v;
        store_time_axis(st, axis);
    }
    if (moves) live_compare_axis_moved();
    // TIMEBASE: the tools show time in the model's own time base only.
    return 1;
}

int do_file_command(char *command, CommandOption *options, int check) {
    static const char *const known[] = {"DELETE", "RENAME", "SHELL", "COPY", "EXISTS", "CREATE"};
    bool found = false;
    for (const char *k : known) found = found || is_command_word(command, k);
    if (check) {
        if (!found) source_error(5, 0, "Unknown FILE>%s", command);
        return 1;
    }
    if (!found) return 1;
    const char *o1 = option_text(options, 1), *o2 = option_text(options, 2);
    // Both names are held to the folder rule, whether the command reads the
    // file (EXISTS, the source of COPY) or changes it. DELETE and RENAME act
    // on the name given: a link there is itself deleted or moved, never the
    // file it leads to.
    Use_ending first_use;
    first_use.entry = is_command_word(command, "DELETE") || is_command_word(command, "RENAME");
    const Command_file one = o1 ? command_file(o1, 0, 0, 0, 0, 0, 0, first_use) : Command_file{};
    const Command_file two = o1 && o2 ? command_file(o2, 0, 0, 0, 0, 0, 0) : Command_file{};
    if (one.refused || two.refused) return 0;
    const char *first = one.path.empty() ? nullptr : one.path.c_str();
    const char *second = two.path.empty() ? nullptr : two.path.c_str();
    // The file CREATE makes, or COPY and RENAME put in place, never takes
    // the place of one the work reads.
    const bool second_written = is_command_word(command, "COPY") || is_command_word(command, "RENAME");
    const char *written = is_command_word(command, "CREATE") ? first : second_written ? second : nullptr;
    if (written && refuse_output_over_input(written, current_work_files())) return 0;
    int result = 1;
    if (is_command_word(command, "DELETE")) {
        if (first) result = _v_delete_file(first, 0) == 1 ? 1 : 0;
    } else if (is_command_word(command, "RENAME")) {
        if (first && second) result = _v_rename(first, second) == 1 ? 1 : 0;
    } else if (is_command_word(command, "SHELL")) {
        // Programs are never started from command strings.
        result = first ? 0 : 1;
    } else if (is_command_word(command, "COPY")) {
        if (first && second) {
            result = _v_copy(first, second, -1) == 1 ? 1 : 0;
            if (!result) v_error(8, fsid2str(MSG_FILE_NOT_COPIED), first, second);
        }
    } else if (is_command_word(command, "EXISTS")) {
        result = first ? _v_access(first, 0) : 0;
    } else if (is_command_word(command, "CREATE")) {
        if (first) {
            // An empty file takes the place of the old one as it is closed.
            FILE *f = _v_fopen(first, "w");
            result = f && _v_fclose(f) == 0 ? 1 : 0;
        }
    }
    if (!result && !EV.app_mode) v_error(8, "FILE>%s|%s failed", command, o1 ? o1 : "");
    return result;
}

int do_setting_command(char *command, CommandOption *options, int check) {
    const char *o1 = option_text(options, 1);
    int v = 0;
    if (o1) sscanf(o1, "%d", &v);
    const uint8_t b = (uint8_t)v;
    bool known = true;
    if (is_command_word(command, "SHOWWARNING")) {
        if (!check) EV.quiet_level = v == 0 ? 1 : 0;
    } else if (is_command_word(command, "SHOWMACRO")) {
        if (!check) EV.macro_warning_new_over[0] = b;
    } else if (is_command_word(command, "HOVERCOMMENT") || is_command_word(command, "HOVERCOM")) {
        if (!check) EV.sketch_opt3[1] = b;
    } else if (is_command_word(command, "EXTERNALFUNCTION")) {
        if (!check && o1 && *o1) {
            // The library lies in the model's folder; the loader asks the
            // library rule before it opens it.
            const Checked_place library = confined_path(o1);
            if (library.empty()) return refuse_outside(o1);
            _setup_functions(library.c_str());
        } else if (!check) {
            _setup_functions(o1);
        }
    } else if (is_command_word(command, "SIZEINCHES")) {
        if (!check) EV.size_centimeter[0] = v == 0 ? 1 : 0;
    } else if (is_command_word(command, "EXPORTSIZE")) {
        if (!check) EV.size_options[1] = b;
    } else if (is_command_word(command, "SHOWINITIAL") || is_command_word(command, "SHOWLOOKUP")) {
        // The sketch shows initial-value and lookup arrows as its views say.
    } else if (is_command_word(command, "PRINTOPTQUERY")) {
        if (!check) EV.print_opts[1] = b;
    } else if (is_command_word(command, "EURONUMBER")) {
        if (!check) EV.xls_options[2] = v != 0 ? 1 : 0;
    } else {
        known = false;
    }
    if (known) return 1;
    if (check) {
        source_error(5, 0, "Unknown SETTING>%s", command);
        return 1;
    }
    return 0;
}

int do_livetune_command(char *command, CommandOption *options, int check) {
    const char *o1 = option_text(options, 1);
    const int on = o1 && (o1[0] == '0' || str_nc_cmp(o1, "OFF") == 0) ? 0 : 1;
    if (is_command_word(command, "AUTO")) {
        if (!check) livetune_manual = on ? 0 : 1;
        return 1;
    }
    if (is_command_word(command, "GO")) {
        if (check) return 1;
        if (!GV.running) return 0;
        livetune_pending = 0;
        return _do_inplace_sim(on ? LIVE_FULL : LIVE_DRAG, nullptr, -1, -1);
    }
    if (check) source_error(5, 0, "Unknown LIVETUNE>%s", command);
    return 1;
}
