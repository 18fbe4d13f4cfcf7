// The uninstaller: the install's own folders worked out from the log's
// header and the desktop places, then files, the association list and
// folders taken back in that order.
#include "installer/wizard/uninstall.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "installer/file_replace.h"
#include "installer/run_program.h"
#include "installer/wizard/desktop_entries.h"
#include "installer/wizard/install_log.h"
#include "installer/wizard/safe_paths.h"

namespace {

constexpr std::streamsize LOG_LIMIT = 16 << 20;  // a log of any real install is far smaller

struct Log_contents {
    std::vector<std::string> header;  // the "!" lines of the first header
    std::vector<std::string> own_folders;  // program, support and settings folders of every header
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> files;   // path, identity ("" when none)
    std::vector<std::pair<std::string, std::string>> edited;  // association list, desktop id
};

bool read_log(const std::string &path, Log_contents *log) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    bool first_header = true;
    size_t header_line = 0;
    std::streamsize read = 0;
    while (std::getline(in, line) && (read += (std::streamsize)line.size() + 1) <= LOG_LIMIT) {
        if (line.empty()) continue;
        if (line[0] == '!') {
            if (first_header) log->header.push_back(line.substr(1));
            if (header_line >= 6 && header_line < 9) log->own_folders.push_back(line.substr(1));
            header_line++;
            continue;
        }
        if (!log->header.empty()) first_header = false;  // a repeated install adds a header
        header_line = 0;
        if (line[0] == '*') {
            log->folders.push_back(line.substr(1));
        } else if (line[0] == '~') {
            size_t bar = line.rfind('|');
            log->edited.emplace_back(line.substr(1, bar == std::string::npos ? std::string::npos : bar - 1),
                                     bar == std::string::npos ? std::string() : line.substr(bar + 1));
        } else {
            size_t tab = line.find('\t');
            log->files.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
        }
    }
    return true;
}

// path as a clean absolute folder ending with '/'; empty when it is not one.
std::string clean_folder(const std::string &path) {
    std::string clean;
    return clean_absolute_folder(path, &clean) && (clean == path || clean == path + "/") ? clean : std::string();
}
// path as a clean absolute file path; empty when it is not one.
std::string clean_file(const std::string &path) {
    if (path.empty() || path.back() == '/') return "";
    const std::string folder = clean_folder(path);
    return folder.empty() ? "" : folder.substr(0, folder.size() - 1);
}

bool within(const std::string &path, const std::string &folder) {
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// The folders whose files the uninstall may take away, and the one
// association list it may edit.
struct Install_places {
    std::vector<std::string> roots;
    std::string association_list;
    std::string home;
    bool holds(const std::string &path) const {
        return std::any_of(roots.begin(), roots.end(), [&](const std::string &r) { return within(path, r); });
    }
    // A folder the install may have made on the way to one of its folders.
    bool leads_to(const std::string &folder) const {
        return !within(home, folder) &&
               std::any_of(roots.begin(), roots.end(), [&](const std::string &r) { return within(r, folder); });
    }
};

// A program, support or settings folder of the install: below the places
// they are made in, never the home folder, a shared place or above them.
bool own_folder(const std::string &folder, const Desktop_places &p, const std::string &home) {
    if (folder.empty() || std::count(folder.begin(), folder.end(), '/') < 3 || within(home, folder)) return false;
    for (const std::string &shared : {p.programs, p.documents, p.settings, p.config, p.applications, p.mime,
                                      p.desktop, p.bin, p.libraries})
        if (within(shared, folder)) return false;
    return true;
}

Install_places install_places(const std::string &log_path, const Log_contents &log, bool machine_wide) {
    const Desktop_places p = desktop_places(machine_wide);
    Install_places places;
    places.home = home_folder();
    std::vector<std::string> own = {log_path.substr(0, log_path.rfind('/') + 1)};
    for (const std::string &folder : log.own_folders) own.push_back(clean_folder(folder));
    for (const std::string &folder : own)
        if (own_folder(folder, p, places.home)) places.roots.push_back(folder);
    places.roots.insert(places.roots.end(), {p.applications, p.mime, p.desktop, p.bin});
    if (machine_wide) places.roots.push_back(p.libraries);
    if (log.header.size() > 3) places.roots.push_back(product_settings_folder(p, log.header[3]));
    places.association_list = p.config + "mimeapps.list";
    return places;
}

// A desktop id the installer makes: letters, digits, '.', '_' and '-',
// with "kestro-" in it, ending in ".desktop".
bool own_desktop_id(const std::string &id) {
    if (id.size() < 16 || id.find("kestro-") == std::string::npos ||
        id.compare(id.size() - 8, 8, ".desktop") != 0)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return isalnum((unsigned char)c) || strchr("._-", c); });
}

