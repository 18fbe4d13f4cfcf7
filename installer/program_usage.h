// The installers' command lines: "--help" (or "-h") prints the usage on
// standard output and ends with status 0; an option the program does not
// take prints it on standard error and ends with status 2. Both come
// before any window opens or any file is touched. Header only: the
// install helper links nothing else of the installers.
#pragma once

#include <stdio.h>
#include <string.h>

// The status to end with, or -1 when the arguments (from argv[1] on) are
// for the program: none of them is an option other than those in known
// (a list ending in nullptr, or nullptr for none).
inline int installer_usage_answer(int argc, char **argv, const char *usage, const char *const *known = nullptr) {
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(usage, stdout);
            return 0;
        }
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-' || argv[i][1] == 0) continue;  // "-" is a plain argument
        bool taken = false;
        for (const char *const *k = known; k && *k && !taken; k++) taken = strcmp(argv[i], *k) == 0;
        if (!taken) {
            fputs(usage, stderr);
            return 2;
        }
    }
    return -1;
}
