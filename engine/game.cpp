// Gaming: turns, the turn length, backing up by a turn, restarting a game
// from its run data file, and the game decisions file. The players'
// decisions live in the modification level; each turn is a run that starts
// from the level and leaves the values it ended with there.
#include "engine/game.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/run_inputs.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "rundata/restart.h"
#include "rundata/rundata_internal.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/trust.h"
#include "runtime/vfile.h"

// Zero until _setup_gaming_dialog sets it from the level; _play_a_turn adds it to the level's TIME
// and _backup_game takes it off.
float game_interval = 0;
// A bare pointer to the caller's request, not a copy: each turn reads through it, so the request
// must live as long as the game. _end_game leaves it set, so GV.game_state is what tells whether a
// game is under way.
RunRequest *game_request = nullptr;

namespace {

constexpr int MSG_GAME_TURN_TITLE = 619;
constexpr int MSG_GAME_NOT_GAME_FILE = 632;
constexpr int MSG_GAME_OTHER_FORM = 633;
constexpr int MSG_GAME_OTHER_MODEL = 634;
constexpr int MSG_GAME_FILE_UNREADABLE = 1272;

// Slot 0 of the level holds TIME, so the level itself tells where the game stands; without a level
// the run's GV.time serves.
float level_time() { return GV.mod_values ? GV.mod_values[0] : GV.time; }

const char *game_file_name() {
    return game_request && game_request->run_name ? _set_name_ending(game_request->run_name, 0, 1) : "";
}

// The value of a named variable in the modification level, or NA.
float level_value(const char *name) {
    uint32_t off = 0;
    Block_slot st = (Block_slot)GV.model;
    int type = name ? var_type_off(st, name, nullptr, &off, 0, 0) : 0;
    const Model_header *hd = model_header(st);
    // Type 0 also covers a null name. The offset is held to the level's size, level slots plus
    // other slots, before it is used as an index.
    if (!type || !GV.mod_values || off >= hd->n_level_slots + hd->n_other_slots) return NA;
    return GV.mod_values[off];
}

// NA is refused by its bits, so its value as a number does not matter; NaN, zero and negative
// values fail the comparison.
bool positive(float v) { return __builtin_bit_cast(uint32_t, v) != NA_BITS && v > 0; }


}  // namespace

int read_game_delays(const char *file) {
    int h = kdf_open(file);
    // The call with -1 is made only once the file's own records have been read, and both must
    // succeed for a 1.
    return h >= 0 && rd_delay(h) && rd_delay(-1) ? 1 : 0;
}

// Takes the first positive value in the order tried, so the interval is above zero afterwards:
// with no GAME INTERVAL, a save period of 0 and a time step of 0.25, a turn is 0.25 long. The
// level must be filled before this runs, as without one every lookup gives NA and the length falls
// to 1.
void _setup_gaming_dialog() {
    game_interval = level_value("GAME INTERVAL");
    if (!positive(game_interval)) game_interval = level_value(GGV.saveper_name);
    if (!positive(game_interval)) game_interval = level_value(GGV.time_step_name);
    if (!positive(game_interval)) game_interval = 1.0f;
}

int choose_game(RunRequest *request) {
    game_request = request;
    // A game is the run Simulate would make: one that starts from the
    // working values keeps those the user set; otherwise the model's own.
    const bool keep_level = request && request->use_mod_level && mod_level_is_current();
    if (!keep_level && !_setup_mod_level()) return 0;
    // State 1 is a game chosen but not yet played, the only state first_game_run accepts;
    // _play_a_turn moves it to 2.
    GV.game_state = 1;
    _setup_gaming_dialog();
    return 1;
}

int start_game(RunRequest *request) { return choose_game(request) && first_game_run(); }

int first_game_run() {
    if (GV.game_state != 1 || !game_request) return 0;
    // The game file starts with the initial state.
    int r = _run_model(game_request, 0);
    // Results below 2 let the game go on, here as in _play_a_turn. A failed first run ends the
    // game, while a failed later turn does not end it.
    if (r >= 2) {
        _end_game();
        v_error(8, "%s", fsid2str(MSG_GAME_TURN_FAILED));
        return 0;
    }
    GV.game_time = level_time();
    return 1;
}

