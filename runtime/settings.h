// The settings file: one "[kestro]" section of key=value lines, read whole
// into memory, read and changed there by key (without regard to case), and
// written back whole through a temporary file and a rename.
#pragma once

#include <string>

// The settings name; the file in the home directory is a dot followed by
// it without its ending.
constexpr const char *INI_NAME = "kesread.ini";
// The default settings file in the program's folder, copied to the home
// directory on first use.
constexpr const char *DEFAULT_INI_NAME = "kestro.ini";
// Longest key or value kept; longer texts are cut.
constexpr int INI_TEXT_MAX = 65000;

// The program's folder, ending in '/': the one the application recorded,
// else the folder of the running program.
std::string program_dir();

// The settings path into out (512 bytes); empty when it does not fit.
char *get_ini_filename(char *out);
// The settings path a command line starts with: its first word (quoted, or
// up to a blank) when it ends in ".ini", else "". *rest (when not null)
// gets what follows it.
std::string command_line_settings(const char *cmdline, const char **rest);
// 1 loaded; -1 already loaded or not readable. cmdline (when not null) may
// start with a settings path ending in ".ini", which is taken off it.
int _read_ini_file(const char *path, const char **cmdline, int quiet);
// The value (or def) copied into GV.line_buf, cut to fit; non-zero when it
// is not empty; 0 when no settings are loaded.
int _get_profile_string(const char *key, const char *def);
// 1 when a non-empty value was stored; a null value deletes the key.
int _write_profile_string(const char *key, const char *value);
// Mode 0 discard, 1 write and discard, 2 write and keep. 1 on success, 0
// when the file cannot be written (the old file is then left as it was).
int _close_ini_file(int mode);
