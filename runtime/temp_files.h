// Files written beside the file they will replace: when a signal ends the
// program before one takes its place (any whose default action ends it:
// SIGTERM, SIGINT, SIGPIPE, SIGXFSZ at a file-size limit, SIGSEGV ...), it
// is removed rather than left behind, and the signal then ends the
// program as it would have. A signal the program handles or ignores is
// left as it is. The process's private folder goes the same way, with all
// it holds.
#pragma once

// A disk file (its full path) is being written beside its final name.
void temp_file_begun(const char *full_path);
// It took its place or was removed: no longer one to clean up.
void temp_file_ended(const char *full_path);
// A folder of the process's own (its full path) is made: removed whole
// should a signal end the program.
void temp_folder_begun(const char *full_path);
// It was removed, or is no longer the process's to remove.
void temp_folder_ended(const char *full_path);
// Removes the folder and everything below it: links are removed as links,
// never followed, and nothing is removed outside it. Only calls a signal
// handler may make (no memory is allocated, no lock taken), so that the
// handler removes a folder by this too. False when something stayed.
bool remove_folder_tree(const char *full_path);
// The same for the folder name in the open folder parent: neither the
// folder nor anything below it is reached through a link.
bool remove_folder_tree_at(int parent, const char *name);
// Removes everything the open folder holds, as above; the folder stays.
bool empty_folder_tree(int folder);