int continue_game(RunRequest *request) {
    // Set before _restart_game, which is called with 0 and so compares the file's form with this
    // request's stream_results.
    game_request = request;
    GV.game_state = 1;
    if (!_restart_game(request->run_name, 0)) {
        _end_game();  // nor a level half read
        return 0;
    }
    return 1;
}

// With advance the turn aims one interval ahead; without it the caller has already set
// GV.game_time, as _backup_game does.
int _play_a_turn(int quiet, int advance) {
    if (GV.game_state == 0 || GV.game_state == 3 || !game_request) {
        v_error(8, "%s", fsid2str(MSG_GAME_NONE));
        return 0;
    }
    GV.game_state = 2;
    // Counted from the level's TIME and not from the old GV.game_time: at TIME 10 with an interval
    // of 2 the turn aims at 12, and still at 12 when it is tried again with the level at 10.
    if (advance) GV.game_time = level_time() + game_interval;
    (void)quiet;
    // The turn's messages go to the game's list under a title of its own,
    // unless messages go to the log only.
    struct Turn_messages {
        // Decided once, so the destructor undoes just what the constructor did even if GV.log_only
        // changes during the run.
        bool set = GV.log_only == 0;
        std::string title = GV.errwindow_title ? GV.errwindow_title : "";
        int no_err_file = GV.no_err_file;
        Turn_messages() {
            if (!set) return;
            _set_errwindow_title(fsid2str(MSG_GAME_TURN_TITLE));
            GV.no_err_file = -1;
        }
        // Runs as the function returns, after the failure message below, so that message too comes
        // under the turn's title.
        ~Turn_messages() {
            if (!set) return;
            _set_errwindow_title(title.c_str());
            GV.no_err_file = no_err_file;
        }
    } messages;
    int r = _run_model(game_request, 0);
    if (r < 2) return 1;
    v_error(8, "%s", fsid2str(MSG_GAME_TURN_FAILED));
    return 0;
}

void _end_game() {
    _reset_mod_level();
    GV.game_state = 0;
}

int _backup_game(const char *time_text) {
    if (GV.game_state == 0 || GV.game_state == 4 || !GV.mod_values) return 0;
    if (model_header((Block_slot)GV.model)->n_delay_records) {
        v_error(8, "%s", fsid2str(MSG_GAME_DELAYS));
        return 0;
    }
    double t = (double)level_time() - game_interval;
    // Text that does not start with a number counts as no text: at TIME 12 with an interval of 2
    // the game goes back to 10.
    if (time_text && *time_text && sscanf(time_text, "%lg", &t) != 1) t = (double)level_time() - game_interval;
    // Cleared so that a count above zero after the read can only come from this back-up; it fails
    // the back-up even when the read itself reports success.
    GV.msg_count[5] = 0;
    const char *file = game_file_name();
    int h = kdf_open(file);
    if (h < 0 || !rd_level_at_time(h, GV.mod_values, t, 1) || GV.msg_count[5]) {
        // The read writes straight into the level, which may be partly overwritten by now, so the
        // game ends instead of going on from it.
        _end_game();
        v_error(8, "%s", fsid2str(MSG_GAME_BACKUP_FAILED));
        return 0;
    }
    GV.game_time = level_time();
    GV.game_state = 2;
    // The target time equals the level's TIME, so this turn runs without moving the game forward.
    int ok = _play_a_turn(1, 0);
    // With a single save time left there is no turn to take back: state 4 makes the next back-up
    // return 0 at once, while _play_a_turn still accepts it.
    GV.game_state = GV.save_count == 1 ? 4 : 2;
    return ok;
}

