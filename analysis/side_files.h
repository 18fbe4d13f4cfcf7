// The optimiser's side files: named by the run being made (its name
// without ending, an underscore and a suffix such as "sensitive.tab").
// Each is written beside the old one and takes its place only when it is
// closed (runtime/file_replace.h), so that a failed write never leaves a
// half file in place of the user's.
#pragma once

#include <stdio.h>

#include <memory>
#include <string>

#include "runtime/file_replace.h"

// The run being made (set by the driver before a search); "" none: then
// no side file is written.
void set_opt_run_name(const char *run_name);
bool have_opt_run_name();
// The run's name without its ending, an underscore and suffix.
std::string runname_append(const char *suffix);

class Side_file {
public:
    // Opens the side file of suffix for writing; file() is null on failure
    // and when no run is named.
    explicit Side_file(const char *suffix);
    ~Side_file();
    Side_file(const Side_file &) = delete;
    Side_file &operator=(const Side_file &) = delete;
    FILE *file() const;
    const std::string &path() const { return path_; }
    // Writes the file into place; false when it could not be written.
    bool close();

private:
    std::string path_;
    std::unique_ptr<Replacing_write> out_;
};
