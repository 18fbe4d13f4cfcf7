// Finds the message numbers the program's code uses, so that the compiler
// can refuse a language file without a text for one of them.
//
// Recognised forms (on the code with comments and strings taken out):
//   fsid2str(...) / fsidch2str(...)     every literal of 100 or more inside
//   AMSG(level, N, ...)                 the analysis message macro
//   NAME = N where NAME contains MSG    named message numbers
//   number|message|problem|failure|detail|profile_message = N
//   interp_test_report(N, ...), progress(N, ...), progress_text(N)
// When fsid2str(N) (or a named number) is the format of v_error,
// source_error, wsource_error or snprintf, or N is AMSG's number, the count of
// arguments that follow is recorded with the use.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Code_number_use {
    std::string file;
    int line;
    int arguments;  // arguments given for the text's conversions, -1 not known
};

// Every source file (.cpp, .h) under the folders, relative to root.
std::map<int, std::vector<Code_number_use>> code_message_numbers(const std::string &root,
                                                                 const std::vector<std::string> &folders);

// The folders of program code under root (subsystem folders and devtools).
std::vector<std::string> code_number_folders();

// Problems of a set of texts against the code's uses: missing texts and
// texts whose conversions differ in number from the arguments given.
std::vector<std::string> code_number_problems(const std::map<int, std::vector<Code_number_use>> &uses,
                                              const std::map<uint32_t, std::string> &texts);