// Takes id out of the values of the association list (type=a;id;b;).
void remove_id_from(const std::string &file, const std::string &id, Uninstall_report *report) {
    struct stat st;
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    std::string line;
    bool changed = false;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (!line.empty() && line[0] != '[' && line[0] != '#' && eq != std::string::npos) {
            std::string kept, item;
            bool had = false;
            std::istringstream values(line.substr(eq + 1));
            while (std::getline(values, item, ';')) {
                if (item == id) had = true;
                else if (!item.empty()) kept += item + ";";
            }
            if (had) {
                changed = true;
                if (kept.empty()) continue;
                line = line.substr(0, eq + 1) + kept;
            }
        }
        out << line << "\n";
    }
    in.close();
    if (changed && !replace_file(file, out.str(), st.st_mode & 07777))
        report->problems.push_back(file + ": " + strerror(errno));
}

}  // namespace

Uninstall_report uninstall_from_log(const std::string &log_path) {
    Uninstall_report report;
    Log_contents log;
    if (clean_file(log_path).empty() || !read_log(log_path, &log)) {
        report.problems.push_back("cannot read the install log " + log_path);
        return report;
    }
    report.display_name = log.header.empty() ? std::string("Kestro") : log.header[0];
    report.machine_wide = log.header.size() > 5 && log.header[5] == "machine-wide";
    const Install_places places = install_places(log_path, log, report.machine_wide);

    // Files, newest first: only inside the install's folders, only as the
    // install left them.
    for (auto f = log.files.rbegin(); f != log.files.rend(); ++f) {
        const std::string path = clean_file(f->first);
        if (path.empty() || !(places.holds(path) || path == places.association_list)) {
            report.outside.push_back(f->first);
            continue;
        }
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;  // already gone
        if (f->second.empty() || file_identity(path) != f->second) {
            report.changed.push_back(path);
            continue;
        }
        if (unlink(path.c_str()) == 0) report.removed.push_back(path);
        else report.problems.push_back(path + ": " + strerror(errno));
    }
    for (const auto &e : log.edited) {
        if (e.first != places.association_list || !own_desktop_id(e.second)) {
            report.outside.push_back(e.first);
            continue;
        }
        remove_id_from(e.first, e.second, &report);
    }
    if (unlink(log_path.c_str()) == 0) report.removed.push_back(log_path);

    // Folders the install made, deepest first; one that holds anything stays.
    std::vector<std::string> folders;
    for (const std::string &f : log.folders) {
        const std::string folder = clean_folder(f);
        if (folder.empty() || !(places.holds(folder) || places.leads_to(folder))) report.outside.push_back(f);
        else folders.push_back(folder);
    }
    std::sort(folders.begin(), folders.end(),
              [](const std::string &a, const std::string &b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string &folder : folders) {
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (rmdir(folder.c_str()) == 0) report.removed_folders.push_back(folder);
        else if (errno == ENOTEMPTY || errno == EEXIST) report.kept_folders.push_back(folder);
        else report.problems.push_back(folder + ": " + strerror(errno));
    }
    return report;
}

void refresh_after_uninstall(const Uninstall_report &report) {
    // Other programs' types and entries stay known to the desktop.
    const Desktop_places places = desktop_places(report.machine_wide);
    if (access((places.mime + "packages").c_str(), F_OK) == 0 && program_available("update-mime-database"))
        run_program({"update-mime-database", places.mime});
    if (access((places.applications + "mimeinfo.cache").c_str(), F_OK) == 0 &&
        program_available("update-desktop-database"))
        run_program({"update-desktop-database", places.applications});
}

std::string uninstall_summary(const Uninstall_report &r) {
    std::ostringstream out;
    auto list = [&](const char *title, const std::vector<std::string> &names) {
        if (names.empty()) return;
        out << "\n\n" << title << " (" << names.size() << "):";
        for (size_t i = 0; i < names.size() && i < 10; i++) out << "\n" << names[i];
        if (names.size() > 10) out << "\n... and " << names.size() - 10 << " more";
    };
    out << r.display_name << " has been removed: " << r.removed.size() << (r.removed.size() == 1 ? " file" : " files")
        << " and " << r.removed_folders.size() << (r.removed_folders.size() == 1 ? " folder" : " folders") << ".";
    list("Left as they are, because they changed since the install", r.changed);
    list("Left alone, because they lie outside the install's folders", r.outside);
    list("Folders left, because they still hold files", r.kept_folders);
    list("Could not be removed", r.problems);
    return out.str();
}
