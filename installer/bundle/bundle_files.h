// What both halves of the bundle installer share: the program's own folder,
// texts read from beside the program, and the bundle they put in place.
#pragma once

#include <stddef.h>

#include <string>

// The application bundle: a folder "Kestro.app" holding the program and its files.
constexpr const char *BUNDLE_NAME = "Kestro";

// The folder of the running program with its trailing '/': 0, or -1.
int get_exe_path(char *buffer, size_t size);
// The whole file name from the program's folder, each CR LF and LF CR made
// a blank and a line feed (same length); null when it cannot be read
// (errno says why: a folder or other file that is not a plain one in its
// place cannot). The caller frees it.
char *read_file_content(const char *name);
// The same from folder (ending with '/').
char *read_file_content_in(const std::string &folder, const char *name);
// 0 when a is a prefix of b ignoring case, else the difference of the first
// differing characters upper-cased.
int str_nc_pcmp(const char *a, const char *b);
