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
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "model/store/container.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "runtime/filenames.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"

namespace {

const char USAGE[] =
    "usage: kmt2kmf MODEL.kmt [OUT.kmf]\n"
    "Reads model text and writes it as a model file: OUT.kmf, else MODEL.kmf beside MODEL.kmt.\n"
    "An error in the text is printed as file:line:column: message; parts of the diagram that do\n"
    "not fit are left out with file:line:column: warning: message.\n"
    "  -h, --help  print this text and exit\n"
    "Exit status: 0 written, 1 an error in the text or the file cannot be written, 2 a usage error.\n";

}  // namespace

int main(int argc, char **argv) {
    setup_mutex();
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || (argc == 3 && argv[2][0] == '-')) {
        fputs(USAGE, stderr);
        return 2;
    }
    if (!vr_get_resource_file(0, nullptr)) {
        fprintf(stderr, "kmt2kmf: the language file %s cannot be used: %s\n", res_default_file_name().c_str(),
                res_last_problem().c_str());
        return 1;
    }
    const char *in = argv[1];
    std::string out = argc == 3 ? argv[2] : _set_name_ending(in, 1, 1);
    Model_text_error error;
    std::vector<Model_text_error> warnings;
    Block_slot st = nullptr;
    bool written = false;
    int result = run_with_top_recovery([&] {
        st = read_model_text_file(in, &error, &warnings);
        if (!st) return;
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
        return 1;
    }
    if (!st) {
        if (error.line > 0)
            fprintf(stderr, "%s:%d:%d: %s\n", in, error.line, error.column, error.message);
        else
            fprintf(stderr, "%s: %s\n", in, error.message);
        return 1;
    }
    if (!written) {
        fprintf(stderr, "%s: cannot write %s\n", in, out.c_str());
        return 1;
    }
    return 0;
}
