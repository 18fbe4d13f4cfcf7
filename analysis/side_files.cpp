// Side files of the optimiser (side_files.h).
#include "analysis/side_files.h"

#include <stdio.h>
#include <string.h>

namespace {

std::string run_name;

}  // namespace

void set_opt_run_name(const char *name) { run_name = name ? name : ""; }
bool have_opt_run_name() { return !run_name.empty(); }

std::string runname_append(const char *suffix) {
    std::string base = run_name;
    size_t slash = base.rfind('/');
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
    return base + "_" + suffix;
}

Side_file::Side_file(const char *suffix) : path_(runname_append(suffix)), temporary_(path_ + ".part") {
    if (have_opt_run_name()) file_ = fopen(temporary_.c_str(), "w");
}

Side_file::~Side_file() {
    if (file_) close();
}

bool Side_file::close() {
    if (!file_) return false;
    bool ok = fflush(file_) == 0 && !ferror(file_);
    ok = fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok) ok = rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!ok) remove(temporary_.c_str());
    return ok;
}
