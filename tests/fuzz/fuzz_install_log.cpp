// Fuzz target: an install log turned into the uninstaller's plan. Whatever
// the log says, every file the plan would take away lies inside the
// install's own places, every folder it would remove (when empty) is one
// of them or on the way to one, never the home folder or above it, and
// every path is clean.
#include <stdlib.h>

#include <string>

#include "installer/wizard/safe_paths.h"
#include "installer/wizard/uninstall.h"
#include "tests/fuzz/harness.h"

namespace {

const char Home[] = "/tmp/kes_fuzz_home/";

bool clean(const std::string &path) {
    std::string out;
    return clean_absolute_folder(path, &out) && (out == path || out == path + "/");
}

bool inside(const Uninstall_plan &plan, const std::string &path) {
    for (const std::string &place : plan.places)
        if (path.compare(0, place.size(), place) == 0) return true;
    return false;
}

bool leads_to_place(const Uninstall_plan &plan, const std::string &folder) {
    for (const std::string &place : plan.places)
        if (place.compare(0, folder.size(), folder) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (setenv("HOME", Home, 1), unsetenv("XDG_DATA_HOME"), unsetenv("XDG_CONFIG_HOME"), true);
    (void)ready;
    const std::string log_path = std::string(Home) + ".local/share/Kestro/kestro.ilg";
    const Uninstall_plan plan = plan_uninstall(log_path, std::string((const char *)data, size));
    for (const std::string &place : plan.places)
        if (!clean(place) || place.back() != '/' || place == "/" || place == Home) __builtin_trap();
    for (const auto &f : plan.files)
        if (!clean(f.first) || !(inside(plan, f.first) || f.first == plan.association_list)) __builtin_trap();
    for (const auto &e : plan.edits)
        if (e.first != plan.association_list) __builtin_trap();
    for (const std::string &folder : plan.folders)
        if (!clean(folder) || std::string(Home).compare(0, folder.size(), folder) == 0 ||
            !(inside(plan, folder) || leads_to_place(plan, folder)))
            __builtin_trap();
    return 0;
}
