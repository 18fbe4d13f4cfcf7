// Fuzz target: an install log turned into the uninstaller's plan. Whatever
// the log says, the install's places are those known without it, every
// file the plan would take away lies inside them (or is a product settings
// file right below the settings home, taken only when it names the
// program folder), every folder it would remove (when empty) is one of
// them or on the way to one, never the home folder or above it, and every
// path is clean.
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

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
    // The places come from where the log lies, never from what it says: the
    // per-user ones, or (for root) the machine-wide ones.
    static const std::vector<std::string> per_user = plan_uninstall(log_path, "").places,
                                          every_user = plan_uninstall(log_path, "!T\n!G\n!1\n!M\n!k\n!machine-wide\n").places;
    if (plan.places != per_user && plan.places != every_user) __builtin_trap();
    for (const std::string &place : plan.places)
        if (!clean(place) || place.back() != '/' || place == "/" || place == Home) __builtin_trap();
    const std::string config = std::string(Home) + ".config/";
    for (const auto &f : plan.products)
        if (!clean(f.first) || f.first.compare(0, config.size(), config) != 0 ||
            std::count(f.first.begin() + (long)config.size(), f.first.end(), '/') != 1)
            __builtin_trap();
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
