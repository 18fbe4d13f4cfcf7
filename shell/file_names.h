// File names of the shell: full names with a marked ending, the question
// before a file is replaced, and backup copies made before a file is
// overwritten.
#pragma once

#include <string>

// folder + "/" (when add_slash, the folder is not empty and does not end in
// one) + name; with ending_char not 0 the ending is marked: the character
// goes right after a "." among the name's last four characters (model.kmf
// with '2' gives model.2kmf), else "." and the character are appended.
// A new text in scratch memory.
char *_make_full_name(const char *folder, const char *name, int ending_char, int add_slash);

// The folder backups go to (empty: each file's own folder).
void set_backup_folder(const std::string &folder);

// Moves the file out of the way before it is written: 1 when there is no
// file or it was moved, 0 when it could not be. The backup's name (or "")
// goes to backup_name when given (512 bytes).
int _backup_st(const char *name, char *backup_name);

