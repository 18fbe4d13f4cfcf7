// Handing the command line to another program of the installation. See
// program_handover.h.
#include "runtime/program_handover.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/settings.h"
#include "runtime/trust.h"

int hand_over_to_program(const char *name, char **argv) {
    // program_dir ends its result in '/', so the name is joined on directly.
    const std::string path = program_dir() + name;
    const char *self = argv && argv[0] ? argv[0] : "kestro";
    std::string why;
    const Checked_library program = check_library(path.c_str(), &why);
    if (!program.ok()) {
        fprintf(stderr, "%s: %s cannot be started: %s\n", self, path.c_str(), why.c_str());
        return 1;
    }
    // The new program gets its own full path as argument 0, then the caller's arguments from 1 on:
    // "kesrun a b" becomes path, a, b and the closing null.
    std::vector<char *> args{const_cast<char *>(path.c_str())};
    for (int i = 1; argv && argv[i]; i++) args.push_back(argv[i]);
    args.push_back(nullptr);
    // A successful execv discards this process's stdio buffers, so text still unwritten would be
    // lost.
    fflush(stdout);
    fflush(stderr);
    // The very file checked is started.
    execv(program.name().c_str(), args.data());
    // Reached only when execv failed, with errno still holding its reason.
    fprintf(stderr, "%s: %s cannot be started: %s\n", self, path.c_str(), strerror(errno));
    return 1;
}
