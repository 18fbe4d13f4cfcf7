// kesinst A1 A2 A3 TARGET: the bundle installer's helper, run with
// administrator rights when the target needs them. Puts the bundle beside
// it into TARGET and answers on standard output with one line: "0", or "1"
// and the reason (then a second line "1Failure").
#include <stdio.h>

#include "installer/bundle/bundle_helper.h"

int main(int argc, char **argv) {
    int result = argc == 5 ? write_contents(stdout, argv[1], argv[2], argv[3], argv[4]) : -1;
    if (argc != 5) stop(stdout, "The install helper was started with the wrong arguments");
    if (result != 0) printf("1Failure\n");
    else printf("0\n");
    return 0;
}
