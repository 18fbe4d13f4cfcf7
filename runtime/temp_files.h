// Files written beside the file they will replace: when a signal ends the
// program before one takes its place (any whose default action ends it:
// SIGTERM, SIGINT, SIGPIPE, SIGXFSZ at a file-size limit, SIGSEGV ...), it
// is removed rather than left behind, and the signal then ends the
// program as it would have. A signal the program handles or ignores is
// left as it is.
#pragma once

// A disk file (its full path) is being written beside its final name.
void temp_file_begun(const char *full_path);
// It took its place or was removed: no longer one to clean up.
void temp_file_ended(const char *full_path);
