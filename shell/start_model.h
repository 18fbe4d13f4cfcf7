// The choice of the first model at start-up: the command line (a quoted or
// a whole name, "-N" for no model) and, without a name, the settings keys
// "Model" and "StartEmpty", else the default model in the working
// directory when it is there. Names come back as full paths: nothing
// changes directory.
#pragma once

#include <string>

// Why the first model is opened (GGV.model_open_flag at start-up).
constexpr int OPEN_FLAG_START = 1;
constexpr int OPEN_FLAG_NO_MODEL = 2;

struct Start_model {
    std::string name;   // full path; empty: no model named
    int open_flag;      // OPEN_FLAG_START, or OPEN_FLAG_NO_MODEL for "-N"
};

// The name the command line gives (the settings file already taken off),
// and where the text after it starts: a leading double quote gives the text
// up to the closing one (blanks included), anything else is the name whole.
std::string command_line_name(const char *command_line, const char **rest);

// The full choice; consults and changes the loaded settings ("Model" is
// deleted and the settings written back) only when the command line names
// nothing and is not "-N". cwd: the folder relative names are made full
// against (empty: the process's current directory).
Start_model choose_start_model(const char *command_line, const std::string &cwd);
