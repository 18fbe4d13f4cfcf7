// Front-end logic of the bundle installer.
#include "installer/bundle/bundle_front.h"

#include <sys/stat.h>
#include <unistd.h>

#include "installer/run_program.h"

std::string validate_contents(const std::string &text) {
    if (text.empty()) return "You must fill in the software installation target";
    if (access(text.c_str(), F_OK) != 0)
        return "The target you specified -" + text + "- does not exist. Please enter an existing directory.";
    return "";
}

namespace {

// Owned by the user or root and writable by nobody else.
bool nobody_else_can_change(const struct stat &st) {
    return (st.st_uid == 0 || st.st_uid == getuid()) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace

std::string helper_path(const std::string &folder, std::string *alert) {
    const std::string path = folder + "kesinst";
    struct stat st, in;
    // The helper runs with administrator rights: it must be a plain program
    // that no other user could have replaced, in a folder no other user can
    // change.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !nobody_else_can_change(st) ||
        stat(folder.c_str(), &in) != 0 || !nobody_else_can_change(in) || access(path.c_str(), X_OK) != 0) {
        *alert = "Bad or corrupted installer";
        return "";
    }
    return path;
}

bool target_needs_rights(const std::string &target) { return access(target.c_str(), W_OK | X_OK) != 0; }

int run_helper(const std::string &elevator, const std::string &helper, const std::string &target,
               std::string *message) {
    std::vector<std::string> argv;
    if (!elevator.empty()) argv.push_back(elevator);
    argv.insert(argv.end(), {helper, "install", "-", "-", target});
    std::string out;
    run_program(argv, &out);
    message->clear();
    const std::string line = out.substr(0, std::min(out.find('\n'), (size_t)2048));
    if (line.empty()) return -1;  // the helper did not start or ended without a word
    if (line[0] == '0') return 0;
    *message = line.substr(1);
    return 1;
}

Confirm_result confirm_target(const std::string &text, const std::string &folder, const std::string &elevator) {
    Confirm_result r;
    r.alert = validate_contents(text);
    if (!r.alert.empty()) return r;
    const std::string helper = helper_path(folder, &r.alert);
    if (helper.empty()) return r;
    std::string message;
    int answer = run_helper(target_needs_rights(text) ? elevator : std::string(), helper, text, &message);
    if (answer < 0) return r;  // refused rights or no helper: the window stays, as it was
    if (answer == 1) {
        r.alert = message;
        return r;
    }
    r.done = true;
    r.alert = "Kestro has successfully been installed to " + text;
    return r;
}
