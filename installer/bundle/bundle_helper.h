// The privileged half of the bundle installer: puts the bundle that lies
// beside the helper into a target folder, copying it aside first and then
// swapping it in, so a failed copy leaves the old bundle in place. No shell
// is used. The target is opened once, checked as opened (an existing
// folder, not a system location), and every step after works relative to
// that open folder, so a link changed meanwhile cannot move the install.
// Only folders and plain files are copied, at most rwxr-xr-x, owned by the
// helper's user (root under pkexec).
#pragma once

#include <stdio.h>

#include <string>

// Prints "1" + message and a line feed to out.
void stop(FILE *out, const char *message);
// Whether the folder at real_path (no links, as the system resolved it)
// may receive the bundle: "" when it may, else the reason. target is the
// name the user gave, for the message.
std::string check_target(const std::string &target, const std::string &real_path);
// 0 done, -1 the helper's folder or the bundle beside it not found, -2 the
// copy failed, -3 the target refused. Each failure first prints its line.
int write_contents(FILE *out, const char *a1, const char *a2, const char *a3, const char *target);
// write_contents from a bundle in source_folder (tests give their own).
int write_bundle(FILE *out, const std::string &source_folder, const std::string &target);
// Called once the target is checked and before anything is written (tests
// change the file system there); returns the hook it replaces.
typedef void (*Bundle_check_hook)();
Bundle_check_hook set_bundle_check_hook(Bundle_check_hook hook);
