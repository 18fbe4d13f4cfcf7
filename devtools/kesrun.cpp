// kesrun: the headless driver. Opens a model, simulates it through
// _run_model, writes the run data file and, with --tab, exports the run's
// saved values as tab-separated text read back through the run-data
// readers.
//
//   kesrun MODEL [--run NAME] [--method euler|rk2|rk2auto|rk4|rk4auto|difference]
//          [--out DIR] [--tab FILE] [--password TEXT] [--library FILE]
//          [--changes FILE]... [--data FILE]... [--resume RUN [--from TIME]]
//          [--payoff FILE [--kalman FILE] [--report K]] [--stream]
//          [--game [--decisions FILE]... [--turn TIME] [--backup]]
//          [--verbose]   (each unused variable named, not only counted)
//   kesrun MODEL --causes VAR | --loops VAR   (lists instead of running)
//
// MODEL may be a file package (kpm, kpa): it is opened in place and its
// model run. An external-function library is loaded from --library, from
// the package, or from MODEL's name with the ending ".so" beside it. A
// compiled-model library lib<model>_sim.so in the working directory runs
// the model when it matches it.
//   kesrun --units MODEL [--password TEXT]
//   kesrun MODEL --sensitivity FILE.ksc --save LIST   (a sensitivity run)
//   kesrun MODEL --optimize FILE.koc --payoff FILE    (an optimisation)
//   kesrun MODEL --plausitest all|NAME                (constraint verdicts)
//   kesrun MODEL --graph VAR --png FILE | --pdf FILE  (the run's graph of VAR)
//   kesrun MODEL --sketch VIEW --png FILE | --pdf FILE (the view, by name or
//          number, drawn as the sketch window draws it; no run is made)
//   kesrun MODEL --tool NAME VAR [--out FILE]         (a text tool's output)
//          [--select RANGE:ELEMENT,...]...  (the elements of a range shown;
//                                            every element without it)
//   kesrun MODEL --tool Graph|Bar|Strip|Gantt|Sensitivity VAR --png FILE | --pdf FILE
//          [--load RUN]...   (the tool's picture of VAR from the runs loaded,
//                             or from the run just made)
//   kesrun MODEL --commands FILE                      (runs a command script)
//   kesrun --version
//
// Run inputs: changes files are applied in the order given; data files (runs, or datasets made by kesdata
// convert) feed the data variables; --resume
// continues the saved run RUN (from its end, or from its levels at TIME);
// --payoff prints the run's payoff; --kalman filters with the settings
// FILE; --report writes the payoff report (RUN.rep) and K prediction-error
// files (RUN_1step.err ...; more than one needs --kalman). --stream writes
// the run's values to the run file as the run goes (a streamed run). --game
// plays the run's game with the same run inputs: each call takes up the game
// kept in the run file (a new game when there is none), --backup steps one
// turn back, --decisions sets game variables, --turn plays on to TIME.
//
// kesrun itself links no window layer and starts in a few milliseconds:
// the pictures (--png, --pdf) and command scripts (--commands), which need
// the window layer, are made by kesrun-full, the same program with it, which
// kesrun hands the whole command line to (it lies beside kesrun).
//
// Exit status 0 when the run was written, 1 when an error was reported
// during the work (a run stopped by a floating-point failure is written up
// to the failure and is one; the table, picture or tool output asked of it
// is written from the values up to the failure), 2 for a usage error. A
// script's line that a command stopped is named with the reason and is a
// failure too. --units checks the model's units instead of
// running it, prints the units report and exits 0 when it found nothing, 1
// when it found problems. Messages of the engine go to standard error.
#include <stdio.h>
#include <stdlib.h>
#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "analysis/model_structure.h"
#include "analysis/optimize.h"
#include "analysis/plausitest.h"
#include "analysis/side_files.h"
#include "engine/engine.h"
#include "engine/game.h"
#include "engine/run_inputs.h"
#include "engine/plugin.h"
#include "model/analysis/analysis.h"
#include "model/store/container.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "model/analysis/units_check.h"
#include "rundata/exchange/data_links.h"
#include "rundata/rundata.h"
#include "rundata/exchange/exchange.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/filenames.h"
#include "runtime/package.h"
#include "runtime/program_handover.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/trust.h"
#include "runtime/vfile.h"
#include "screens/command_script.h"
#include "screens/command_thread.h"
#include "shell/model_activation.h"
#include "shell/model_calendar.h"
#include "shell/model_settings.h"
#include "shell/model_reading.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/run_plan.h"
#include "shell/toolset_file.h"
#include "sketch/sketch.h"
#include "sketch/sketch_picture.h"
#include "tools/graphic/graph_tool.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/model_times.h"
#include "tools/graphic/tree_diagram.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/custom_graphs.h"
#include "tools/graphic/formed_text.h"
#include "tools/text/text_tools.h"
#include "tools/text/var_names.h"

