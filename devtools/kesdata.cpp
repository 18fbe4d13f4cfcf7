// kesdata: the data exchange from the command line, the same calls the
// menus make.
//
//   kesdata convert SOURCE [--format FMT] [--sheet NAME] [-o DATASET.kdf]
//       DAT text, tab table, Lotus worksheet or workbook (by the ending) to
//       a dataset; FMT is a table format file.
//   kesdata export RUN.kdf --as dat|tab|wk1|xls|list [--vars FILE]
//       [--from T --to T] [--every D] [--down] -o OUT
//   kesdata compare RUN1 RUN2 [--relative R] [--absolute A]
//       the comparison report on standard output.
//
// Exit 0 when done, 1 when the work failed, 2 for a wrong command line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "rundata/exchange/exchange.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"

namespace {

int errors = 0;

void show(int level, const char *, const char *text) {
    if (level >= 5 && level != 6) errors++;
    if (level >= 5) fprintf(stderr, "kesdata: %s (level %d)\n", text && *text ? text : "error", level);
}

int usage() {
    fprintf(stderr,
            "usage: kesdata convert SOURCE [--format FMT] [--sheet NAME] [-o DATASET.kdf]\n"
            "       kesdata export RUN.kdf --as dat|tab|wk1|xls|list [--vars FILE] [--from T --to T] [--every D]"
            " [--down] -o OUT\n"
            "       kesdata compare RUN1 RUN2 [--relative R] [--absolute A]\n");
    return 2;
}

// Options after the positional arguments: name -> value ("" for flags).
bool options(int argc, char **argv, int from, std::vector<std::string> *positional,
             std::vector<std::pair<std::string, std::string>> *named) {
    for (int i = from; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--down") {
            named->push_back({a, ""});
        } else if (a.size() > 1 && a[0] == '-') {
            if (i + 1 >= argc) return false;
            named->push_back({a, argv[++i]});
        } else {
            positional->push_back(a);
        }
    }
    return true;
}

std::string option(const std::vector<std::pair<std::string, std::string>> &named, const char *name, const char *def = "") {
    for (auto &[k, v] : named)
        if (k == name) return v;
    return def;
}
bool has(const std::vector<std::pair<std::string, std::string>> &named, const char *name) {
    for (auto &[k, v] : named)
        if (k == name) return true;
    return false;
}

int convert(const std::vector<std::string> &pos, const std::vector<std::pair<std::string, std::string>> &named) {
    if (pos.size() != 1) return usage();
    int kind = source_kind_of(pos[0].c_str());
    std::vector<std::string> fields = {pos[0], option(named, "-o")};
    if (kind == SOURCE_DAT) fields.push_back("");
    else fields.insert(fields.end(), {option(named, "--format"), option(named, "--sheet")});
    return convert_to_dataset(kind, fields) == 1 ? 0 : 1;
}

int export_run(const std::vector<std::string> &pos, const std::vector<std::pair<std::string, std::string>> &named) {
    static const char *formats[] = {"dat", "tab", "wk1", "xls", "list"};
    std::string as = option(named, "--as");
    int format = -1;
    for (int i = 0; i < 5; i++)
        if (as == formats[i]) format = i;
    if (pos.size() != 1 || format < 0 || option(named, "-o").empty()) return usage();
    std::string letters = has(named, "--down") ? "*" : "";
    std::vector<std::string> args = {pos[0], option(named, "-o"), option(named, "--vars"), letters,
                                     option(named, "--every", "0"), option(named, "--from"), option(named, "--to")};
    kdf2other(format, args);
    return errors ? 1 : 0;
}

int compare(const std::vector<std::string> &pos, const std::vector<std::pair<std::string, std::string>> &named) {
    if (pos.size() != 2) return usage();
    float r = (float)atof(option(named, "--relative", "0").c_str());
    float a = (float)atof(option(named, "--absolute", "0").c_str());
    int n = compare_runs_report(pos[0].c_str(), pos[1].c_str(), r, a);
    if (n < 0) return 1;
    printf("%d difference%s\n", n, n == 1 ? "" : "s");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    setup_mutex();
    if (argc < 2) return usage();
    std::vector<std::string> pos;
    std::vector<std::pair<std::string, std::string>> named;
    if (!options(argc, argv, 2, &pos, &named)) return usage();
    if (!vr_get_resource_file(0, nullptr)) {
        fprintf(stderr, "kesdata: the language file %s cannot be used: %s\n", res_default_file_name().c_str(),
                res_last_problem().c_str());
        return 1;
    }
    set_message_sink(show);
    EV.quiet_level = 11;  // no per-record progress lines
    std::string command = argv[1];
    int status = 2;
    int result = run_with_top_recovery([&] {
        if (command == "convert") status = convert(pos, named);
        else if (command == "export") status = export_run(pos, named);
        else if (command == "compare") status = compare(pos, named);
        else status = usage();
    });
    close_all_kdf(1);
    return result != 0 ? 1 : status;
}
