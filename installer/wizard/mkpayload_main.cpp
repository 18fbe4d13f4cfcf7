// kestro-mkpayload FOLDER OUT [--installer PROGRAM]: every file below FOLDER
// (INSTALL.SRC and LICENSE.TXT among them) into a scrambled payload: with
// --installer, OUT is that program with the payload appended (the install
// wizard with its payload, ready to run); without, OUT is a disk file.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "installer/file_replace.h"
#include "installer/wizard/payload.h"
#include "installer/wizard/payload_maker.h"
#include "runtime/file_replace.h"
#include "runtime/trust.h"

namespace {

const char USAGE[] =
    "usage: kestro-mkpayload FOLDER OUT [--installer PROGRAM]\n"
    "Packs every file below FOLDER (INSTALL.SRC and LICENSE.TXT among them) into a scrambled payload:\n"
    "with --installer, OUT is PROGRAM (the install wizard) with the payload appended, ready to run;\n"
    "without, OUT is a disk file.\n"
    "  -h, --help  print this text and exit\n"
    "Exit status: 0 written, 1 the payload could not be made, 2 a usage error.\n";

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(USAGE, stdout);
            return 0;
        }
    std::string installer;
    if (argc == 5 && strcmp(argv[3], "--installer") == 0) installer = argv[4];
    else if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-') {
        fputs(USAGE, stderr);
        return 2;
    }
    const std::string out = argv[2];
    // OUT is replaced as any file is: never one that is write-protected or
    // not the user's to write.
    Replaced_file target;
    if (!replacement_target(out, &target, LINKS_ANYWHERE)) {
        fprintf(stderr, "kestro-mkpayload: %s cannot be replaced: %s\n", out.c_str(), strerror(errno));
        return 1;
    }
    std::string read;
    if (!installer.empty() && output_is_input(out, {installer}, &read)) {
        fprintf(stderr, "kestro-mkpayload: %s\n", output_over_input_text(out, read).c_str());
        return 1;
    }
    // The archive before it is scrambled goes into a new file made beside
    // OUT (a file already there, whatever its name, is never used) and is
    // removed once OUT is written.
    File_replacement scratch;
    if (!begin_replacement(out, 0600, &scratch)) {
        fprintf(stderr, "kestro-mkpayload: no file can be made beside %s: %s\n", out.c_str(), strerror(errno));
        return 1;
    }
    std::string problem;
    // Neither OUT nor the scratch file goes into the payload, when they lie
    // in FOLDER.
    int result = make_payload_zip(argv[1], scratch.temporary, &problem, {out});
    if (result == 0) result = write_payload(scratch.temporary, installer, out, &problem);
    finish_replacement(&scratch, false);
    if (result != 0) {
        fprintf(stderr, "kestro-mkpayload: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}
