// A folder of the process's own for files the user never handles: copies
// of package members that could not be written beside their package. And
// a lasting place for such a copy that another program is handed.
#pragma once

#include <string>

// The folder's full path, made on first use (mode 0700, under $TMPDIR when
// that names a folder by its full path, else /tmp, named kestro-PID-XXXXXX)
// and removed with all it holds when the process that made it exits or a
// signal ends it; "" when it cannot be made. Its maker holds a lock on the
// file .lock in it for as long as it lives.
std::string private_folder();
// The user's own private folders there whose maker is surely gone (a
// program killed outright, by SIGKILL, leaves its own) removed: those whose
// lock can be taken. A process number says nothing here: a live maker in
// another process namespace that shares the folder (a sandbox, a
// container) may have any number, and is kept by its lock. As a program
// starts, and when a private folder is made.
void remove_leftover_private_folders();
// Whether path lies in the process's private folder (a private copy).
bool in_private_folder(const std::string &path);
// A copy of file that outlasts the process, for a program it hands the
// file to (a document's viewer reads it after the process may have
// ended): in a new folder of its own in kestro/shown of the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache), under the file's own name. The
// cache folder is the user's, followed as given (it may be a link); the
// program's own folders below it, kestro and shown, are made and used only
// as folders themselves (no link), the user's, mode 0700.
// Copies made there more than a day before are removed first. "" when no
// copy can be made.
std::string handed_out_copy(const std::string &file);
