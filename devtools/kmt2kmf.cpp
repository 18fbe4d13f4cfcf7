// kmt2kmf: reads model text (as the model text writer writes it) into a
// symbol table and writes it as a binary model file with the system's own
// container writer. Tests and the bundled models use it. Messages of the
// writer take their texts from the language file in the program folder.
//
//   kmt2kmf MODEL.kmt [OUT.kmf]   exit 0 when written; an error in the text
//                                 prints "file:line:column: message" on
//                                 standard error and exits 1. Parts of the
//                                 diagram that do not fit are left out with
//                                 "file:line:column: warning: message".
//
// The model is analysed as the program analyses a model it reads (names
// defined nowhere, loops of auxiliaries, ranges, definitions): its errors
// are told as above and no model file is written; what the program only
// warns about is told as a warning. A message is placed at the entry of
// the first variable it names, or where that variable is first used.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/store/container.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "rundata/exchange/data_links.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/trust.h"
#include "runtime/vfile.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"

namespace {

const char USAGE[] =
    "usage: kmt2kmf MODEL.kmt [OUT.kmf]\n"
    "Reads model text and writes it as a model file: OUT.kmf, else MODEL.kmf beside MODEL.kmt.\n"
    "An error in the text is printed as file:line:column: message; parts of the diagram that do\n"
    "not fit are left out with file:line:column: warning: message. The model is analysed as the\n"
    "program analyses a model it reads: its errors (a loop of auxiliaries, a range defined nowhere)\n"
    "are printed the same way and no model file is written; what the program only warns about\n"
    "(a name with no equation, which is then a data variable) is printed as a warning.\n"
    "  -h, --help  print this text and exit\n"
    "Exit status: 0 written, 1 an error in the text or the model, or the file cannot be written,\n"
    "2 a usage error.\n";

// The analysis's messages: errors (levels 5 and 8 to 10) and warnings
// (4 and 7); the notes of levels 2 and 3 (unused names) are not told.
struct Analysis_message {
    bool error;
    std::string text;
};
std::vector<Analysis_message> Messages;
bool Last_kept = false;  // a continuation line (level 1) belongs to the message kept last

void keep_message(int level, const char *, const char *text) {
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    if (level == 1) {
        const size_t text = line.find_first_not_of(' ');
        if (Last_kept && text != std::string::npos) Messages.back().text += "\n    " + line.substr(text);
        return;
    }
    Last_kept = level == 4 || level == 5 || level >= 7;
    if (Last_kept) Messages.push_back({level == 5 || level >= 8, line});
}

bool name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || (c & 0x80);
}

// Where name stands in text as a whole word (whatever its case), or npos.
size_t find_word(const std::string &text, const std::string &name) {
    if (name.empty()) return std::string::npos;
    for (size_t at = 0; at + name.size() <= text.size(); at++)
        if (strncasecmp(text.c_str() + at, name.c_str(), name.size()) == 0 && (at == 0 || !name_byte(text[at - 1])) &&
            (at + name.size() == text.size() || !name_byte(text[at + name.size()])))
            return at;
    return std::string::npos;
}

struct Text_place {
    int line = 0, column = 0;
};

// The place of a message: the entry of the first variable the message
// names, else the first use in an equation of the first name it holds.
Text_place message_place(Block_slot st, const std::vector<Model_text_entry> &entries, const std::string &text) {
    std::string named;
    size_t named_at = std::string::npos;
    const uint32_t *sorted = st_sorted(st);
    const uint32_t count = sorted ? model_header(st)->n_symbols : 0;
    for (uint32_t i = 0; i < count && i < _handle_size(sorted) / 4; i++) {
        if (!st_valid_symbol(st, sorted[i])) continue;
        const std::string name = symbol_name(st, sorted[i]);
        const size_t at = find_word(text, name);
        if (at != std::string::npos && (at < named_at || (at == named_at && name.size() > named.size()))) {
            named = name;
            named_at = at;
        }
    }
    Text_place place;
    if (named.empty()) return place;
    for (const Model_text_entry &e : entries)
        if (strcasecmp(e.name.c_str(), named.c_str()) == 0) return {e.line, e.column};
    for (const Model_text_entry &e : entries) {
        const size_t at = find_word(e.equation, named);
        if (at == std::string::npos) continue;
        place = {e.line, e.column + (int)at};
        const size_t newline = e.equation.rfind('\n', at);
        if (newline != std::string::npos) {
            place.line += (int)std::count(e.equation.begin(), e.equation.begin() + (long)at, '\n');
            place.column = (int)(at - newline);
        }
        return place;
    }
    return place;
}