namespace {

// The analysis warns of each unused variable on its own; a model may have
// dozens, so they are gathered and told as one line (the names with
// --verbose).
// The names are kept one after another, each ended by a NUL.
std::string Unused_names;
size_t Unused_count = 0;
bool Verbose = false;

// name null: only counted (without --verbose no name is shown).
void gather_unused(const char *name, size_t length) {
    if (name) {
        Unused_names.append(name, length);
        Unused_names.push_back('\0');
    }
    Unused_count++;
}

// The name an "X is not used" message is about, or false for any other
// message (the text's form comes from the language file).
bool unused_name(const std::string &line, std::string *name) {
    const std::string form = fsid2str(511);
    const size_t at = form.find("%s");
    if (at == std::string::npos) return false;
    const std::string before = form.substr(0, at), after = form.substr(at + 2);
    if (line.size() <= before.size() + after.size() || line.compare(0, before.size(), before) != 0 ||
        line.compare(line.size() - after.size(), after.size(), after) != 0)
        return false;
    *name = line.substr(before.size(), line.size() - before.size() - after.size());
    return true;
}

// Messages are shown without the full stop and blanks that end them.
void print_message(int level, const char *prefix, const char *text) {
    (void)prefix;
    if (!text || !*text || (text[0] == '.' && text[1] == ' ')) return;
    std::string line(text);
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    std::string name;
    if (level == 2 && unused_name(line, &name)) {
        gather_unused(name.data(), name.size());
        message_not_shown(level);  // told in the one line, so not counted towards the caps
        return;
    }
    if (!line.empty()) fprintf(stderr, "kesrun: %s\n", line.c_str());
}

// The same gathering before the message is worded, where nothing else
// (a log) needs its words: the name is the argument of text 511, needed
// only with --verbose (so the name is not made without it).
bool claim_unused(int level, const char *format, va_list *args) {
    if (level != 2 || !format) return false;
    const char *form = fsid2str(511);
    if (format != form && strcmp(format, form) != 0) return false;
    if (!Verbose) {
        gather_unused(nullptr, 0);
        return true;
    }
    if (!args) return false;
    const char *name = va_arg(*args, const char *);
    if (!name) name = "";
    gather_unused(name, strlen(name));
    return true;
}

// One line for the unused variables gathered so far.
void print_unused() {
    if (Unused_count == 0) return;
    const size_t n = Unused_count;
    fprintf(stderr, "kesrun: %zu %s not used%s\n", n, n == 1 ? "variable is" : "variables are",
            Verbose ? ":" : " (--verbose names them)");
    if (Verbose)
        for (size_t at = 0; at < Unused_names.size(); at += strlen(&Unused_names[at]) + 1)
            fprintf(stderr, "kesrun:   %s\n", &Unused_names[at]);
    Unused_names.clear();
    Unused_count = 0;
}

bool method_index(const char *name, uint8_t *out) {
    static const struct {
        const char *name;
        uint8_t index;
    } methods[] = {{"euler", INTEG_EULER},       {"rk4auto", INTEG_RK4_AUTO}, {"difference", INTEG_DIFFERENCE},
                   {"rk2", INTEG_RK2_FIXED},     {"rk2auto", INTEG_RK2_AUTO}, {"rk4", INTEG_RK4_FIXED}};
    for (auto &m : methods)
        if (strcmp(name, m.name) == 0) {
            *out = m.index;
            return true;
        }
    return false;
}

// The run's values as a tab-separated table: the export of the Data
// menu and of kesdata export --as tab. The export gives a name without an
// ending one of its own, so the table is written under a free name beside
// FILE that has its ending, and then takes FILE's place.
bool write_tab(const std::string &run_file, const char *tab_path, std::string *error) {
    // Beside the file the name leads to, which it replaces as any write does.
    Replaced_file target;
    bool ok = replacement_target(tab_path, &target);
    std::string temp = target.target.substr(0, target.target.rfind('/') + 1) + ".kesrun-tab-XXXXXX.tab";
    const int fd = ok ? mkstemps(&temp[0], 4) : -1;
    ok = fd >= 0;
    if (ok) {
        close(fd);
        unlink(temp.c_str());  // the export makes it whole, or makes none
        const int failures = GV.msg_count[8];
        kdf2other(EXPORT_TAB, {run_file, temp});
        ok = GV.msg_count[8] == failures && access(temp.c_str(), F_OK) == 0 && put_in_place(temp, target);
        if (!ok) unlink(temp.c_str());
    }
    if (!ok) *error = std::string("cannot write ") + tab_path;
    return ok;
}

// The output tools --tool runs: by name, whether the tool reads the run
// just made, and what writes its output (an error text, or empty).
typedef std::string (*Tool_writer)(const char *tool, Block_slot st, const char *run_file, const char *variable,
                                   FILE *out);

// A text tool through the same function its window uses, with the options
// the tools window's built-in button gives it.
std::string write_text_tool(const char *tool, Block_slot st, const char *run_file, const char *variable, FILE *out) {
    const Text_tool *t = find_text_tool(tool);
    if (!t) return std::string("no text tool ") + tool;
    Tool_input in;
    in.model = st;
    in.variable = variable;
    int h = -1;
    if (run_file) {
        h = kdf_open(run_file);
        if (h < 0) return std::string("cannot read the run back from ") + run_file;
        std::string shown = _file_from_full(run_file);
        size_t dot = shown.rfind('.');
        if (dot != std::string::npos && dot > 0) shown.resize(dot);
        in.runs.push_back(h);
        in.run_names.push_back(shown);
    }
    std::string text;
    bool made = t->text(in, built_in_tool_options(t->type), &text);
    if (h >= 0) kdf_close(h);
    if (!made) return std::string(tool) + " made nothing for " + variable;
    if (fputs(text.c_str(), out) < 0) return "the tool's text was not written";
    return std::string();
}

struct Tool_command {
    const char *name;
    bool needs_run;
    Tool_writer write;
};
const Tool_command Tool_table[] = {
    {"Table", true, write_text_tool},         {"Stats", true, write_text_tool},
    {"Tree Diagram", false, write_text_tool}, {"Outline", false, write_text_tool},
    {"Document", false, write_text_tool},     {"Loops", false, write_text_tool},
    {"Units Check", false, write_text_tool},
};

const Tool_command *find_tool_command(const char *name) {
    for (const Tool_command &c : Tool_table)
        if (strcasecmp(c.name, name) == 0) return &c;
    return nullptr;
}

// Runs the tool into the file (standard output when path is null).
// A file is replaced whole, once the tool has written all of it; a tool
// that made nothing leaves the old file as it was.
std::string run_tool_command(const Tool_command &c, Block_slot st, const char *run_file, const char *variable,
                             const char *path) {
    if (!path) return c.write(c.name, st, c.needs_run ? run_file : nullptr, variable, stdout);
    Replacing_write out(path);
    if (!out.file()) return std::string("cannot create ") + path + ": " + strerror(errno);
    std::string error = c.write(c.name, st, c.needs_run ? run_file : nullptr, variable, out.file());
    if (error.empty() && !out.commit()) error = std::string("cannot write ") + path + ": " + strerror(errno);
    return error;
}

// The pictures --tool draws, by the tool's name.
struct Tool_picture {
    const char *name;
    bool needs_run;  // false: drawn from the model alone, and no run is made
    bool (*write)(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                  const char *path, std::string *error);
};
#ifdef KESRUN_HEADLESS
// kesrun knows the pictures by name only: kesrun-full draws them.
#define PICTURE_WRITER(write) nullptr
#else
#define PICTURE_WRITER(write) write
// The tree diagram of VAR drawn; it reads no run.
bool write_tree_diagram_picture(Block_slot st, const char *var, const Tool_runs &, const Graph_settings &,
                                const char *path, std::string *error) {
    return write_tree_picture(st, var, path, error);
}
#endif

const Tool_picture Tool_pictures[] = {
    {"Graph", true, PICTURE_WRITER(write_graph_picture)},
    {"Tree Diagram", false, PICTURE_WRITER(write_tree_diagram_picture)},
    {"Bar", true, PICTURE_WRITER(write_bar_picture)},
    {"Strip", true, PICTURE_WRITER(write_strip_graph_picture)},
    {"Gantt", true, PICTURE_WRITER(write_gantt_picture)},
    {"Sensitivity", true, PICTURE_WRITER(write_sens_picture)},
};

#undef PICTURE_WRITER

const Tool_picture *find_tool_picture(const char *name) {
    for (const Tool_picture &t : Tool_pictures)
        if (strcasecmp(t.name, name) == 0) return &t;
    return nullptr;
}

#ifndef KESRUN_HEADLESS

// Opens the run files, named in the legend by their names without the
// ending; false with *error set when one cannot be opened.
bool open_run_files(const std::vector<std::string> &files, Tool_runs *runs, std::string *error) {
    for (const std::string &file : files) {
        std::string full = _set_name_ending(file.c_str(), 0, 0);
        int handle = kdf_open(full.c_str());
        if (handle < 0) {
            *error = "cannot open the run " + file;
            return false;
        }
        std::string shown = _file_from_full(full.c_str());
        size_t dot = shown.rfind('.');
        if (dot != std::string::npos && dot > 0) shown.resize(dot);
        runs->handles.push_back(handle);
        runs->names.push_back(shown);
    }
    return true;
}

// Writes the tool's picture of var from the run files.
void draw_tool_picture(Block_slot st, const Tool_picture &tool, const char *var, const std::vector<std::string> &files,
                       const char *path, std::string *error) {
    Tool_runs runs;
    // Times as the model shows them (dates when it asks for them).
    if (open_run_files(files, &runs, error)) tool.write(st, var, runs, model_graph_settings(st), path, error);
}

// Reads the definition file and writes the picture of the custom graph
// (or custom bar graph) of that name from the run files.
void draw_custom_picture(Block_slot st, const char *file, const char *name, const std::vector<std::string> &files,
                         const char *path, std::string *error) {
    int slot = _read_user_graphs(nullptr, file, 0, 0);
    Custom_def *def = find_custom_def(custom_set(slot), name);
    if (!def) {
        *error = std::string("no custom graph ") + name + " in " + file;
        return;
    }
    Tool_runs runs;
    if (open_run_files(files, &runs, error)) write_custom_picture(st, *def, runs, model_graph_settings(st), path, error);
}
#endif

// The decisions files (comma-separated) applied to the game's level.
bool apply_decisions(const std::string &decisions, std::string *error) {
    std::vector<char> list(decisions.begin(), decisions.end());
    list.push_back(0);
    for (char *name = strtok(list.data(), ","); name; name = strtok(nullptr, ","))
        if (!add_game_decisions(name)) {
            *error = std::string("the decisions in ") + name + " could not be applied";
            return false;
        }
    return true;
}

// The decisions files played on to turn_time as the window's game file is:
// the lines up to a later time line set the game variables, a turn is
// played to that time (turn_time at most), and reading goes on there.
bool play_decisions(const std::string &decisions, double turn_time, std::string *error) {
    GV.msg_count[5] = 0;
    if (!play_game_file(decisions.c_str(), turn_time) || GV.msg_count[5]) {
        *error = std::string("the decisions in ") + decisions + " could not be played";
        return false;
    }
    return true;
}

// The whole of a file into *bytes; false when it cannot be read.
bool read_whole_file(const char *path, std::string *bytes) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    char piece[65536];
    size_t n;
    bytes->clear();
    while ((n = fread(piece, 1, sizeof piece, f)) > 0) bytes->append(piece, n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// One call of a game: takes up the game of the run file (or starts one when
// there is no file), backs up a turn, applies the decisions and plays on to
// the turn time. Decisions set the game variables from the game's time on,
// on the call that starts the game as on any later one: without a turn the
// game's values at its time are written again with them. With a turn, a
// time line of a decisions file plays on to that time before the lines
// after it are applied. The decisions are read before anything is written,
// and a call that fails leaves the game as it was (no file for a new one).
bool play_game_call(RunRequest *request, const std::string &decisions, double turn_time, bool backup,
                    std::string *error) {
    struct stat kept;
    const bool new_game = stat(request->run_name, &kept) != 0;
    if (!new_game) {
        // A file that holds no game of this model is left as it is.
        if (!continue_game(request)) {
            *error = std::string("the game in ") + request->run_name + " could not be taken up";
            return false;
        }
    } else if (!choose_game(request)) {
        *error = "the game could not be started";
        return false;
    }
    if (!decisions.empty() && !apply_decisions(decisions, error)) return false;
    const bool turn = __builtin_bit_cast(uint64_t, turn_time) != __builtin_bit_cast(uint64_t, (double)NA);
    // A back-up rewrites the game file before the turn is checked, and
    // decisions with time lines play turns as they are read: its bytes are
    // kept to be put back should the call then be refused.
    std::string kept_game;
    if ((backup || (turn && !decisions.empty())) && !new_game && !read_whole_file(request->run_name, &kept_game)) {
        *error = std::string("the game in ") + request->run_name + " could not be read";
        return false;
    }
    auto failed = [&](const std::string &why) {
        if (!why.empty()) *error = why;
        if (new_game) _v_delete_file(request->run_name, 1);
        else if (!kept_game.empty() && !replace_with_bytes(request->run_name, kept_game.data(), kept_game.size()))
            *error += std::string(", and the game in ") + request->run_name + " could not be put back as it was";
        return false;
    };
    if (new_game && !first_game_run()) return failed("the game could not be started");
    if (backup && !_backup_game(nullptr)) return failed("the game could not be backed up");
    // The first run and a back-up set the level afresh from the game's
    // values: the decisions go in again.
    if (!decisions.empty() && (new_game || backup) && !apply_decisions(decisions, error)) return failed("");
    if (!turn && decisions.empty()) return true;
    const double now = GV.mod_values[0];
    if (turn && !(turn_time > now + 0.5 * GV.time_step)) return failed("the turn time must lie after the game's time");
    if (turn && !decisions.empty()) {
        if (!play_decisions(decisions, turn_time, error)) return failed("");
        // The turn on to its time, unless the decisions' time lines reached
        // it or the end of the game.
        if (GV.game_state == 3 || !(turn_time > GV.mod_values[0] + 0.5 * GV.time_step)) return true;
    }
    GV.game_time = turn ? (float)turn_time : (float)now;
    if (!_play_a_turn(1, 0)) return failed("the turn could not be played");
    return true;
}

// A package is opened in place (*path becomes its model member); the
// external-function library is loaded from the option, else from the model's
// name with ".so" beside it when the user owns that file and nobody else may
// write it. *access gets the package's access level (-1 for no package).
// False when the package is refused.
bool open_model_inputs(std::string *path, const char *password, const char *library, int *access) {
    const char *ending = _get_name_ending(path->c_str());
    bool package = ending && (strcasecmp(ending, "kpm") == 0 || strcasecmp(ending, "kpa") == 0);
    *access = -1;
    if (package) {
        char *model = _open_file_package(path->c_str(), password, access, nullptr);
        if (!model) return false;
        *path = model;
    }
    if (library)
        _setup_external_functions(library);
    else if (!package)
        setup_library_beside_model(path->c_str());
    return true;
}

// --select RANGE:ELEMENT,...: the range's selection becomes the elements
// named (a sub-range of it stands for its elements). False with *error set
// for a name that is no range, or no element or sub-range of it.
bool select_subscripts(Block_slot st, const std::string &text, std::string *error) {
    const size_t colon = text.find(':');
    std::string range_name = text.substr(0, colon);
    uint32_t range = _hfind(st, &range_name[0]);
    if (!range || symbol_at(st, range)->type != SYM_RANGE) {
        *error = "--select: " + text.substr(0, colon) + " is no subscript range of the model";
        return false;
    }
    const uint32_t family = symbol_family_range(st, range);
    std::vector<uint32_t> chosen;
    std::string list = text.substr(colon + 1);
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string given = list.substr(start, comma - start);
        std::string name = given;
        start = comma + 1;
        uint32_t s = name.empty() ? 0 : _hfind(st, &name[0]);
        uint8_t type = s ? symbol_at(st, s)->type : 0;
        if (!s || (type != SYM_ELEMENT && type != SYM_RANGE) || symbol_family_range(st, s) != family) {
            *error = "--select: \"" + given + "\" is no element of " + text.substr(0, colon);
            return false;
        }
        if (type == SYM_ELEMENT) chosen.push_back(s);
        for (uint32_t e : type == SYM_RANGE ? range_elements(st, s) : std::vector<uint32_t>()) chosen.push_back(e);
    }
    for (uint32_t e : range_elements(st, family)) set_element_selected(st, e, false);
    for (uint32_t e : chosen) set_element_selected(st, e, true);
    return true;
}

// What the command line asks for.
struct Options {
    const char *model_path = nullptr, *run_name = nullptr, *out_dir = nullptr, *tab_path = nullptr;
    const char *graph_var = nullptr, *graph_path = nullptr;
    const char *tool_name = nullptr, *tool_var = nullptr;
    const char *custom_file = nullptr, *custom_name = nullptr;  // --custom-graph FILE NAME
    const char *sketch_view = nullptr;                          // --sketch VIEW
    std::vector<std::string> loads;  // run files a picture tool shows instead of a new run
    std::vector<std::string> selects;  // RANGE:ELEMENT,... the subscript selection of the tools
    const char *password = nullptr, *library = nullptr;
    bool units_only = false, verbose = false;
    uint8_t method = INTEG_EULER;
    std::string changes, data_files, decisions;  // comma-separated, in the order given
    const char *resume = nullptr, *payoff = nullptr, *kalman = nullptr;
    int report_steps = 0;
    bool stream = false;
    double from_time = NA, turn_time = NA;
    bool game = false, backup = false, from_given = false, turn_given = false;
    const char *causes_of = nullptr, *loops_of = nullptr;
    const char *sens_control = nullptr, *save_list = nullptr, *opt_control = nullptr, *plausitest = nullptr;
    const char *commands = nullptr;
    bool version = false, help = false;
};

const char USAGE_HINT[] = " (see kesrun --help)";

// Takes the option's argument (nullptr for a flag); false with *error set
// when the argument is refused.
typedef bool (*Option_handler)(Options *o, const char *argument, std::string *error);

struct Option {
    const char *name;
    const char *argument;  // shown in the usage text; nullptr for a flag
    const char *help;
    Option_handler handle;
    bool alone;  // only as the one argument of the command line
    int arguments = 1;  // arguments the option takes (when argument is set)
};

void add_to_list(std::string *list, const char *name) {
    if (!list->empty()) *list += ",";
    *list += name;
}

// Each name of a comma-separated list as package_member_named gives it.
std::string members_named(const std::string &list, int type) {
    std::string out;
    for (const std::string &file : split_list(list.c_str()))
        add_to_list(&out, package_member_named(file.c_str(), type).c_str());
    return out;
}

// The runs the call names to show, to resume or to read as data, and the
// run inputs it names (changes files, payoff, save list, sensitivity,
// optimisation and Kalman settings, decisions) that the open package holds
// are its members, found by their names as the program finds them,
// wherever kesrun runs.
void take_runs_from_package(Options *o) {
    for (std::string &run : o->loads) run = package_member_named(run.c_str(), 0);
    o->data_files = members_named(o->data_files, 0);
    o->changes = members_named(o->changes, 3);
    o->decisions = members_named(o->decisions, 26);
    // With the ending the run adds to a name without one (-1: none).
    const struct {
        const char **name;
        int type;
    } single[] = {{&o->resume, 0},       {&o->payoff, 16},    {&o->opt_control, 15},
                  {&o->sens_control, 17}, {&o->save_list, 18}, {&o->kalman, -1}};
    static std::string kept[sizeof single / sizeof single[0]];
    for (size_t k = 0; k < sizeof single / sizeof single[0]; k++) {
        if (!*single[k].name) continue;
        kept[k] = package_member_named(*single[k].name, single[k].type);
        *single[k].name = kept[k].c_str();
    }
}

bool take_time(const char *argument, double *time, bool *given, std::string *error) {
    char *end = nullptr;
    double t = strtod(argument, &end);
    if (!end || *end || end == argument || !(t == t)) {
        *error = std::string("a time must be a number") + USAGE_HINT;
        return false;
    }
    *time = t;
    *given = true;
    return true;
}

#define TEXT_OPTION(field) [](Options *o, const char *a, std::string *) { o->field = a; return true; }
#define FLAG_OPTION(field) [](Options *o, const char *, std::string *) { o->field = true; return true; }
// One picture is drawn, into one file.
#define PICTURE_OPTION                                                              \
    [](Options *o, const char *a, std::string *error) {                             \
        if (o->graph_path) *error = std::string("give one of --png and --pdf") + USAGE_HINT; \
        o->graph_path = a;                                                          \
        return error->empty();                                                      \
    }

const Option Option_table[] = {
    {"--run", "NAME", "the run's name (default: the model's name)", TEXT_OPTION(run_name), false},
    {"--method", "euler|rk2|rk2auto|rk4|rk4auto|difference", "the integration method (default: euler)",
     [](Options *o, const char *a, std::string *error) {
         if (method_index(a, &o->method)) return true;
         *error = std::string("unknown integration method \"") + a + "\"";
         return false;
     },
     false},
    {"--out", "DIR", "the folder the run data file goes into", TEXT_OPTION(out_dir), false},
    {"--tab", "FILE", "also export the run's saved values as tab-separated text", TEXT_OPTION(tab_path), false},
    {"--password", "TEXT", "the password of a locked model or package", TEXT_OPTION(password), false},
    {"--library", "FILE", "the external-function library to load", TEXT_OPTION(library), false},
    {"--changes", "FILE", "a changes file, applied in the order given; may repeat",
     [](Options *o, const char *a, std::string *) { add_to_list(&o->changes, a); return true; },
     false},
    {"--data", "FILE", "a data file (a run or a dataset) for the data variables; may repeat",
     [](Options *o, const char *a, std::string *) { add_to_list(&o->data_files, a); return true; },
     false},
    {"--resume", "RUN", "continue the saved run RUN from its end", TEXT_OPTION(resume), false},
    {"--from", "TIME", "with --resume: continue from the run's levels at TIME",
     [](Options *o, const char *a, std::string *error) {
         return take_time(a, &o->from_time, &o->from_given, error);
     },
     false},
    {"--payoff", "FILE", "print the payoff the file defines", TEXT_OPTION(payoff), false},
    {"--kalman", "FILE", "with --payoff: filter with the settings in the file", TEXT_OPTION(kalman), false},
    {"--report", "K",
     "with --payoff: write the payoff report RUN.rep and the errors of predictions 1 to K steps ahead "
     "(RUN_1step.err ...; K above 1 needs --kalman)",
     [](Options *o, const char *a, std::string *error) {
         char *end = nullptr;
         const long k = strtol(a, &end, 10);
         if (!end || *end || end == a || k < 1 || k > MAX_REPORT_STEPS) {
             *error = "--report takes a number of steps from 1 to " + std::to_string(MAX_REPORT_STEPS) + USAGE_HINT;
             return false;
         }
         o->report_steps = (int)k;
         return true;
     },
     false},
    {"--stream", nullptr, "stream the values to the run file as the run goes (a streamed run, less memory)",
     FLAG_OPTION(stream), false},
    {"--game", nullptr, "play the run's game, taking up the game kept in the run file", FLAG_OPTION(game), false},
    {"--turn", "TIME", "with --game: play on to TIME",
     [](Options *o, const char *a, std::string *error) {
         return take_time(a, &o->turn_time, &o->turn_given, error);
     },
     false},
    {"--backup", nullptr, "with --game: step one turn back first", FLAG_OPTION(backup), false},
    {"--decisions", "FILE", "with --game: a file of game variables' values, applied before the turn; may repeat",
     [](Options *o, const char *a, std::string *) { add_to_list(&o->decisions, a); return true; },
     false},
    {"--verbose", nullptr, "name each variable the model does not use", FLAG_OPTION(verbose), false},
    {"--units", nullptr, "check the model's units and print the report instead of running", FLAG_OPTION(units_only),
     false},
    {"--causes", "VAR", "list the causes of VAR instead of running", TEXT_OPTION(causes_of), false},
    {"--loops", "VAR", "list the feedback loops through VAR instead of running", TEXT_OPTION(loops_of), false},
    {"--sensitivity", "FILE.ksc", "a sensitivity run under the control file (needs --save)", TEXT_OPTION(sens_control),
     false},
    {"--save", "LIST", "the save list of the run", TEXT_OPTION(save_list), false},
    {"--optimize", "FILE.koc", "an optimisation under the control file (needs --payoff)", TEXT_OPTION(opt_control),
     false},
    {"--plausitest", "all|NAME", "test every constraint, or the one named, and print the verdicts",
     TEXT_OPTION(plausitest), false},
    {"--graph", "VAR", "draw the run's graph of VAR (needs --png or --pdf)", TEXT_OPTION(graph_var), false},
    {"--sketch", "VIEW", "draw the model's view VIEW (its name or number) into --png or --pdf; no run is made",
     TEXT_OPTION(sketch_view), false},
    {"--png", "FILE", "the graph or tool picture as a PNG picture", PICTURE_OPTION, false},
    {"--pdf", "FILE", "the graph or tool picture as a one-page PDF", PICTURE_OPTION, false},
    {"--load", "RUN",
     "with a picture --tool or --custom-graph: a run file shown (instead of running); may repeat",
     [](Options *o, const char *a, std::string *) { o->loads.push_back(a); return true; },
     false},
    {"--tool", "NAME VAR",
     "a text tool (Table, Stats, Tree Diagram, Outline, Document, Loops, Units Check) writes its output for VAR to "
     "standard output or the file --out names; a picture tool (Graph, Bar, Strip: VAR and its causes, Gantt, Sensitivity: "
     "bands and mean, Tree Diagram: the causes tree drawn) draws VAR into --png or --pdf",
     [](Options *o, const char *a, std::string *) {
         (o->tool_name ? o->tool_var : o->tool_name) = a;
         return true;
     },
     false, 2},
    {"--select", "RANGE:ELEMENT,...",
     "the elements of the subscript range (or of its sub-ranges named) that --tool and --graph show; may repeat, "
     "one range each (without it every element is shown)",
     [](Options *o, const char *a, std::string *error) {
         if (!strchr(a, ':')) {
             *error = std::string("--select takes RANGE:ELEMENT,...") + USAGE_HINT;
             return false;
         }
         o->selects.push_back(a);
         return true;
     },
     false},
    {"--commands", "FILE",
     "run the command strings of FILE, one a line, on the model (the families that need no window: SIMULATE, "
     "MENU runs, SPECIAL, TEST with IFTHENELSE, LOG, FILE, TIMER); runs go beside the model",
     TEXT_OPTION(commands), false},
    {"--custom-graph", "FILE NAME",
     "draw the custom graph or custom bar graph NAME of the definition file FILE (kgd) into --png or --pdf, from "
     "the runs --load names or the run just made",
     [](Options *o, const char *a, std::string *) {
         (o->custom_file ? o->custom_name : o->custom_file) = a;
         return true;
     },
     false, 2},
    {"--version", nullptr, "print the version and exit", FLAG_OPTION(version), true},
    {"--help", nullptr, "print this text and exit", FLAG_OPTION(help), true},
    {"-h", nullptr, "the same as --help", FLAG_OPTION(help), true},
};

#undef TEXT_OPTION
#undef FLAG_OPTION
#undef PICTURE_OPTION

const int HELP_COLUMN = 28;

// The usage text, an option a line as the table has them.
void usage(FILE *out) {
    fprintf(out,
            "usage: kesrun MODEL [OPTION]...\n"
            "Simulates MODEL (a model file or a package, kpm or kpa) and writes the run data file.\n"
            "Exit status: 0 done, 1 failed (an error was reported), 2 a usage error.\n\n");
    for (const Option &option : Option_table) {
        std::string shown = option.name;
        if (option.argument) shown += std::string(" ") + option.argument;
        if ((int)shown.size() > HELP_COLUMN)
            fprintf(out, "  %s\n  %-*s %s\n", shown.c_str(), HELP_COLUMN, "", option.help);
        else
            fprintf(out, "  %-*s %s\n", HELP_COLUMN, shown.c_str(), option.help);
    }
}

// Reads the command line into *o; the usage error, or an empty text.
std::string parse_options(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const Option *found = nullptr;
        for (const Option &option : Option_table)
            if (strcmp(a, option.name) == 0 && (!option.argument || i + option.arguments < argc) &&
                (!option.alone || argc == 2))
                found = &option;
        if (found) {
            std::string error;
            if (!found->argument) {
                if (!found->handle(o, nullptr, &error)) return error;
                continue;
            }
            for (int k = 0; k < found->arguments; k++)
                if (!found->handle(o, argv[++i], &error)) return error;
        } else if (a[0] != '-' && !o->model_path) {
            o->model_path = a;
        } else {
            return std::string("unexpected argument \"") + a + "\"" + USAGE_HINT;
        }
    }
    return std::string();
}

