// The logic of the bundle installer's front end, apart from its windows:
// the target checked as typed, the helper found beside the program, run
// directly when the user can write the target and through pkexec when
// not, and its one reply line read.
#pragma once

#include <string>

// The program that runs the helper with administrator rights.
constexpr const char *ELEVATOR = "/usr/bin/pkexec";

// "" when text names an existing folder, else the alert text.
std::string validate_contents(const std::string &text);
// The helper beside the program (folder ends with '/'); "" with alert set
// when it is missing, or when another user could have changed it or its
// folder (each must belong to the user or root and be writable by nobody
// else).
std::string helper_path(const std::string &folder, std::string *alert);
// Whether writing into target needs administrator rights.
bool target_needs_rights(const std::string &target);
// Runs helper (through elevator when not empty) with the target as its
// fourth argument. 0 the helper answered "0"; 1 it answered "1" (message
// holds the rest of the line); -1 it could not run or gave no answer.
int run_helper(const std::string &elevator, const std::string &helper, const std::string &target,
               std::string *message);

// What confirming the target-folder window leads to.
struct Confirm_result {
    bool done = false;   // installed: the window closes
    std::string alert;   // shown to the user (empty: nothing to show)
};
// The whole confirm step: check, find the helper in folder, run it
// (elevated through elevator only when needed), turn its reply into an alert.
Confirm_result confirm_target(const std::string &text, const std::string &folder, const std::string &elevator);