// Analyses a second reading of the model text (the analysis changes the
// table it works on, and the model file is written from the reading as it
// stands) and tells its errors and warnings. False when it found an error.
bool analyse_model_text(const char *in) {
    Model_text_error error;
    std::vector<Model_text_entry> entries;
    Block_slot st = read_model_text_file(in, &error, nullptr, &entries);
    if (!st) return true;  // told by the first reading
    Message_sink saved = set_message_sink(keep_message);
    void *model = GV.model;
    GV.model = st;
    // Names in the model (data files it links to) are taken in the model's
    // folder, as the program takes them when it reads the model.
    const std::string saved_folder = model_folder();
    const std::string text_path = parsed_name(nullptr, in);
    set_model_folder(text_path.substr(0, text_path.rfind('/') + 1).c_str());
    const int fatal = run_with_top_recovery([&] { _analyze_eq(st, 1, 1); });
    // The files it names are read as the model is: no model file takes
    // their place.
    set_model_inputs(st, nullptr);
    set_model_folder(saved_folder.c_str());
    GV.model = model;
    set_message_sink(saved);
    bool ok = fatal == 0;
    for (const Analysis_message &m : Messages) {
        const Text_place at = message_place(st, entries, m.text);
        const char *kind = m.error ? "" : "warning: ";
        if (at.line > 0)
            fprintf(stderr, "%s:%d:%d: %s%s\n", in, at.line, at.column, kind, m.text.c_str());
        else
            fprintf(stderr, "%s: %s%s\n", in, kind, m.text.c_str());
        if (m.error) ok = false;
    }
    _free_st(st);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    setup_mutex();
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || (argc == 3 && argv[2][0] == '-')) {
        fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    if (!vr_get_resource_file(0, nullptr)) {
        fprintf(stderr, "kmt2kmf: the language file %s cannot be used: %s\n", res_default_file_name().c_str(),
                res_last_problem().c_str());
        return EXIT_FAILED;
    }
    setup_model_strings();
    assign_toklist();
    register_data_link_hooks();  // the analysis reads the data the model links to
    count_user_errors(true);  // a model with errors is no model to write
    const char *in = argv[1];
    std::string out = argc == 3 ? argv[2] : _set_name_ending(in, 1, 1);
    Model_text_error error;
    std::vector<Model_text_error> warnings;
    Block_slot st = nullptr;
    bool written = false;
    std::string over_input;
    int result = run_with_top_recovery([&] {
        st = read_model_text_file(in, &error, &warnings);
        if (!st || !analyse_model_text(in)) return;
        // The model file never takes the place of the text it is read
        // from, nor of a file the model reads.
        std::string input;
        if (output_is_input(out, {in}, &input)) {
            over_input = output_over_input_text(out, input);
            return;
        }
        _time_stamp(st, out.c_str());
        int fd = _write_st(st, -1, out.c_str(), 4);
        if (fd >= 0) {
            _v_close(fd);
            written = true;
        }
    });
    if (st) _free_st(st);
    for (const Model_text_error &w : warnings)
        if (w.line > 0)
            fprintf(stderr, "%s:%d:%d: warning: %s\n", in, w.line, w.column, w.message);
        else
            fprintf(stderr, "%s: warning: %s\n", in, w.message);
    if (result != 0) {
        fprintf(stderr, "%s: stopped by a fatal error\n", in);
        return EXIT_FAILED;
    }
    if (!over_input.empty()) {
        fprintf(stderr, "kmt2kmf: %s\n", over_input.c_str());
        return EXIT_FAILED;
    }
    if (!st) {
        if (error.line > 0)
            fprintf(stderr, "%s:%d:%d: %s\n", in, error.line, error.column, error.message);
        else
            fprintf(stderr, "%s: %s\n", in, error.message);
        return EXIT_FAILED;
    }
    if (!written && !work_failed()) fprintf(stderr, "%s: cannot write %s\n", in, out.c_str());
    if (!written) note_failure();
    return program_exit_status();
}
