// kesdata: the data exchange from the command line, the same calls the
// menus and command strings make. Run "kesdata" alone for its usage.
//
// Messages come as the program shows them: errors and warnings with their
// level, and below them where they were found ("at line 3 of bad.dat").
// Exit 0 when done, 1 when the work failed (an error was reported), 2 for
// a wrong command line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "rundata/exchange/exchange.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"

namespace {

// Level 0 is progress (one line a record written): not shown. Level 1
// details the message before it.
void show(int level, const char *, const char *text) {
    if (level == 0) return;
    std::string t = text && *text ? text : "error";
    while (!t.empty() && t.back() == ' ') t.pop_back();  // the display's spacing after the full stop
    if (level == 1) fprintf(stderr, "kesdata:     %s\n", t.c_str());
    else fprintf(stderr, "kesdata: %s (level %d)\n", t.c_str(), level);
}

const char USAGE[] =
    "usage: kesdata convert SOURCE [--format FMT] [--sheet NAME|N] [--code-page N] [-o DATASET.kdf]\n"
    "         DAT text, tab table, Lotus worksheet or workbook (by the ending) to a dataset (without\n"
    "         -o: SOURCE's name with .kdf, never replacing a file of that name);\n"
    "         FMT is a table format file; --sheet picks a workbook's sheet (else the first);\n"
    "         --code-page N the code page of a DAT or tab text (default UTF-8)\n"
    "       kesdata export RUN.kdf --as dat|tab|wk1|xls|list [--vars FILE] [--from T] [--to T] [--every D]\n"
    "         [--down] [--append] [--no-time-rows] [--subscript-columns] [--decimal-comma]\n"
    "         [--extra-columns TEXT] [--code-page N] -o OUT\n"
    "         --down: a column a variable; --append: add to OUT; --no-time-rows: without the\n"
    "         data-times row (a time row a list line); --subscript-columns: subscripts in\n"
    "         columns of their own (a list: one column a range); --decimal-comma: numbers\n"
    "         with ','; --extra-columns: columns of a list between name and time (\\t between\n"
    "         them, ! the run's name); --code-page: of the workbook's labels (default UTF-8)\n"
    "       kesdata export RUN.kdf --as sens [--final] [--across] [--unnamed] [--run-subscript] -o OUT\n"
    "         a sensitivity run's simulations as a tab table: --final the last values only,\n"
    "         --across and --unnamed choose the layout, --run-subscript the run as a subscript\n"
    "       kesdata compare RUN1 RUN2 [--relative R] [--absolute A]\n"
    "         the comparison report on standard output\n"
    "       kesdata --help\n"
    "Exit status: 0 done, 1 an error was reported, 2 a usage error.\n";

int usage() {
    fputs(USAGE, stderr);
    return 2;
}

// The switches that take no value.
const char *const SWITCHES[] = {"--down",  "--append", "--no-time-rows", "--subscript-columns", "--decimal-comma",
                                "--final", "--across", "--unnamed",      "--run-subscript"};

// Options after the positional arguments: name -> value ("" for switches).
bool options(int argc, char **argv, int from, std::vector<std::string> *positional,
             std::vector<std::pair<std::string, std::string>> *named) {
    for (int i = from; i < argc; i++) {
        std::string a = argv[i];
        bool is_switch = false;
        for (const char *s : SWITCHES) is_switch = is_switch || a == s;
        if (is_switch) {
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

using Named = std::vector<std::pair<std::string, std::string>>;

std::string option(const Named &named, const char *name, const char *def = "") {
    for (auto &[k, v] : named)
        if (k == name) return v;
    return def;
}
bool has(const Named &named, const char *name) {
    for (auto &[k, v] : named)
        if (k == name) return true;
    return false;
}
// Only the options of the command's own list are known to it.
bool only(const Named &named, std::initializer_list<const char *> known) {
    for (auto &[k, v] : named) {
        bool ok = false;
        for (const char *n : known) ok = ok || k == n;
        if (!ok) {
            fprintf(stderr, "kesdata: %s is no option of this command\n", k.c_str());
            return false;
        }
    }
    return true;
}
// The options whose value is a number (a time, an interval, a tolerance)
// must give one whole: a value that does not read as a number would
// otherwise be taken as 0 or as no value without a word.
bool numbers_given(const Named &named) {
    static const char *const NUMBERS[] = {"--from", "--to", "--every", "--relative", "--absolute"};
    for (auto &[k, v] : named)
        for (const char *n : NUMBERS) {
            if (k != n) continue;
            char *end = nullptr;
            const double x = strtod(v.c_str(), &end);
            while (end && (*end == ' ' || *end == '\t')) end++;
            if (v.empty() || !end || *end || x != x) {
                fprintf(stderr, "kesdata: %s takes a number, not \"%s\"\n", k.c_str(), v.c_str());
                return false;
            }
        }
    return true;
}
// A file name kesdata can use: the forms that ask the program's user
// ("?title") or name its current run ("!") have no one to answer here.
bool plain_name(const std::string &name) {
    if (!name.empty() && (name[0] == '?' || name[0] == '!')) {
        fprintf(stderr, "kesdata: %s asks the program's user; name the file itself\n", name.c_str());
        return false;
    }
    return true;
}

int convert(const std::vector<std::string> &pos, const Named &named) {
    if (pos.size() != 1 || !only(named, {"-o", "--format", "--sheet", "--code-page"})) return usage();
    if (!plain_name(pos[0]) || !plain_name(option(named, "-o"))) return 2;
    // Without -o the dataset takes the source's name: a file of that name
    // is not replaced unasked (it may be a run), and no one is here to ask.
    if (option(named, "-o").empty()) {
        const std::string output = dataset_output_name(pos[0], "");
        if (_v_access(output.c_str(), 0) != 0) {
            fprintf(stderr, "kesdata: %s exists and is not replaced; name the dataset with -o (-o %s replaces it)\n",
                    output.c_str(), output.c_str());
            note_failure();
            return program_exit_status();
        }
    }
    int kind = source_kind_of(pos[0].c_str());
    // The command fields: input, output, then DAT: code page; tables: format
    // file, then the tab text's code page or the workbook's sheet.
    std::vector<std::string> fields = {pos[0], option(named, "-o")};
    if (kind == SOURCE_DAT) {
        if (has(named, "--format") || has(named, "--sheet")) return usage();
        fields.push_back(option(named, "--code-page"));
    } else {
        if ((kind == SOURCE_TAB && has(named, "--sheet")) || (kind != SOURCE_TAB && has(named, "--code-page")))
            return usage();
        fields.push_back(option(named, "--format"));
        fields.push_back(kind == SOURCE_TAB ? option(named, "--code-page") : option(named, "--sheet"));
    }
    if (convert_to_dataset(kind, fields) != 1) note_failure();
    return program_exit_status();
}

int export_sensitivity(const std::vector<std::string> &pos, const Named &named) {
    if (!only(named, {"--as", "-o", "--final", "--across", "--unnamed", "--run-subscript", "--code-page"})) return usage();
    std::string letters;
    if (has(named, "--final")) letters += '!';
    if (has(named, "--across")) letters += '*';
    if (has(named, "--unnamed")) letters += '#';
    if (has(named, "--run-subscript")) letters += '[';
    int r = _export_sens_data({pos[0], option(named, "-o"), letters, option(named, "--code-page", "65001")});
    if (r == 2) fprintf(stderr, "kesdata: %s holds no sensitivity simulations\n", pos[0].c_str());
    if (r != 0) note_failure();
    return program_exit_status();
}

int export_run(const std::vector<std::string> &pos, const Named &named) {
    static const char *formats[] = {"dat", "tab", "wk1", "xls", "list"};
    std::string as = option(named, "--as");
    if (pos.size() != 1 || option(named, "-o").empty()) return usage();
    if (!plain_name(pos[0]) || !plain_name(option(named, "-o"))) return 2;
    if (as == "sens") return export_sensitivity(pos, named);
    int format = -1;
    for (int i = 0; i < 5; i++)
        if (as == formats[i]) format = i;
    if (format < 0 || !only(named, {"--as", "-o", "--vars", "--from", "--to", "--every", "--down", "--append",
                                    "--no-time-rows", "--subscript-columns", "--decimal-comma", "--extra-columns",
                                    "--code-page"}) ||
        !numbers_given(named))
        return usage();
    // The option letters of the export: + append, * time down, ! no time
    // rows, [ subscripts in columns, E decimal comma, : the extra columns.
    std::string letters;
    if (has(named, "--append")) letters += '+';
    if (has(named, "--down")) letters += '*';
    if (has(named, "--no-time-rows")) letters += '!';
    if (has(named, "--subscript-columns")) letters += '[';
    if (has(named, "--decimal-comma")) letters += 'E';
    if (has(named, "--extra-columns")) letters += ":" + option(named, "--extra-columns");
    std::vector<std::string> args = {pos[0],
                                     option(named, "-o"),
                                     option(named, "--vars"),
                                     letters,
                                     option(named, "--every", "0"),
                                     option(named, "--from"),
                                     option(named, "--to"),
                                     option(named, "--code-page", "65001")};
    kdf2other(format, args);
    return program_exit_status();
}

int compare(const std::vector<std::string> &pos, const Named &named) {
    if (pos.size() != 2 || !only(named, {"--relative", "--absolute"}) || !numbers_given(named)) return usage();
    float r = (float)atof(option(named, "--relative", "0").c_str());
    float a = (float)atof(option(named, "--absolute", "0").c_str());
    int n = compare_runs_report(pos[0].c_str(), pos[1].c_str(), r, a);
    if (n < 0) note_failure();
    else printf("%d difference%s\n", n, n == 1 ? "" : "s");
    return program_exit_status();
}

}  // namespace

int main(int argc, char **argv) {
    setup_mutex();
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (argc < 2 || (strcmp(argv[1], "convert") != 0 && strcmp(argv[1], "export") != 0 &&
                     strcmp(argv[1], "compare") != 0))
        return usage();
    std::vector<std::string> pos;
    Named named;
    if (!options(argc, argv, 2, &pos, &named)) return usage();
    if (!vr_get_resource_file(0, nullptr)) {
        fprintf(stderr, "kesdata: the language file %s cannot be used: %s\n", res_default_file_name().c_str(),
                res_last_problem().c_str());
        return 1;
    }
    set_message_sink(show);
    count_user_errors(true);  // a record or file refused is the work failed
    EV.quiet_level = 0;  // every message reaches the sink, which leaves out progress
    std::string command = argv[1];
    int status = 2;
    int result = run_with_top_recovery([&] {
        if (command == "convert") status = convert(pos, named);
        else if (command == "export") status = export_run(pos, named);
        else if (command == "compare") status = compare(pos, named);
        else status = usage();
    });
    close_all_kdf(1);
    if (result != 0) note_failure();
    return status == EXIT_USAGE ? status : program_exit_status();
}
