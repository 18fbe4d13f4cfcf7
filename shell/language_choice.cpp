// The language chooser of the main menu: the user picks one of the
// language files in the program's folder, which is kept in the settings and
// loaded.
#include "shell/resource_file.h"

#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/settings.h"

namespace {

constexpr int MSG_CHOOSE_LANGUAGE = 2360;
constexpr int MSG_LANGUAGE_CHANGED = 2361;
constexpr int MSG_ONE_LANGUAGE = 2362;

}  // namespace

int vr_select_language_file(int count_only) {
    std::string folder = program_dir();
    auto files = res_language_files(folder);
    if (count_only) return (int)files.size();
    if (files.size() < 2) {
        v_error(8, "%s", fsid2str(MSG_ONE_LANGUAGE));
        return 0;
    }
    std::vector<const char *> names;
    for (auto &f : files) names.push_back(f.first.c_str());
    int chosen = _get_one_from_list(fsid2str(MSG_CHOOSE_LANGUAGE), names.data(), (int)names.size(), -1);
    if (chosen < 0 || chosen >= (int)files.size()) return 0;
    // The choice is written to the settings, which are then let go: the
    // next reader (exit, a dialog, a screen) loads them afresh.
    if (_read_ini_file(nullptr, nullptr, 1) != 1) return 0;
    const bool stored = _write_profile_string("LangFile", files[(size_t)chosen].second.c_str()) != 0;
    _close_ini_file(stored ? 1 : 0);
    if (!stored) return 0;
    res_load_translated(folder + files[(size_t)chosen].second);
    v_error(8, "%s", fsid2str(MSG_LANGUAGE_CHANGED));
    return 1;
}
