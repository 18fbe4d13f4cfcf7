// Folders, default places, disks and the install thread's loop.
#include "installer/wizard/install_worker.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "installer/wizard/desktop_entries.h"
#include "installer/wizard/install_log.h"
#include "installer/wizard/install_script.h"
#include "installer/wizard/install_messages.h"
#include "installer/wizard/safe_paths.h"

namespace {

// Carries out the install that the record describes. InstallWorker makes the folders, then goes
// through the disks in number order, opening a further disk through OpenDiskFile when a file needs
// it and giving each member to InstallFile, and ends with the desktop registration.
// ComputeDefaultFolders has to settle the three top folders beforehand, as CreateFolderPath
// refuses an empty path. Folders and files that the install adds go into the install log, which
// decides what the uninstaller may remove. Progress and the search for a missing disk go through
// Worker_hooks.
bool is_folder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// lstat does not follow links, so a link that leads nowhere still counts as existing.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Keeps the slash: "/a/b" gives "/a/". A name without a slash gives an empty text, which
// OpenDiskFile treats as not found.
std::string folder_of(const std::string &file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// An absolute script folder as given, or base + the default place; a
// refused name falls back to the default with a message.
std::string folder_or_default(const std::string &given, const std::string &fallback) {
    if (given.empty()) return fallback;
    std::string clean;
    if (clean_absolute_folder(given, &clean)) return clean;
    ShowInstallError("Bad component path %s", given.c_str());
    return fallback;
}

// A "!" component holds settings and is gone through even when unticked; InstallFile then adds its
// missing files but leaves existing ones alone.
bool component_installed(const Install_component &c) { return c.selection > 0 || c.path_add == "!"; }

void notify(const Worker_hooks &hooks) {
    if (hooks.progress_changed) hooks.progress_changed();
}

}  // namespace

int CreateFolderPath(CInstallApp &app, std::string &path, int mode, bool *created) {
    if (path.empty() || path.size() >= 4096 || path[0] != '/') return 0;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The closing slash makes the loop see the last level too: "/opt/kestro/" checks "/opt" and
    // then "/opt/kestro".
    path += '/';
    std::vector<std::string> made;
    for (size_t at = 1; at < path.size(); at++) {
        if (path[at] != '/') continue;
        std::string level = path.substr(0, at);
        struct stat st;
        // stat follows links, so a link to a folder is accepted as a level.
        if (stat(level.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return 0;
            continue;
        }
        // When only checking, the first missing level already decides the answer and nothing is
        // made.
        if (mode > 0 || mkdir(level.c_str(), 0755) != 0) return 0;
        made.push_back(level + "/");
    }
    if (mode == 0) {
        // Once one level is missing, all below it are too, so any entry in made means the last
        // level was created.
        if (created && !made.empty()) *created = true;
        // Levels are logged from the outermost inwards, in the order they were made.
        for (const std::string &level : made) WriteInstallLog(app, level.c_str(), 1);
    } else if (mode < 0) {
        app.made_folders.insert(app.made_folders.end(), made.begin(), made.end());
    }
    return 1;
}

void ComputeDefaultFolders(CInstallApp &app) {
    const Desktop_places places = desktop_places(app.machine_wide);
    std::string program;
    if (!app.program_folder.empty() && clean_absolute_folder(app.program_folder, &program)) {
        // The last part of the folder becomes the base name: "/opt/kestro/" gives "kestro".
        std::string trimmed = program.substr(0, program.size() - 1);
        app.base_name = trimmed.substr(trimmed.rfind('/') + 1);
        app.program_folder = program;
    } else {
        std::string relative;
        // A relative name is put under the default programs place and serves as the base name as
        // well.
        if (!app.program_folder.empty() && safe_relative_path(app.program_folder, &relative)) app.base_name = relative;
        else {
            if (!app.program_folder.empty()) ShowInstallError("Bad component path %s", app.program_folder.c_str());
            app.base_name = app.kind == KIND_APP ? "Kesapp" : "Kestro";
        }
        app.program_folder = places.programs + app.base_name + "/";
    }
    // These defaults are built from base_name, so the program folder has to be settled first.
    app.support_folder = folder_or_default(app.support_folder, places.documents + app.base_name + "/");
    app.settings_folder = folder_or_default(app.settings_folder, places.settings + app.base_name + "/");
}

void ListStartMenuGroups(CInstallApp &app) {
    app.existing_groups.clear();
    const std::string folder = desktop_places(app.machine_wide).applications;
    DIR *d = opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        // Skipping names with a leading dot drops "." and ".." along with hidden folders.
        if (e->d_name[0] == '.' || !is_folder(folder + e->d_name)) continue;
        names.push_back(e->d_name);
        if (names.size() >= 100) break;
    }
    closedir(d);
    for (const std::string &n : names) app.existing_groups += n + "\n";
}

int OpenDiskFile(CInstallApp &app, int n, bool check_only, const Worker_hooks &hooks) {
    // Disks 1 and 2 are expected beside the installer, later ones beside the payload file opened
    // last, so a folder the user chose for disk 2 is tried for disk 3. The path is copied here,
    // before payload_close below.
    const std::string beside = n < 3 || check_only ? app.installer_file : app.payload.file;
    const std::string folder = folder_of(beside);
    if (folder.empty()) return -1;
    std::string path = folder + "disk" + std::to_string(n) + ".kip";
    if (check_only) return exists(path) ? 1 : -1;
    payload_close(&app.payload);
    // A chosen path that does not exist brings the question again, now with that path as the
    // expected one; only an empty answer ends the loop.
    while (!exists(path)) {
        std::string chosen = hooks.find_disk ? hooks.find_disk(n, path) : std::string();
        if (chosen.empty()) return -1;
        path = chosen;
    }
    if (payload_open(&app.payload, path.c_str(), false) != 0) {
        ShowInstallError("Error opening %s", path.c_str());
        // Kept apart from -1 so that InstallWorker reports a failure and not a cancel by the user.
        return -2;
    }
    return 1;
}

int InstallFile(CInstallApp &app, const std::string &member, const std::string &folder, int selection,
                const Worker_hooks &hooks) {
    std::string name = member.substr(0, 511), target_folder = folder;
    bool read_only = false, append = false;
    // A member may end in '+' and a letter: "readme.txt+R" installs "readme.txt" read-only, and +S
    // sends the file to the settings folder. Other letters mean the libraries folder, or the
    // program folder in an install for one user.
    if (name.size() > 2 && name[name.size() - 2] == '+') {
        char mark = name.back();
        name.resize(name.size() - 2);
        if (mark == 'R' || mark == 'r') read_only = true;
        else if (mark == 'S') target_folder = app.settings_folder;
        else if (app.machine_wide) target_folder = desktop_places(true).libraries;
        else {
            target_folder = app.program_folder;
            // The flag lives in the record, so the message appears once and not for every such
            // file.
            if (!app.system_folder_warned)
                ShowInstallError("%s and other .so files are being placed in %s. These will need to be moved to a "
                                 "location in the library path to operate correctly",
                                 name.c_str(), app.program_folder.c_str());
            app.system_folder_warned = true;
        }
    }
    // Tested after the '+' marker is cut off, so "a.dat>+R" is both appended and read-only.
    if (!name.empty() && name.back() == '>') {
        name.pop_back();
        append = true;
    }
    // The name is tried as written, then with each backslash turned into a slash.
    int64_t index = payload_find(&app.payload, name);
    if (index < 0) {
        std::string slashed = name;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        index = payload_find(&app.payload, slashed);
    }
    // InstallWorker turns this 0 into a message and WORKER_FAILED, so a listed member missing from
    // the payload stops the install.
    if (index < 0) return 0;
    std::string target;
    if (!path_under(target_folder, name, &target)) {
        ShowInstallError("Refused file name %s", name.c_str());
        return 0;
    }
    if (name.find_first_of("/\\") != std::string::npos) {
        std::string sub = folder_of(target);
        if (!CreateFolderPath(app, sub, 0)) {
            ShowInstallError("Unable to create directory %s", sub.c_str());
            return 0;
        }
    }
    // Has to be read before extraction, after which the file would be there in any case. It
    // decides the skipping, the appending and the logging below.
    const bool existed = exists(target);
    if (selection == 0 && existed) return 1;  // an unticked settings component keeps what is there
    if (append && !existed) append = false;
    // The payload's mode without special bits or write bits for others;
    // programs can always be started.
    const int recorded = payload_member_mode(&app.payload, index);
    // For example, a recorded 0777 or 04755 becomes 0755, and 0664 becomes 0644.
    mode_t mode = recorded >= 0 ? (mode_t)recorded & 0755 : 0644;
    std::string file_name = target.substr(target.rfind('/') + 1);
    if (file_name == app.exe || file_name == UNINSTALLER_FILE) mode |= 0755;
    // Comes after the execute bits are added, so a read-only program file ends as 0555.
    if (read_only) mode &= ~(mode_t)0222;
    app.progress.file_percent = 0;
    bool ok = payload_extract_to_file(&app.payload, index, target, append, mode, [&](uint64_t done, uint64_t size) {
        app.progress.file_percent = progress_percent(done, size);
        notify(hooks);
    });
    if (!ok) return 0;
    // Only files the install made are logged: the uninstaller must not take
    // away files that were there before.
    if (!existed) log_installed_file(app, target);
    return 1;
}

// May run again after WORKER_BACK: made_folders_logged lives in the record, so folders already
// logged are not logged twice.
int InstallWorker(CInstallApp &app, const Worker_hooks &hooks) {
    // folders the pages made are the install's own
    for (; app.made_folders_logged < app.made_folders.size(); app.made_folders_logged++)
        WriteInstallLog(app, app.made_folders[app.made_folders_logged].c_str(), 1);
    std::string *tops[3] = {&app.program_folder, &app.support_folder, &app.settings_folder};
    bool *flags[3] = {&app.created_program, &app.created_support, &app.created_settings};
    for (int i = 0; i < 3; i++) {
        // The flags tell the rest of the install which top folders are new. A refused path sends
        // the user back to the folder page.
        if (!CreateFolderPath(app, *tops[i], 0, flags[i])) {
            ResourceMessageBox(MSG_BAD_PATH, MB_OK_STYLE);
            return WORKER_BACK;
        }
    }
    for (int c = 0; c < app.component_count; c++) {
        Install_component &comp = app.components[c];
        if (!component_installed(comp)) continue;
        if (comp.folder.empty()) {
            if (comp.path_add == "*0") comp.folder = app.program_folder;
            else if (comp.path_add == "*man") comp.folder = desktop_places(app.machine_wide).manuals;
            else if (comp.path_add == "!") comp.folder = app.settings_folder;
            else {
                // Base 0 is the program folder, 2 the settings folder, and any other number the
                // support folder.
                const std::string &base = comp.folder_base == 0   ? app.program_folder
                                          : comp.folder_base == 2 ? app.settings_folder
                                                                  : app.support_folder;
                if (comp.path_add.empty()) comp.folder = base;
                else if (!path_under(base, comp.path_add, &comp.folder)) {
                    ShowInstallError("Bad component path %s", comp.path_add.c_str());
                    // Cleared so that the next run works the folder out again instead of keeping
                    // the one that failed.
                    comp.folder.clear();
                    return WORKER_BACK;
                }
            }
        }
        if (!CreateFolderPath(app, comp.folder, 0)) {
            ShowInstallError("Bad component path %s", comp.folder.c_str());
            comp.folder.clear();
            return WORKER_BACK;
        }
    }
    // This first stage runs for add-ins too; the second, with 1, follows only for other kinds once
    // the files are in place.
    RegisterUninstaller(app, 0, hooks);
    int64_t total = 0;
    for (int c = 0; c < app.component_count; c++)
        if (app.components[c].selection > 0) total += (int64_t)app.components[c].files.size();
    app.progress.total_files = total;
    app.progress.file_number = 0;
    notify(hooks);
    int64_t number = 0;
    for (int d = 1; d <= app.highest_disk; d++) {
        // Disk 1 counts as open from the start. Others are opened at their first wanted file, so
        // the user is not asked for a disk that no chosen component needs.
        bool opened = d == 1;
        for (int c = 0; c < app.component_count; c++) {
            Install_component &comp = app.components[c];
            if (!component_installed(comp)) continue;
            for (size_t k = 0; k < comp.files.size(); k++) {
                const std::string &line = comp.files[k];
                // In a full product the first two lines of each component are alternatives: the
                // first is installed without double precision, the second with it.
                if (app.kind == KIND_FULL && k < 2 && (k == 0) == app.double_precision) continue;
                if (file_line_disk(line) != d) continue;
                if (!opened) {
                    const int disk = OpenDiskFile(app, d, false, hooks);
                    if (disk != 1) return disk == -1 ? WORKER_CANCEL : WORKER_FAILED;
                    opened = true;
                }
                // Holds the number of files already finished, so it is 0 during the first file;
                // the assignment after the loops brings it to the final count.
                app.progress.file_number = number++;
                notify(hooks);
                size_t bar = line.find('|');
                if (bar == std::string::npos) {
                    ShowInstallError("Bad filename %s", line.c_str());
                    continue;
                }
                // The end markers are still on the name here; InstallFile takes them off.
                const std::string member = line.substr(bar + 1);
                if (!InstallFile(app, member, comp.folder, comp.selection, hooks)) {
                    ShowInstallError("Failed to extract file %s", member.c_str());
                    return WORKER_FAILED;
                }
            }
        }
    }
    app.progress.file_number = number;
    if (app.kind == KIND_ADDIN) {
        // An add-in gets only its ini entries, with no file types or shortcuts of its own.
        WriteAddinIniEntries(app);
    } else {
        WriteProductRegistry(app);
        RegisterFileTypes(app, hooks);
        RegisterUninstaller(app, 1, hooks);
        CreateShortcuts(app, 0);
        CreateShortcuts(app, 1);
        if (app.desktop_shortcut) CreateShortcuts(app, 2);
        refresh_desktop_databases(app);
    }
    notify(hooks);
    return WORKER_DONE;
}
