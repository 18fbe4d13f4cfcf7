// Files written beside the file they will replace: when a termination
// signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT) ends the program before one
// takes its place, it is removed rather than left behind.
#pragma once

// A disk file (its full path) is being written beside its final name.
void temp_file_begun(const char *full_path);
// It took its place or was removed: no longer one to clean up.
void temp_file_ended(const char *full_path);
