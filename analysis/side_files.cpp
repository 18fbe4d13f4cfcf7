// Side files of the optimiser (side_files.h).
#include "analysis/side_files.h"

#include <stdio.h>
#include <string.h>

namespace {

// Names the side files after this run; while it is empty, Side_file opens nothing and its close
// returns false.
std::string run_name;

}  // namespace

void set_opt_run_name(const char *name) { run_name = name ? name : ""; }
bool have_opt_run_name() { return !run_name.empty(); }

std::string runname_append(const char *suffix) {
    std::string base = run_name;
    size_t slash = base.rfind('/');
    size_t dot = base.rfind('.');
    // Only a dot after the last slash starts an ending: "out.d/run" stays whole, "out.d/run.x"
    // loses ".x".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
    return base + "_" + suffix;
}

Side_file::Side_file(const char *suffix) : path_(runname_append(suffix)) {
    if (have_opt_run_name()) out_.reset(new Replacing_write(path_));
}

Side_file::~Side_file() {
    // A file still open is put into place here too, its result unreported.
    if (file()) close();
}

FILE *Side_file::file() const { return out_ ? out_->file() : nullptr; }

bool Side_file::close() {
    if (!file()) return false;
    const bool ok = out_->commit();
    out_.reset();
    return ok;
}
