// kesrun: the headless driver. Opens a model, simulates it through
// _run_model, writes the run data file and, with --tab, exports the run's
// saved values as tab-separated text read back through the run-data
// readers.
//
//   kesrun MODEL [--run NAME] [--method euler|rk2|rk2auto|rk4|rk4auto|difference]
//          [--out DIR] [--tab FILE] [--password TEXT] [--library FILE]
//          [--changes FILE]... [--data FILE]... [--resume RUN [--from TIME]]
//          [--payoff FILE [--kalman FILE]] [--game [--turn TIME] [--backup]]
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
//   kesrun --version
//
// Run inputs: changes files are applied in the order given (in a game they
// carry the decisions); data files (runs, or datasets made by kesdata
// convert) feed the data variables; --resume
// continues the saved run RUN (from its end, or from its levels at TIME);
// --payoff prints the run's payoff; --kalman filters with the settings
// FILE. --game plays the run's game: each call takes up the game kept in
// the run file, --backup steps one turn back, --turn plays on to TIME.
//
// Exit status 0 when the run was written (a run stopped by a floating-point
// failure is written up to the failure and counts as written), 1 when it
// failed, 2 for a usage error. --units checks the model's units instead of
// running it, prints the units report and exits 0 when it found nothing, 1
// when it found problems. Messages of the engine go to standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "analysis/kalman.h"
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
#include "rundata/tab_export.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/package.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "tools/graphic/graph_tool.h"