int _restart_game(const char *name, int from_run_set_up) {
    Block_slot st = (Block_slot)GV.model;
    const char *path = _set_name_ending(name ? name : "", 0, 1);
    if (!st || !*st) return 0;
    auto unreadable = [&] {
        v_error(8, fsid2str(MSG_GAME_FILE_UNREADABLE), path);
        return 0;
    };
    int h = kdf_open(path);
    if (h < 0) return unreadable();
    uint32_t filled = 0;
    {
        // Held only while the header is checked; the reads further down go by the handle, after
        // the lock is let go.
        Run_lock lock(h);
        RunSlot *s = lock.get();
        if (!s) return unreadable();
        const int kind = s->header.kind;
        if (s->header.game_file != 1 || !(kind == 'R' || kind == 'r' || kind == 'P' || kind == 'p')) {
            v_error(8, fsid2str(MSG_GAME_NOT_GAME_FILE), path);
            return 0;
        }
        // The game goes on in the form it was kept in: the run set-up's
        // streaming, or else the request the game is played with, must
        // agree with the file.
        const bool streamed = kind == 'r' || kind == 'p';
        const bool streaming = from_run_set_up ? EV.stream_results != 0 : game_request && game_request->stream_results;
        if (streamed != streaming) {
            v_error(8, fsid2str(MSG_GAME_OTHER_FORM), path);
            return 0;
        }
        // Values are matched to variables by slot number alone, so a file of another stamp or slot
        // count would fill the wrong variables.
        if (strncmp(st_extension(st)->header.stamp, s->header.stamp, sizeof s->header.stamp) != 0 ||
            s->n_slots != model_header(st)->n_level_slots + model_header(st)->n_other_slots) {
            v_error(8, fsid2str(MSG_GAME_OTHER_MODEL), path);
            return 0;
        }
        GV.game_slots = (int)s->header.n_save_times;
    }
    std::vector<float> times((size_t)GV.game_slots + 1);
    // Reads the TIME series to learn how many save times the file really gives; the header's count
    // only sizes the buffer, and the extra element keeps it from being empty.
    filled = (uint32_t)var_off_vals(h, 0, times.data(), GV.game_slots);
    if (filled == 0) return unreadable();
    GV.save_count = (int)filled;
    // Kept across _setup_mod_level, so that the caller's state stands whatever that call does to
    // it.
    const unsigned char state = GV.game_state;
    if (!_setup_mod_level()) return 0;
    GV.game_state = state;
    // The reads go to the level's copies.
    uint32_t **points = GV.lookup_data_ref, **strings = GV.data_series_ref;
    float *point_words = GV.lookup_data;
    void *text_words = GV.data_series;
    GV.lookup_data_ref = GV.mod_lookup_data;
    GV.data_series_ref = GV.mod_data_series;
    bool ok = rd_const(h, GV.mod_values) > 0;
    if (ok && model_header(st)->n_lookups) ok = rd_tab(h, GV.mod_lookups, 0) != nullptr;
    if (ok && model_header(st)->string_values) rd_str(h, 0);
    // The readers may have put other arrays in place, so the level takes its pointers back before
    // the run's own are restored; in the other order the level would share the run's arrays. This
    // is done after a failed read too, ahead of the return.
    GV.mod_lookup_data = GV.lookup_data_ref;
    GV.mod_data_series = GV.data_series_ref;
    GV.lookup_data_ref = points;
    GV.data_series_ref = strings;
    GV.lookup_data = point_words;
    GV.data_series = text_words;
    if (!ok) return unreadable();
    GV.game_state = 2;
    // Only now does the level hold the file's values, from which the turn length is taken.
    _setup_gaming_dialog();
    GV.game_time = level_time();
    return 1;
}

int play_game_file(const char *list, double time_limit) {
    if (!GV.mod_values || !list) return 0;
    float *values = GV.values;
    std::string copy = list;
    // rd_chg is given a writable buffer ending in a zero byte, so the caller's list stays
    // untouched.
    std::vector<char> text(copy.begin(), copy.end());
    text.push_back(0);
    // While the files are read GV.values is the level, so that is where their values go; the run's
    // pointer is put back whatever the result.
    GV.values = GV.mod_values;
    int r = rd_chg(text.data(), nullptr, 4, time_limit);
    GV.values = values;
    return r;
}

