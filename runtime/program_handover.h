// A program handing its whole command line to another program of the same
// installation, which does the work in its place (the headless kesrun
// hands pictures and command scripts to kesrun-full, which has the window
// layer).
#pragma once

// Starts the program of that name in this program's folder in this
// process's place, with the same arguments (argv as main received it);
// the program is asked the question of trust a library is asked, since
// starting it runs its code. Returns only when it could not be started,
// with the reason written to standard error: the exit status to give, 1.
int hand_over_to_program(const char *name, char **argv);