namespace {

void usage(FILE *out) {
    fprintf(out,
            "usage: kesrun MODEL [--run NAME] [--method euler|rk2|rk2auto|rk4|rk4auto|difference]\n"
            "              [--out DIR] [--tab FILE] [--password TEXT] [--library FILE]\n"
            "              [--changes FILE]... [--data FILE]... [--resume RUN [--from TIME]]\n"
            "              [--payoff FILE [--kalman FILE]] [--game [--turn TIME] [--backup]]\n"
            "       kesrun MODEL --causes VAR | --loops VAR\n"
            "       kesrun --units MODEL [--password TEXT]\n"
            "       kesrun MODEL --sensitivity FILE.ksc --save LIST\n"
            "       kesrun MODEL --optimize FILE.koc --payoff FILE\n"
            "       kesrun MODEL --plausitest all|NAME\n"
            "       kesrun MODEL --graph VAR --png FILE | --pdf FILE\n"
            "       kesrun --version\n");
}

// Messages are shown without the full stop and blanks that end them.
void print_message(int level, const char *prefix, const char *text) {
    (void)level;
    (void)prefix;
    if (!text || !*text || (text[0] == '.' && text[1] == ' ')) return;
    std::string line(text);
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    if (!line.empty()) fprintf(stderr, "kesrun: %s\n", line.c_str());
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

// The run's saved values as a tab-separated table (rundata/tab_export.h).
bool write_tab(const std::string &run_file, const char *tab_path, std::string *error) {
    int h = kdf_open(run_file.c_str());
    if (h < 0) {
        *error = "cannot read the run back from " + run_file;
        return false;
    }
    FILE *out = fopen(tab_path, "w");
    if (!out) {
        *error = std::string("cannot create ") + tab_path;
        kdf_close(h);
        return false;
    }
    int rows = kdf_write_tab(h, out);
    bool ok = fclose(out) == 0 && rows >= 0;
    kdf_close(h);
    if (!ok) *error = std::string("cannot write ") + tab_path;
    return ok;
}

// One call of a game: takes up the game of the run file (or starts it),
// applies the decisions, backs up a turn and plays on to the turn time.
bool play_game_call(RunRequest *request, const std::string &decisions, double turn_time, bool backup,
                    std::string *error) {
    request->changes_files = nullptr;
    FILE *existing = fopen(request->run_name, "rb");
    bool taken_up = existing && continue_game(request);
    if (existing) fclose(existing);
    if (!taken_up && !start_game(request)) {
        *error = "the game could not be started";
        return false;
    }
    if (backup && !_backup_game(nullptr)) {
        *error = "the game could not be backed up";
        return false;
    }
    if (!decisions.empty()) {
        std::vector<char> list(decisions.begin(), decisions.end());
        list.push_back(0);
        for (char *name = strtok(list.data(), ","); name; name = strtok(nullptr, ","))
            if (!add_changes_file(name)) {
                *error = std::string("the decisions in ") + name + " could not be applied";
                return false;
            }
    }
    if (__builtin_bit_cast(uint64_t, turn_time) != __builtin_bit_cast(uint64_t, (double)NA)) {
        const double now = GV.mod_values[0];
        if (!(turn_time > now + 0.5 * GV.time_step)) {
            *error = "the turn time must lie after the game's time";
            return false;
        }
        GV.game_time = (float)turn_time;
        if (!_play_a_turn(1, 0)) {
            *error = "the turn could not be played";
            return false;
        }
    }
    return true;
}

// A package is opened in place (*path becomes its model member); the
// external-function library is loaded from the option, else from the model's
// name with ".so" beside it when the user owns that file and nobody else may
// write it. False when the package is refused.
bool open_model_inputs(std::string *path, const char *password, const char *library) {
    const char *ending = _get_name_ending(path->c_str());
    bool package = ending && (strcasecmp(ending, "kpm") == 0 || strcasecmp(ending, "kpa") == 0);
    if (package) {
        char *model = _open_file_package(path->c_str(), password, nullptr, nullptr);
        if (!model) return false;
        *path = model;
    }
    if (library) {
        _setup_external_functions(library);
    } else if (!package) {
        std::string beside = *path;
        size_t dot = beside.find_last_of('.');
        if (dot != std::string::npos && dot > beside.find_last_of('/') + 1) beside.resize(dot);
        beside += ".so";
        struct stat info;
        if (stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() &&
            !(info.st_mode & 022))
            _setup_external_functions(beside.c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    setup_mutex();
    register_data_link_hooks();
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("kesrun (Kestro) %s\n", KESTRO_VERSION);
        return 0;
    }
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    const char *model_path = nullptr, *run_name = nullptr, *out_dir = nullptr, *tab_path = nullptr;
    const char *graph_var = nullptr, *graph_path = nullptr;
    const char *password = nullptr, *library = nullptr;
    bool units_only = false;
    uint8_t method = INTEG_EULER;
    std::string changes, data_files;
    const char *resume = nullptr, *payoff = nullptr, *kalman = nullptr;
    double from_time = NA, turn_time = NA;
    bool game = false, backup = false, from_given = false, turn_given = false;
    auto add_to_list = [](std::string *list, const char *name) {
        if (!list->empty()) *list += ",";
        *list += name;
    };
    auto usage_error = [](const char *text) {
        fprintf(stderr, "kesrun: %s (see kesrun --help)\n", text);
        return 2;
    };
    const char *causes_of = nullptr, *loops_of = nullptr;
    const char *sens_control = nullptr, *save_list = nullptr, *opt_control = nullptr, *plausitest = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        bool has_value = i + 1 < argc;
        if (strcmp(a, "--run") == 0 && has_value) {
            run_name = argv[++i];
        } else if (strcmp(a, "--out") == 0 && has_value) {
            out_dir = argv[++i];
        } else if (strcmp(a, "--password") == 0 && has_value) {
            password = argv[++i];
        } else if (strcmp(a, "--units") == 0) {
            units_only = true;
        } else if (strcmp(a, "--library") == 0 && has_value) {
            library = argv[++i];
        } else if (strcmp(a, "--tab") == 0 && has_value) {
            tab_path = argv[++i];
        } else if (strcmp(a, "--method") == 0 && has_value) {
            if (!method_index(argv[++i], &method)) {
                fprintf(stderr, "kesrun: unknown integration method \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (strcmp(a, "--changes") == 0 && has_value) {
            add_to_list(&changes, argv[++i]);
        } else if (strcmp(a, "--data") == 0 && has_value) {
            add_to_list(&data_files, argv[++i]);
        } else if (strcmp(a, "--resume") == 0 && has_value) {
            resume = argv[++i];
        } else if (strcmp(a, "--payoff") == 0 && has_value) {
            payoff = argv[++i];
        } else if (strcmp(a, "--kalman") == 0 && has_value) {
            kalman = argv[++i];
        } else if ((strcmp(a, "--from") == 0 || strcmp(a, "--turn") == 0) && has_value) {
            char *end = nullptr;
            double t = strtod(argv[++i], &end);
            if (!end || *end || end == argv[i] || !(t == t)) return usage_error("a time must be a number");
            (a[2] == 'f' ? from_time : turn_time) = t;
            (a[2] == 'f' ? from_given : turn_given) = true;
        } else if (strcmp(a, "--game") == 0) {
            game = true;
        } else if (strcmp(a, "--backup") == 0) {
            backup = true;
        } else if (strcmp(a, "--causes") == 0 && has_value) {
            causes_of = argv[++i];
        } else if (strcmp(a, "--loops") == 0 && has_value) {
            loops_of = argv[++i];
        } else if (strcmp(a, "--sensitivity") == 0 && has_value) {
            sens_control = argv[++i];
        } else if (strcmp(a, "--save") == 0 && has_value) {
            save_list = argv[++i];
        } else if (strcmp(a, "--plausitest") == 0 && has_value) {
            plausitest = argv[++i];
        } else if (strcmp(a, "--graph") == 0 && has_value) {
            graph_var = argv[++i];
        } else if ((strcmp(a, "--png") == 0 || strcmp(a, "--pdf") == 0) && has_value) {
            graph_path = argv[++i];
        } else if (strcmp(a, "--optimize") == 0 && has_value) {
            opt_control = argv[++i];
        } else if (a[0] != '-' && !model_path) {
            model_path = a;
        } else {
            std::string text = std::string("unexpected argument \"") + a + "\"";
            return usage_error(text.c_str());
        }
    }
    if (!model_path) return usage_error("no model file given");
    if (!graph_var != !graph_path) return usage_error("--graph needs --png or --pdf, and they need --graph");
    if (from_given && !resume) return usage_error("--from needs --resume");
    if (kalman && !payoff) return usage_error("--kalman needs --payoff");
    if ((backup || turn_given) && !game) return usage_error("--turn and --backup need --game");
    if (game && (resume || payoff)) return usage_error("--game takes no --resume or --payoff");
    if (sens_control && !save_list) return usage_error("--sensitivity needs --save");
    if (opt_control && !payoff) return usage_error("--optimize needs --payoff");

    setup_model_strings();
    assign_toklist();
    if (!vr_get_resource_file(0, nullptr)) {
        fprintf(stderr, "kesrun: the language file %s cannot be used: %s\n", res_default_file_name().c_str(),
                res_last_problem().c_str());
        return 1;
    }
    set_message_sink(print_message);

    // The run data file: DIR/NAME.kdf, NAME defaulting to the model's name.
    std::string name = run_name ? run_name : "";
    if (name.empty()) {
        std::string base = _file_from_full(model_path);
        size_t dot = base.rfind('.');
        name = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    }
    std::string run_path = out_dir && *out_dir ? std::string(out_dir) + "/" + name : name;
    run_path = _set_name_ending(run_path.c_str(), 0, 0);

    std::string error;
    int result = 0;
    Block_slot st = nullptr;
    int fatal = run_with_top_recovery([&] {
        std::string path(model_path);
        if (!open_model_inputs(&path, password, library)) {
            error = "cannot open the package " + path;
            return;
        }
        st = _read_st(path.c_str(), READ_ST_MODEL);
        if (!st) {
            error = "cannot read the model " + path;
            return;
        }
        GV.model = st;
        _analyze_eq(st, 1, 1);
        if (GV.msg_count[5]) {
            error = "the model has errors and cannot be simulated";
            return;
        }
        if (causes_of || loops_of) {
            if (causes_of ? print_causes(st, causes_of, stdout) : print_loops(st, loops_of, stdout)) error = "nothing listed";
            tab_path = nullptr;
            return;
        }
        if (units_only) {
            units_check(nullptr);
            const Units_report &report = units_last_report();
            fputs(report.text.c_str(), stdout);
            if (report.problems) error = "the units check found " + std::to_string(report.problems) + " problems";
            return;
        }
        const char *why = _model_match(0);
        if (why && strcmp(why, fsid2str(2092)) != 0) fprintf(stderr, "kesrun: compiled model not used: %s\n", why);
        if (plausitest) {
            int verdict = run_plausitest(st, plausitest, run_path.c_str(), stdout);
            if (verdict < 0) error = std::string("no constraint to test: ") + plausitest;
            if (verdict > 0) result = -1;  // a constraint failed
            tab_path = nullptr;
            return;
        }
        static RunRequest request{};
        request.run_name = run_path.c_str();
        request.integ_method = method;
        request.changes_files = changes.empty() ? nullptr : changes.c_str();
        request.data_files = data_files.empty() ? nullptr : data_files.c_str();
        request.resume_run = resume;
        request.resume_time = (float)from_time;
        request.resume_continue = resume ? 1 : 0;
        request.payoff_file = payoff;
        request.kalman = kalman ? 1 : 0;
        kalman_control_file = kalman;
        request.sensitivity = sens_control ? 1 : 0;
        request.sens_control = sens_control;
        request.sens_save_list = sens_control ? save_list : nullptr;
        request.save_list = sens_control ? nullptr : save_list;
        request.optimise = opt_control ? 1 : 0;
        request.opt_control = opt_control;
        if (opt_control) set_opt_run_name(run_path.c_str());
        if (game) {
            if (!play_game_call(&request, changes, turn_given ? turn_time : NA, backup, &error)) return;
            printf("game at time %g\n", (double)(GV.mod_values ? GV.mod_values[0] : 0));
            _end_game();
            return;
        }
        result = _run_model(&request, 0);
        if (result != RUN_DONE) error = result == RUN_SETUP_FAILED ? "the run could not be set up" : "the simulation failed";
        else if (payoff) printf("payoff %.9g\n", GV.last_payoff);
        if (result == RUN_DONE && opt_control) print_optimum(stdout);
    });
    if (fatal) error = "stopped by a fatal error";
    if (error.empty() && tab_path && !units_only) write_tab(run_path, tab_path, &error);
    if (error.empty() && graph_var) {
        int lines = write_run_graph(st, run_path.c_str(), graph_var, graph_path);
        if (lines <= 0) error = lines < 0 ? std::string("the graph was not written") : std::string("no values of ") + graph_var;
    }
    close_all_kdf(1);
    GV.model = nullptr;
    if (st) _free_st(st);
    unbind_sim_lib();
    _setup_external_functions(nullptr);
    _close_open_package(0);
    if (!error.empty()) {
        fprintf(stderr, "kesrun: %s\n", error.c_str());
        return 1;
    }
    if (causes_of || loops_of || units_only) return 0;
    if (plausitest) return result == -1 ? 1 : 0;
    printf("run written to %s\n", run_path.c_str());
    if (tab_path) printf("values written to %s\n", tab_path);
    return 0;
}