// The request of the run the options ask for, into the run file run_path.
void fill_request(const Options &o, const char *run_path, RunRequest *request) {
    request->run_name = run_path;
    request->model_file = o.model_path;
    request->integ_method = o.method;
    request->changes_files = o.changes.empty() ? nullptr : o.changes.c_str();
    request->data_files = o.data_files.empty() ? nullptr : o.data_files.c_str();
    request->resume_run = o.resume;
    request->resume_time = (float)o.from_time;
    request->resume_continue = o.resume ? 1 : 0;
    request->payoff_file = o.payoff;
    request->kalman = o.kalman ? 1 : 0;
    request->kalman_control = o.kalman;
    request->step_report = o.report_steps ? 1 : 0;
    request->step_report_count = (int8_t)o.report_steps;
    request->stream_results = o.stream ? 1 : 0;
    request->sensitivity = o.sens_control ? 1 : 0;
    request->sens_control = o.sens_control;
    request->sens_save_list = o.sens_control ? o.save_list : nullptr;
    request->save_list = o.sens_control ? nullptr : o.save_list;
    request->optimise = o.opt_control ? 1 : 0;
    request->opt_control = o.opt_control;
}

// An output the call names that is one of the files it reads, told with
// both names; empty when there is none. The run file counts only where a
// run is written.
std::string output_over_an_input(const Options &o, const std::string &run_path, bool writes_run,
                                 const char *tool_out) {
    RunRequest request{};
    fill_request(o, run_path.c_str(), &request);
    std::vector<std::string> inputs = run_input_files(&request);
    for (const char *file : {o.library, o.custom_file, o.commands})
        if (file) inputs.push_back(file);
    inputs.insert(inputs.end(), o.loads.begin(), o.loads.end());
    for (const std::string &file : split_list(o.decisions.c_str())) inputs.push_back(_set_name_ending(file.c_str(), 26, 0));
    std::vector<std::string> outputs;
    if (writes_run) outputs.push_back(run_path);
    for (const char *file : {o.tab_path, o.graph_path, tool_out})
        if (file) outputs.push_back(file);
    for (const std::string &output : outputs) {
        std::string input;
        if (output_is_input(output, inputs, &input)) return output_over_input_text(output, input);
    }
    return std::string();
}

