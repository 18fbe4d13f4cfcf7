// Other programs started and watched without a shell between: the
// arguments go to the program as they are, so names from models and
// screens cannot become commands.
#pragma once

#include <stdint.h>

// Starts a program (searched on the PATH) with its arguments (a list ended
// by a null, the program's name first), no shell between: its process id,
// or -1 when it could not be started. Its standard input, output and
// error are /dev/null. The caller waits with program_ended.
intptr_t start_program(const char *const *arguments);
// 1 when a program started by start_program has ended (its exit status in
// *exit_status, 128 + the signal when a signal ended it, -1 when it cannot
// be waited for), 0 while it runs. Never blocks.
int program_ended(intptr_t process, int *exit_status);
