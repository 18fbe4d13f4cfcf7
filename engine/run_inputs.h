// Run inputs beyond the model itself: changes files (new constants,
// lookups and text values, quiet warnings, game moves), the modification
// level they apply to between runs, the resume from a saved run, and the
// data files whose series feed the data variables.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/run_results.h"

// ------------------------------------------------------------ messages
// Changes files (level 5 unless said; the line and file follow each one):
//   1220 (8) "%d %s"  a changes file was not applied (errors, name)
//   1221 "%s"         cannot open (name)
//   1223 (0) "%s"     the file is applied (name)
//   1224              a value expected on the next line
//   1225, 1226 "%s"   a later / the first value missing or unreadable (name)
//   1227 "%s"         "(" expected after a lookup's name
//   1228 "%s"         "(" or ")" expected between points
//   1229 "%s"         x missing; 1230 "," or ")" missing; 1231 y missing
//   1232 "%s"         a token of a flat list is not a number
//   1233 "%s"         fewer than 2 points; 1234 an odd count of numbers
//   1236, 1237 "%s"   "=" or ":IS:" expected before a text value
//   1238 "%s"         not something a changes file can set
//   1239 "%s"         text after the values
//   1240 "%s"         unknown name
//   1241 "%s"         a line that is no change
// Data set-up and data during the run:
//   754 "%s"          a data equation's time shift is NA (name); 755 (10) "%s" its element has no series
//   756 "%s %s"       a data equation read a missing point of an accumulated or shifted series
//   1055 "%s %g"      floating-point failure in a data equation (name, TIME)
//   1056 (3) "%s"     a data equation gave no value (name); 1057 (0) no more such
//   1063 (3) "%s"     no data yet; 1064 (3) "%s %g" data resume; 1065 (3) "%s %g" data ended
//   1066 (0) "%s"     no more data warnings
//   1259 "%s"         resume: not a simulation run
//   1260 "%s"         resume: a run of another model
//   1261 "%g"         resume at a time: the model has delays
//   1262 "%s %g"      resume: no levels at that time
//   1263 "%s"         a data file without time points
//   1276 "%s"         a data file that cannot be read (its reader said why)
//   1264 "%s"         a data variable but no data source
//   1270 (3) "%s"     no data for a variable; 1268 (0) no more such
enum : int {
    MSG_DATA_SHIFT_NA = 754,
    MSG_DATA_NO_SERIES = 755,
    MSG_DATA_READS_MARKED = 756,
    MSG_DATA_EQ_FAILED = 1055,
    MSG_DATA_EQ_EMPTY = 1056,
    MSG_DATA_EQ_EMPTY_MORE = 1057,
    MSG_DATA_MISSING = 1063,
    MSG_DATA_RESUME = 1064,
    MSG_DATA_ENDED = 1065,
    MSG_DATA_WARN_MORE = 1066,
    MSG_CHG_NOT_APPLIED = 1220,
    MSG_CHG_OPEN = 1221,
    MSG_CHG_APPLIED = 1223,
    MSG_CHG_NEXT_LINE = 1224,
    MSG_CHG_LATER_VALUE = 1225,
    MSG_CHG_FIRST_VALUE = 1226,
    MSG_CHG_LOOKUP_OPEN = 1227,
    MSG_CHG_POINT_OPEN = 1228,
    MSG_CHG_POINT_X = 1229,
    MSG_CHG_POINT_SEP = 1230,
    MSG_CHG_POINT_Y = 1231,
    MSG_CHG_FLAT_TOKEN = 1232,
    MSG_CHG_FEW_POINTS = 1233,
    MSG_CHG_ODD_COUNT = 1234,
    MSG_CHG_TEXT_OP = 1236,
    MSG_CHG_TEXT_NOTE = 1237,
    MSG_CHG_NOT_SETTABLE = 1238,
    MSG_CHG_TRAILING = 1239,
    MSG_CHG_UNKNOWN = 1240,
    MSG_CHG_BAD_LINE = 1241,
    MSG_RESUME_NOT_RUN = 1259,
    MSG_RESUME_OTHER_MODEL = 1260,
    MSG_RESUME_TIME_DELAYS = 1261,
    MSG_RESUME_NO_LEVELS = 1262,
    MSG_DATA_FILE_NO_TIMES = 1263,
    MSG_DATA_FILE_UNREAD = 1276,
    MSG_DATA_NO_SOURCE = 1264,
    MSG_DATA_NONE_MORE = 1268,
    MSG_DATA_NONE = 1270,
};

// Message-exception bits (GV.message_exceptions).
enum : uint8_t {
    MSGX_NODATA = 0x01,
    MSGX_BEFORE = 0x02,
    MSGX_AFTER = 0x04,
    MSGX_ABOVE = 0x08,
    MSGX_BELOW = 0x10,
};

// ------------------------------------------------------------ changes files
// Reads the comma-separated changes files of list (edited in place). Modes:
// 0 values and quiet warnings; 1 values only; 2 quiet warnings only,
// silently; 3 a game file up to its first future time line; 4 a game file
// that plays a turn at each time line up to time_limit. 1 when the list
// was worked through, 0 when a file could not be opened or had errors.
int rd_chg(char *list, char **first_name_out, int mode, double time_limit);
// One more changes file applied to the modification level.
int add_changes_file(const char *name);
// A game file's decisions (game variables, up to its first time line after
// the game's time) applied to the level of a game chosen or under way, from
// its first run on as on any turn; 0 when no game is chosen or after
// message 1220.
int add_game_decisions(const char *name);
// Source id (1..255) of a run's input file; 0 while no run is set up.
int _get_file_source_id(const char *name);
// Name of a source id (null when none).
const char *file_source_name(int id);
// Source ids per value slot and per lookup (null when none recorded).
const uint8_t *file_source_of_values();
const uint8_t *file_source_of_lookups();
void _add_message_exception(int bit, const char *name);