int _write_game_decisions(const char *run_name, const char *output_name) {
    const char *path = _set_name_ending(run_name ? run_name : "", 0, 0);
    // The decisions never take the place of the run they are read from.
    if (refuse_output_over_input(output_name ? output_name : "", {path})) return 0;
    // A run that was already open stays open for its other users; only one opened by this call is
    // closed again.
    bool opened_here = kdf_fid(path) < 0;
    int h = kdf_open(path);
    if (h < 0) {
        v_error(8, fsid2str(MSG_DECISIONS_OPEN), path);
        return 0;
    }
    struct Record {
        std::string name;
        std::vector<float> values;
    };
    std::vector<Record> records;
    std::vector<float> times;
    int count = -1;
    bool counts_differ = false;
    {
        Run_lock lock(h);
        RunSlot *s = lock.get();
        if (!s) {
            if (opened_here) kdf_close(h);
            v_error(8, fsid2str(MSG_DECISIONS_LOCK), path);
            return 0;
        }
        const uint32_t n_times = s->header.n_save_times;
        std::vector<float> v((size_t)n_times + 1), t((size_t)n_times + 1);
        for (uint32_t slot = 0; slot < s->n_slots && !counts_differ; slot++) {
            if (kdf_value_type(s, slot) != SYM_GAME) continue;
            int got = _read_varval_data(s, slot, v.data(), t.data(), nullptr, nullptr, 0, nullptr);
            if (got <= 0) continue;
            // One list of times serves all records, so each series must have the same length: 21
            // values for one variable and 20 for another stop the export before any output is
            // created.
            if (count >= 0 && got != count) {
                counts_differ = true;
                break;
            }
            count = got;
            const char *name = _off2name(s->symtab, slot);
            records.push_back({name ? name : "?", std::vector<float>(v.begin(), v.begin() + got)});
            times.assign(t.begin(), t.begin() + got);
        }
    }
    if (opened_here) kdf_close(h);
    if (counts_differ) {
        v_error(8, "%s", fsid2str(MSG_DECISIONS_COUNTS));
        return 0;
    }
    if (records.empty()) {
        v_error(8, "%s", fsid2str(MSG_DECISIONS_NONE));
        return 0;
    }
    // Written beside the output and put in its place when complete: a
    // failed write leaves an earlier file of that name as it was.
    const char *output = output_name ? output_name : "";
    std::string temp;
    FILE *f = _v_stream(_v_create_beside(output, &temp, 0), "w");
    if (!f) {
        if (!temp.empty()) _v_delete_file(temp.c_str(), 0);
        v_error(8, fsid2str(MSG_DECISIONS_CREATE), output);
        return 0;
    }
    const char *time_name = GGV.time_name ? GGV.time_name : "Time";
    bool wrote_last = false;
    for (int i = 0; i < count; i++) {
        wrote_last = false;
        for (const Record &r : records) {
            const float now = r.values[(size_t)i];
            // Only changes are written: 5, 5, 7 at times 0, 1, 2 gives lines for times 0 and 2.
            // The first time is written in full, the comparison is by bits, and a NaN is written
            // at each time it occurs.
            if (i > 0 && memcmp(&now, &r.values[(size_t)i - 1], 4) == 0 && now == now) continue;
            if (!wrote_last) fprintf(f, ":%s=%g\n", time_name, (double)times[(size_t)i]);
            wrote_last = true;
            fprintf(f, "%s=%g\n", r.name.c_str(), (double)now);
        }
    }
    // When nothing changed at the last time, its time line is still written, so that playing the
    // file carries the game to the end of the run.
    if (!wrote_last) fprintf(f, ":%s=%g\n", time_name, (double)times[(size_t)count - 1]);
    bool ok = fflush(f) == 0 && !ferror(f);
    // Buffered output can still fail on closing, so the file is put in place only after the flush,
    // the error flag and the close have all been checked.
    if (fclose(f) != 0) ok = false;
    if (ok) ok = _v_put_in_place(temp.c_str(), output) == 1;
    if (!ok) {
        _v_delete_file(temp.c_str(), 0);
        v_error(8, fsid2str(MSG_DECISIONS_CREATE), output);
        return 0;
    }
    return 1;
}
