// The work's inputs. See work_inputs.h.
#include "runtime/work_inputs.h"

#include <limits.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "runtime/filenames.h"

namespace {

std::mutex inputs_mutex;
std::vector<std::string> source_files[WORK_INPUT_SOURCES];
std::map<unsigned long, std::string> held_files;  // by hold, in the order held
unsigned long last_hold = 0;

// The name in full, a relative one from the current folder: the commands
// later take names from the model's folder, which is not where the name
// was given.
std::string full_input_name(const std::string &file) {
    char cwd[PATH_MAX];
    std::string folder = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
    return parsed_name(folder.c_str(), file.c_str());
}

}  // namespace

void set_work_inputs(Work_input_source source, const std::vector<std::string> &files) {
    std::vector<std::string> full;
    for (const std::string &file : files)
        if (!file.empty()) full.push_back(full_input_name(file));
    std::lock_guard<std::mutex> hold(inputs_mutex);
    source_files[source] = std::move(full);
}

Work_input_hold::Work_input_hold(const std::string &file) {
    const std::string full = file.empty() ? std::string() : full_input_name(file);
    std::lock_guard<std::mutex> hold(inputs_mutex);
    id_ = ++last_hold;
    held_files[id_] = full;
}

Work_input_hold::~Work_input_hold() {
    std::lock_guard<std::mutex> hold(inputs_mutex);
    held_files.erase(id_);
}

std::vector<std::string> work_inputs() {
    std::lock_guard<std::mutex> hold(inputs_mutex);
    std::vector<std::string> all;
    for (const std::vector<std::string> &files : source_files) all.insert(all.end(), files.begin(), files.end());
    for (const auto &held : held_files)
        if (!held.second.empty()) all.push_back(held.second);
    return all;
}
