// The folder that names written in the current model are taken in: a
// data file, a run file or a workbook that an equation names lies beside
// the model (or in its package), whatever folder the program was started
// from. Whoever makes a model current sets it; the readers of those names
// ask model_file_name.
#include <mutex>
#include <string>

#include "runtime/filenames.h"
#include "runtime/globals.h"

namespace {

std::mutex folder_mutex;
std::string g_model_folder;

}  // namespace

void set_model_folder(const char *folder) {
    // Kept in full, so that a later change of the working folder leaves it.
    std::string full = folder && *folder ? parsed_name(nullptr, folder) : std::string();
    if (!full.empty() && full.back() != '/') full += '/';
    std::lock_guard<std::mutex> hold(folder_mutex);
    g_model_folder = full;
}

std::string model_folder() {
    std::lock_guard<std::mutex> hold(folder_mutex);
    return g_model_folder;
}

std::string model_file_name(const char *name) {
    const std::string folder = model_folder();
    return parsed_name(folder.empty() ? nullptr : folder.c_str(), name);
}
