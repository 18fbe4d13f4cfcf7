// kestro-mkpayload FOLDER OUT [--installer PROGRAM]: every file below FOLDER
// (INSTALL.SRC and LICENSE.TXT among them) into a scrambled payload: with
// --installer, OUT is that program with the payload appended (the install
// wizard with its payload, ready to run); without, OUT is a disk file.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "installer/wizard/payload.h"
#include "installer/wizard/payload_maker.h"

int main(int argc, char **argv) {
    std::string installer;
    if (argc == 5 && strcmp(argv[3], "--installer") == 0) installer = argv[4];
    else if (argc != 3) {
        fprintf(stderr, "usage: kestro-mkpayload FOLDER OUT [--installer PROGRAM]\n");
        return 2;
    }
    const std::string out = argv[2];
    const std::string zip = out + ".zip-part";
    std::string problem;
    int result = make_payload_zip(argv[1], zip, &problem);
    if (result == 0) result = write_payload(zip, installer, out, &problem);
    unlink(zip.c_str());
    if (result != 0) {
        fprintf(stderr, "kestro-mkpayload: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}