#ifndef KESRUN_HEADLESS
// --commands: the model is read and made current as the program does, then
// the script runs on a thread of its own (not the one that set the program
// up), where MENU commands run to their end before the next line.
int run_command_script(const char *model_path, const char *password, const char *library, const char *script) {
    std::vector<Script_line> lines;
    if (!read_command_script(script, &lines)) {
        fprintf(stderr, "kesrun: cannot read the command script %s\n", script);
        return 1;
    }
    install_command_language();
    std::string error;
    Script_result result;
    std::thread runner([&] {
        int fatal = run_with_top_recovery([&] {
            if (_read_model(1, 0, model_path, password) != 1 || !GV.model) {
                error = std::string("cannot read the model ") + model_path;
                return;
            }
            // The library named takes the place of one found beside the model.
            if (library) _setup_external_functions(library);
            result = run_command_lines(lines, script);
        });
        if (fatal) error = "stopped by a fatal error";
        close_all_kdf(1);
        release_current_model();
    });
    runner.join();
    stop_worker_thread(5000);
    if (!error.empty()) {
        fprintf(stderr, "kesrun: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    // A line a command stopped did not do what it says: the script failed.
    for (const Script_stop &stop : result.stops) {
        fprintf(stderr, "kesrun: %s\n", script_stop_text(stop).c_str());
        note_failure();
    }
    printf("%d command strings run, %zu stopped\n", result.lines, result.stops.size());
    return program_exit_status();
}
#endif

}  // namespace

int main(int argc, char **argv) {
    setup_mutex();
    register_data_link_hooks();
    install_model_calendar();
    // The model's MESSAGE texts show the values they name.
    install_formed_text();
    Options o;
    std::string problem = parse_options(argc, argv, &o);
    if (!problem.empty()) {
        fprintf(stderr, "kesrun: %s\n\n", problem.c_str());
        usage(stderr);
        return 2;
    }
    if (o.version) {
        printf("kesrun (Kestro) %s\n", KESTRO_VERSION);
        return 0;
    }
    if (o.help) {
        usage(stdout);
        return 0;
    }
    auto usage_error = [](const char *text) {
        fprintf(stderr, "kesrun: %s%s\n", text, USAGE_HINT);
        return 2;
    };
    if (!o.model_path) return usage_error("no model file given");
    // A tool with a text and a picture (Tree Diagram) draws when a picture file is named.
    const Tool_picture *picture = o.tool_name && o.graph_path ? find_tool_picture(o.tool_name) : nullptr;
    const Tool_command *tool = o.tool_name && !picture ? find_tool_command(o.tool_name) : nullptr;
    if (o.tool_name && !tool && !picture) picture = find_tool_picture(o.tool_name);
    if (o.tool_name && !tool && !picture) return usage_error("--tool names no tool kesrun knows");
    const bool custom = o.custom_file != nullptr;
    const bool sketch = o.sketch_view != nullptr;
    if ((o.graph_var != nullptr) + (picture != nullptr) + custom + sketch > 1)
        return usage_error("--graph, --custom-graph, --sketch and --tool draw one picture each: give one");
    if (!(o.graph_var || picture || custom || sketch) != !o.graph_path)
        return usage_error(
            "--graph, --custom-graph, --sketch and a picture --tool need --png or --pdf, and they need one another");
    if (!o.loads.empty() && !picture && !custom) return usage_error("--load needs a picture --tool or --custom-graph");
    if (o.from_given && !o.resume) return usage_error("--from needs --resume");
    if (o.kalman && !o.payoff) return usage_error("--kalman needs --payoff");
    if (o.report_steps && !o.payoff) return usage_error("--report needs --payoff");
    if (o.report_steps > 1 && !o.kalman) return usage_error("--report above 1 needs --kalman");
    if ((o.backup || o.turn_given || !o.decisions.empty()) && !o.game)
        return usage_error("--turn, --backup and --decisions need --game");
    if (o.game && o.resume) return usage_error("--game takes no --resume");
    if (o.sens_control && !o.save_list) return usage_error("--sensitivity needs --save");
    if (o.opt_control && !o.payoff) return usage_error("--optimize needs --payoff");
    // With --tool, --out names the tool's output file; the run goes beside it.
    const char *tool_out = nullptr;
    if (tool && o.out_dir) {
        tool_out = o.out_dir;
        static std::string beside;
        beside = std::string(tool_out).find('/') == std::string::npos ? std::string(".") : std::string(tool_out, 0, std::string(tool_out).rfind('/'));
        o.out_dir = beside.c_str();
    }

#ifdef KESRUN_HEADLESS
    // Pictures and command scripts need the window layer: kesrun-full does
    // the whole work.
    if (o.graph_path || o.commands) return hand_over_to_program(KESRUN_FULL, argv);
#endif
    setup_model_strings();
    assign_toklist();
    if (!vr_get_resource_file(0, nullptr)) {
        fprintf(stderr, "kesrun: the language file %s cannot be used: %s\n", res_default_file_name().c_str(),
                res_last_problem().c_str());
        return 1;
    }
    Verbose = o.verbose;
    set_message_sink(print_message);
    set_message_claim(claim_unused);
#ifndef KESRUN_HEADLESS
    tree_link_attributes = get_link_attributes;
    if (o.commands) {
        const int r = run_command_script(o.model_path, o.password, o.library, o.commands);
        print_unused();
        return r;
    }
#endif

    // The run data file: DIR/NAME.kdf, NAME defaulting to the model's name.
    // Any other ending NAME has is replaced, so a run never takes the place
    // of a model text, a changes file or another file of that name.
    std::string name = o.run_name ? o.run_name : "";
    if (name.empty()) {
        std::string base = _file_from_full(o.model_path);
        size_t dot = base.rfind('.');
        name = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    }
    std::string run_path = o.out_dir && *o.out_dir ? std::string(o.out_dir) + "/" + name : name;
    run_path = _set_name_ending(run_path.c_str(), 0, 1);

    // No output takes the place of a file the work reads: nothing is
    // written then. Those the call names are asked at once, before a
    // package opens; those the model's equations name once it is read. A
    // run file is written unless the call only lists, checks, or draws from
    // the model or from runs already made.
    const bool writes_run = !(o.causes_of || o.loops_of || o.units_only || sketch || (tool && !tool->needs_run) ||
                              (picture && (!picture->needs_run || !o.loads.empty())) || (custom && !o.loads.empty()));
    const std::string over_input = output_over_an_input(o, run_path, writes_run, tool_out);
    if (!over_input.empty()) {
        fprintf(stderr, "kesrun: %s\n", over_input.c_str());
        return EXIT_FAILED;
    }

    std::string error;
    int result = 0;
    Block_slot st = nullptr;
    int fatal = run_with_top_recovery([&] {
        std::string path(o.model_path);
        int access = -1;
        if (!open_model_inputs(&path, o.password, o.library, &access)) {
            error = "cannot open the package " + path;
            return;
        }
        take_runs_from_package(&o);
        st = _read_st(path.c_str(), READ_ST_MODEL);
        if (!st) {
            error = "cannot read the model " + path;
            return;
        }
        // The sketch shows as much of a packaged model as its access allows.
        if (access >= 0) mark_from_package(st, access);
        GV.model = st;
        // The settings section gives the calendar of model time, among others.
        const size_t slash = path.find_last_of('/');
        const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        _read_model_settings(st, dir.c_str(), base.c_str(), 1);
        // The files its equations name lie beside it, whatever folder kesrun runs in.
        set_model_folder(dir.c_str());
        _analyze_eq(st, 1, 1);
        print_unused();
        set_model_inputs(st, path.c_str());
        error = output_over_an_input(o, run_path, writes_run, tool_out);
        if (!error.empty()) return;
#ifndef KESRUN_HEADLESS
        if (sketch) {  // the diagram needs no run, nor a model free of errors
            write_sketch_picture(st, o.sketch_view, o.graph_path, &error);
            o.tab_path = nullptr;
            return;
        }
#endif
        if (GV.msg_count[5]) {
            error = "the model has errors and cannot be simulated";
            return;
        }
        // The tools show every element unless --select chooses some.
        select_every_subscript(st, true);
        for (const std::string &select : o.selects)
            if (!select_subscripts(st, select, &error)) return;
        if (o.causes_of || o.loops_of) {
            if (o.causes_of ? print_causes(st, o.causes_of, stdout) : print_loops(st, o.loops_of, stdout)) error = "nothing listed";
            o.tab_path = nullptr;
            return;
        }
        if (tool && !tool->needs_run) {
            error = run_tool_command(*tool, st, nullptr, o.tool_var, tool_out);
            o.tab_path = nullptr;
            return;
        }
#ifndef KESRUN_HEADLESS
        if (custom && !o.loads.empty()) {  // a custom graph of runs already made
            draw_custom_picture(st, o.custom_file, o.custom_name, o.loads, o.graph_path, &error);
            o.tab_path = nullptr;
            return;
        }
        if (!o.loads.empty() || (picture && !picture->needs_run)) {  // the picture shows runs already made, or none
            draw_tool_picture(st, *picture, o.tool_var, o.loads, o.graph_path, &error);
            o.tab_path = nullptr;
            return;
        }
#endif
        if (o.units_only) {
            units_check(nullptr);
            const Units_report &report = units_last_report();
            fputs(report.text.c_str(), stdout);
            if (report.problems) error = "the units check found " + std::to_string(report.problems) + " problems";
            return;
        }
        const char *why = _model_match(0);
        if (why && strcmp(why, fsid2str(2092)) != 0)
            fprintf(stderr, "kesrun: compiled model not used (the model runs without it): %s\n", why);
        if (o.plausitest) {
            // The test runs read the call's run inputs, as its run would.
            RunRequest setup{};
            fill_request(o, run_path.c_str(), &setup);
            int verdict = run_plausitest(st, o.plausitest, setup, stdout);
            if (verdict < 0) error = std::string("no constraint to test: ") + o.plausitest;
            if (verdict > 0) result = -1;  // a constraint failed
            o.tab_path = nullptr;
            return;
        }
        static RunRequest request{};
        fill_request(o, run_path.c_str(), &request);
        if (o.opt_control) set_opt_run_name(run_path.c_str());
        if (o.game) {
            if (!play_game_call(&request, o.decisions, o.turn_given ? o.turn_time : NA, o.backup, &error)) return;
            printf("game at time %g\n", (double)(GV.mod_values ? GV.mod_values[0] : 0));
            _end_game();
            return;
        }
        result = _run_model(&request, 0);
        if (result != RUN_DONE) error = result == RUN_SETUP_FAILED ? "the run could not be set up" : "the simulation failed";
        else if (o.payoff && !GV.payoff_def) error = std::string("no payoff: ") + o.payoff + " defines none this run can compute";
        else if (o.payoff && value_is_na((float)GV.last_payoff)) printf("payoff NA\n");
        else if (o.payoff) printf("payoff %.9g\n", GV.last_payoff);
        if (result == RUN_DONE && o.opt_control) print_optimum(stdout);
    });
    if (fatal) error = "stopped by a fatal error";
    // What follows the run needs its file: nothing goes on after an error,
    // except after a floating-point failure, whose run is written up to it:
    // what was asked of the run is made from the values kept.
    const float failed_at = error.empty() ? run_failed_at() : NA;
    const bool kept = !value_is_na(failed_at);
    auto going_on = [&] { return error.empty() && (kept || !work_failed()); };
    const bool tool_run = picture ? picture->needs_run && o.loads.empty() : tool && tool->needs_run;
    if (going_on() && o.tab_path && !o.units_only) write_tab(run_path, o.tab_path, &error);
#ifndef KESRUN_HEADLESS
    if (going_on() && o.graph_var) {
        int lines = write_run_graph(st, run_path.c_str(), o.graph_var, o.graph_path);
        if (lines <= 0) error = lines < 0 ? std::string("the graph was not written") : std::string("no values of ") + o.graph_var;
    }
    if (going_on() && picture && tool_run) draw_tool_picture(st, *picture, o.tool_var, {run_path}, o.graph_path, &error);
    if (going_on() && custom && o.loads.empty() &&
        run_with_top_recovery([&] { draw_custom_picture(st, o.custom_file, o.custom_name, {run_path}, o.graph_path, &error); }) &&
        going_on())
        error = "the custom graph could not be drawn";
#endif
    if (going_on() && tool && tool->needs_run) error = run_tool_command(*tool, st, run_path.c_str(), o.tool_var, tool_out);
    close_all_kdf(1);
    GV.model = nullptr;
    if (st) _free_st(st);
    unbind_sim_lib();
    _setup_external_functions(nullptr);
    _close_open_package(0);
    if (!error.empty()) {
        fprintf(stderr, "kesrun: %s\n", error.c_str());
        note_failure();
    } else if (kept) {
        // What was written ends at the failure, which the status tells.
        char until[64];
        snprintf(until, sizeof until, ", up to time %g, where the run failed", (double)failed_at);
        printf("run written to %s%s\n", run_path.c_str(), until);
        if (o.tab_path) printf("values written to %s%s\n", o.tab_path, until);
        if (o.graph_path) printf("picture written to %s%s\n", o.graph_path, until);
        if (tool_out) printf("%s written to %s%s\n", o.tool_name, tool_out, until);
    } else if (work_failed()) {
        fprintf(stderr, "kesrun: failed, for the reason given above\n");
    }
    if (work_failed()) return program_exit_status();
    // A text tool that needed a run says which it made, on standard error
    // when its own text takes standard output.
    if (tool && tool_run)
        fprintf(tool_out ? stdout : stderr, "%srun written to %s\n", tool_out ? "" : "kesrun: ", run_path.c_str());
    if (o.causes_of || o.loops_of || o.units_only || tool || !o.loads.empty()) return 0;
    if (sketch || (picture && !tool_run)) {  // drawn from the model alone
        printf("picture written to %s\n", o.graph_path);
        return 0;
    }
    if (custom) printf("picture written to %s\n", o.graph_path);
    if (o.plausitest) return result == -1 ? 1 : 0;
    printf("run written to %s\n", run_path.c_str());
    if (o.tab_path) printf("values written to %s\n", o.tab_path);
    return 0;
}
