// kesinst A1 A2 A3 TARGET: the bundle installer's helper, run with
// administrator rights when the target needs them. Puts the bundle beside
// it into TARGET and answers on standard output with one line: "0", or "1"
// and the reason (then a second line "1Failure"); its exit status says the
// same (0 installed, 1 not, 2 wrong arguments).
#include <stdio.h>

#include "installer/bundle/bundle_helper.h"
#include "installer/program_usage.h"

namespace {

const char USAGE[] =
    "usage: kesinst install - - TARGET\n"
    "The bundle installer's helper (kesfront runs it, through pkexec when TARGET needs rights): puts\n"
    "the Kestro.app beside it into the folder TARGET and answers on standard output with one line,\n"
    "\"0\" or \"1\" and the reason.\n"
    "  -h, --help  print this text and exit\n"
    "Exit status: 0 installed, 1 not installed, 2 a usage error.\n";

}  // namespace

int main(int argc, char **argv) {
    const int answer = installer_usage_answer(argc, argv, USAGE);
    if (answer == 0) return answer;
    if (answer > 0 || argc != 5) {
        stop(stdout, "The install helper was started with the wrong arguments");
        printf("1Failure\n");
        if (answer < 0) fputs(USAGE, stderr);
        return 2;
    }
    const int result = write_contents(stdout, argv[1], argv[2], argv[3], argv[4]);
    if (result != 0) printf("1Failure\n");
    else printf("0\n");
    return result != 0 ? 1 : 0;
}