// ------------------------------------------------------------ the model's own lookups
constexpr size_t MODEL_LOOKUP_MAX_POINTS = 100000;
// Replaces the points of the model's lookup record (sorted by x, so that
// runs interpolate over ascending x; new columns when the old ones are too
// short). false for a record the model does not have or no points.
bool put_model_lookup(Block_slot st, int record, const std::vector<float> &x, const std::vector<float> &y);
// The points of the model's lookup record; false when it has none.
bool model_lookup_points(Block_slot st, int record, std::vector<float> *x, std::vector<float> *y);

// ------------------------------------------------------------ modification level
int _setup_mod_level();
void _reset_mod_level();
// Puts the model's own values back into the level in place (a live run
// reading it keeps its buffer). 0 when there is no level or no model.
int restore_mod_level_values();
// The level was taken from the model as it stands (its stamp unchanged).
bool mod_level_is_current();
// The window thread changes the working values and lookups (sliders, typed
// values, the lookup editor) while a live re-run copies them on its own
// thread: both hold the level meanwhile. Held briefly; not recursive.
class Mod_level_hold {
public:
    Mod_level_hold();
    ~Mod_level_hold();
    Mod_level_hold(const Mod_level_hold &) = delete;
    Mod_level_hold &operator=(const Mod_level_hold &) = delete;
};
// One working value written while the level is held; false when the level
// has no such slot.
bool mod_level_set(uint32_t offset, float value);
// Points the engine's values, lookups, lookup points and texts at the
// modification level for a reader that applies run inputs to it; the
// pointers in use before come back at the end of the scope, and the
// level keeps the blocks the reader may have replaced.
class Level_in_use {
public:
    Level_in_use();
    ~Level_in_use();
    Level_in_use(const Level_in_use &) = delete;
    Level_in_use &operator=(const Level_in_use &) = delete;

private:
    float *values_;
    void *lookups_;
    uint32_t **points_ref_, **strings_ref_;
    float *points_;
    uint32_t n_values_;
};
// Writes the modification level as a changes file: mode 0 the changes
// against the model, 1 all its constants, lookups and texts, 2 the model's
// own (the level is dropped first). 1, or 0 after an error; mode 0 with no
// change pending says so (1014, level 6), writes nothing and gives 0.
int _hold_cin_mod(const char *path, int mode);
// True when the working values hold changes against the model.
bool cin_changes_pending();

// ------------------------------------------------------------ resume
int setup_resume(const char *name, double time);
// rd_delay(-1): the held delay records into the run's records.
int restore_held_delays();
// Frees the delay records held for a resume.
void drop_held_delays();

// ------------------------------------------------------------ live re-run
// Re-runs the run of live tuning (set up by _run_model with GV.running 1)
// from the modification level: mode 0 results in memory only, positive
// also the run data file, negative the file and then the end of the run.
// 0 when a mode-0 request was ignored, else 1 or the loop's stop code.
int _asim(int mode);
// Ends live tuning without another run (after a failed one): the run's
// arrays go back to the model, whose own values never changed.
void live_close_run();

// ------------------------------------------------------------ data
// The names of a comma-separated list of files, each without the blanks
// around it (empty names dropped).
std::vector<std::string> split_list(const char *list);
// Opens the run's data files (a comma-separated list): their number, 0 for
// none, -1 when one cannot be read or has no times (reported; the run is
// then not made).
int setup_dfile(const char *list, int **handles_out, int **ids_out, int *max_times_out);
// The data files the last setup_dfile opened (searched in this order).
void run_data_files(int **handles, int **ids, int *count, int *max_points);
int setup_exog(int *handles, int *ids, int nfiles, int max_points, int times_only);
void _include_time_vals(const float *times, int n);
void _setup_data_time_slop(const float *times, int count);
// Places a series on the data time axis: sets its bits in bitmap and
// drops points that share an axis time (the later one stays). The new
// count.
int _add_time_entry(float *times, float *values, int count, uint8_t *bitmap);
int _all_vals(const char *name, int run, float *values, float *times);
int complete_data();
// Data equations under evaluation (GV.exog_flag set) mark how the element
// at dest uses its data: mark 0x08 accumulates, 0x10 keeps one total;
// shift (or null) is the time shift of its points. Before the series are
// listed a shift only widens the data time axis.
void find_exog(float *dest, float *shift, int mark);
// A data equation of dest read a missing point of source: warns when
// source's series is itself accumulated or shifted.
void check_time_shift_usage(float *dest, float *source);
void comp_exog();
void data_warn(int what);
// The data axis copy made once the axis is complete.
extern float *exog_axis_times;
extern int exog_axis_count;

// Zero-filled memory from the run pool (GV.run_pool).
void *run_pool_zalloc(size_t bytes);

// Installs the services above into run_hooks.
void run_inputs_install();
