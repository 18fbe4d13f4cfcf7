// The privileged half of the bundle installer: puts the bundle that lies
// beside the helper into a target folder, copying it aside first and then
// swapping it in, so a failed copy leaves the old bundle in place. No shell
// is used; the target is checked (absolute, an existing folder, not a
// system location) before anything is touched.
#pragma once

#include <stdio.h>

#include <string>

// Prints "1" + message and a line feed to out.
void stop(FILE *out, const char *message);
// Whether target may receive the bundle: "" when it may, else the reason.
std::string check_target(const std::string &target);
// 0 done, -1 the helper's folder or the bundle beside it not found, -2 the
// copy failed, -3 the target refused. Each failure first prints its line.
int write_contents(FILE *out, const char *a1, const char *a2, const char *a3, const char *target);
// write_contents from a bundle in source_folder (tests give their own).
int write_bundle(FILE *out, const std::string &source_folder, const std::string &target);
// Copies the folder tree from to to (links copied as links, modes kept);
// false on the first failure.
bool copy_tree(const std::string &from, const std::string &to);
// Removes a tree without following links.
bool remove_tree(const std::string &path);
