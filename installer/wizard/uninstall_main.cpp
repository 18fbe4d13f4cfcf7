// kestro-uninstall LOG: removes what the install named in LOG created, then
// brings the desktop's MIME and menu databases up to date again.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "installer/run_program.h"
#include "installer/wizard/desktop_entries.h"
#include "installer/wizard/install_log.h"

int main(int argc, char **argv) {
    if (argc != 2 || argv[1][0] != '/') {
        fprintf(stderr, "usage: kestro-uninstall /path/to/install-log.ilg\n");
        return 2;
    }
    Uninstall_report r = uninstall_from_log(argv[1]);
    for (const std::string &p : r.problems) fprintf(stderr, "kestro-uninstall: %s\n", p.c_str());
    // Other programs' types and entries stay known to the desktop.
    const Desktop_places places = desktop_places(geteuid() == 0);
    if (access((places.mime + "packages").c_str(), F_OK) == 0 && program_available("update-mime-database"))
        run_program({"update-mime-database", places.mime});
    if (access((places.applications + "mimeinfo.cache").c_str(), F_OK) == 0 &&
        program_available("update-desktop-database"))
        run_program({"update-desktop-database", places.applications});
    printf("removed %d files and %d folders\n", r.files_removed, r.folders_removed);
    return r.problems.empty() ? 0 : 1;
}
