// kesrun: the headless driver. Opens a model, simulates it through
// _run_model, writes the run data file and, with --tab, exports the run's
// saved values as tab-separated text read back through the run-data
// readers.
//
//   kesrun MODEL [--run NAME] [--method euler|rk2|rk2auto|rk4|rk4auto|difference]
//          [--out DIR] [--tab FILE]
//   kesrun --version
//
// Exit status 0 when the run was written (a run stopped by a floating-point
// failure is written up to the failure and counts as written), 1 when it
// failed, 2 for a usage error. Messages of the engine go to standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "model/analysis.h"
#include "model/container.h"
#include "model/eq_output.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"

namespace {

void usage(FILE *out) {
    fprintf(out,
            "usage: kesrun MODEL [--run NAME] [--method euler|rk2|rk2auto|rk4|rk4auto|difference]\n"
            "              [--out DIR] [--tab FILE]\n"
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

// The run's saved series, one line per variable (name, then its values at
// every save time), after a first line of the save times.
bool write_tab(const std::string &run_file, const char *tab_path, Block_slot st, std::string *error) {
    int h = kdf_open(run_file.c_str());
    if (h < 0) {
        *error = "cannot read the run back from " + run_file;
        return false;
    }
    const int n_times = time_cnt(h);
    FILE *out = fopen(tab_path, "w");
    if (!out) {
        *error = std::string("cannot create ") + tab_path;
        kdf_close(h);
        return false;
    }
    std::vector<float> values((size_t)(n_times > 0 ? n_times : 1)), times(values.size());
    const Model_header *hd = model_header(st);
    const uint32_t slots = hd->n_level_slots + hd->n_other_slots;
    bool wrote_times = false;
    for (uint32_t slot = 0; slot < slots; slot++) {
        const char *full = _off2name(st, slot);
        if (!full || !*full) continue;
        std::string name(full);
        int n = var_vals(name.c_str(), nullptr, h, values.data(), times.data(), nullptr, nullptr, nullptr);
        if (n != n_times || n <= 0) continue;
        if (!wrote_times) {
            fprintf(out, "Time");
            for (int i = 0; i < n; i++) fprintf(out, "\t%.9g", (double)times[i]);
            fprintf(out, "\n");
            wrote_times = true;
        }
        if (slot == 0) continue;  // TIME is the first line
        fprintf(out, "%s", name.c_str());
        for (int i = 0; i < n; i++) fprintf(out, "\t%.9g", (double)values[i]);
        fprintf(out, "\n");
    }
    bool ok = fclose(out) == 0;
    kdf_close(h);
    if (!ok) *error = std::string("cannot write ") + tab_path;
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    setup_mutex();
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("kesrun (Kestro) %s\n", KESTRO_VERSION);
        return 0;
    }
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    const char *model_path = nullptr, *run_name = nullptr, *out_dir = nullptr, *tab_path = nullptr;
    uint8_t method = INTEG_EULER;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        bool has_value = i + 1 < argc;
        if (strcmp(a, "--run") == 0 && has_value) {
            run_name = argv[++i];
        } else if (strcmp(a, "--out") == 0 && has_value) {
            out_dir = argv[++i];
        } else if (strcmp(a, "--tab") == 0 && has_value) {
            tab_path = argv[++i];
        } else if (strcmp(a, "--method") == 0 && has_value) {
            if (!method_index(argv[++i], &method)) {
                fprintf(stderr, "kesrun: unknown integration method \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (a[0] != '-' && !model_path) {
            model_path = a;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (!model_path) {
        usage(stderr);
        return 2;
    }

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
        RunRequest request{};
        request.run_name = run_path.c_str();
        request.integ_method = method;
        result = _run_model(&request, 0);
        if (result != RUN_DONE) error = result == RUN_SETUP_FAILED ? "the run could not be set up" : "the simulation failed";
    });
    if (fatal) error = "stopped by a fatal error";
    if (error.empty() && tab_path) write_tab(run_path, tab_path, st, &error);
    close_all_kdf(1);
    GV.model = nullptr;
    if (st) _free_st(st);
    if (!error.empty()) {
        fprintf(stderr, "kesrun: %s\n", error.c_str());
        return 1;
    }
    printf("run written to %s\n", run_path.c_str());
    if (tab_path) printf("values written to %s\n", tab_path);
    return 0;
}
