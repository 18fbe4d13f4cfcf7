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

constexpr size_t LOG_LIMIT = 16 << 20;  // a log of any real install is far smaller

struct Log_contents {
    std::vector<std::string> header;       // the "!" lines of the first header
    std::vector<std::string> own_folders;  // program, support and settings folders of every header
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> files;   // path, identity ("" when none)
    std::vector<std::pair<std::string, std::string>> edited;  // association list, desktop id
};

Log_contents parse_log(const std::string &text) {
    Log_contents log;
    bool first_header = true;
    size_t header_line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        if (line[0] == '!') {
            if (first_header) log.header.push_back(line.substr(1));
            if (header_line >= 6 && header_line < 9) log.own_folders.push_back(line.substr(1));
            header_line++;
            continue;
        }
        if (!log.header.empty()) first_header = false;  // a repeated install adds a header
        header_line = 0;
        if (line[0] == '*') {
            log.folders.push_back(line.substr(1));
        } else if (line[0] == '~') {
            size_t bar = line.rfind('|');
            log.edited.emplace_back(line.substr(1, bar == std::string::npos ? std::string::npos : bar - 1),
                                    bar == std::string::npos ? std::string() : line.substr(bar + 1));
        } else {
            size_t tab = line.find('\t');
            log.files.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
        }
    }
    return log;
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

// A program, support or settings folder of the install: below the places
// they are made in, never the home folder, a shared place or above them.
bool own_folder(const std::string &folder, const Desktop_places &p, const std::string &home) {
    if (folder.empty() || std::count(folder.begin(), folder.end(), '/') < 3 || within(home, folder)) return false;
    for (const std::string &shared : {p.programs, p.documents, p.settings, p.config, p.applications, p.mime,
                                      p.desktop, p.bin, p.libraries, p.manuals})
        if (within(shared, folder)) return false;
    return true;
}

// The install's own folders: the log's folder (the program folder), the
// folders the header names, and the desktop places it writes into.
std::vector<std::string> install_places(const std::string &log_path, const Log_contents &log, bool machine_wide,
                                        const std::string &home) {
    const Desktop_places p = desktop_places(machine_wide);
    std::vector<std::string> places, own = {clean_folder(log_path.substr(0, log_path.rfind('/') + 1))};
    for (const std::string &folder : log.own_folders) own.push_back(clean_folder(folder));
    for (const std::string &folder : own)
        if (own_folder(folder, p, home)) places.push_back(folder);
    places.insert(places.end(), {p.applications, p.mime, p.desktop, p.bin, p.manuals});
    if (machine_wide) places.push_back(p.libraries);
    // The maker's settings folder, named by the log: only a clean one (a
    // name with characters no clean path holds is left out).
    const std::string settings = log.header.size() > 3 ? clean_folder(product_settings_folder(p, log.header[3])) : "";
    if (!settings.empty()) places.push_back(settings);
    return places;
}

bool in_places(const std::vector<std::string> &places, const std::string &path) {
    return std::any_of(places.begin(), places.end(), [&](const std::string &r) { return within(path, r); });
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
    std::string text;
    if (!read_whole_file(file, &text)) {
        report->problems.push_back(file + ": " + strerror(errno));
        return;
    }
    std::istringstream in(text);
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
    if (changed && !replace_file(file, out.str(), st.st_mode & 07777))
        report->problems.push_back(file + ": " + strerror(errno));
}

}  // namespace

Uninstall_plan plan_uninstall(const std::string &log_path, const std::string &text) {
    Uninstall_plan plan;
    const Log_contents log = parse_log(text);
    plan.display_name = log.header.empty() ? std::string("Kestro") : log.header[0];
    plan.machine_wide = log.header.size() > 5 && log.header[5] == "machine-wide";
    const std::string home = home_folder();
    plan.places = install_places(log_path, log, plan.machine_wide, home);
    plan.association_list = desktop_places(plan.machine_wide).config + "mimeapps.list";
    for (auto f = log.files.rbegin(); f != log.files.rend(); ++f) {
        const std::string path = clean_file(f->first);
        if (!path.empty() && (in_places(plan.places, path) || path == plan.association_list))
            plan.files.emplace_back(path, f->second);
        else
            plan.outside.push_back(f->first);
    }
    for (const auto &e : log.edited) {
        if (e.first == plan.association_list && own_desktop_id(e.second)) plan.edits.push_back(e);
        else plan.outside.push_back(e.first);
    }
    // A folder of the install, or one made on the way to one below the home.
    for (const std::string &f : log.folders) {
        const std::string folder = clean_folder(f);
        const bool leads_to = !folder.empty() && !within(home, folder) &&
                              std::any_of(plan.places.begin(), plan.places.end(),
                                          [&](const std::string &r) { return within(r, folder); });
        if (!folder.empty() && (in_places(plan.places, folder) || leads_to)) plan.folders.push_back(folder);
        else plan.outside.push_back(f);
    }
    std::sort(plan.folders.begin(), plan.folders.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    plan.folders.erase(std::unique(plan.folders.begin(), plan.folders.end()), plan.folders.end());
    return plan;
}

Uninstall_report uninstall_from_log(const std::string &log_path) {
    Uninstall_report report;
    std::string text;
    std::ifstream in(log_path, std::ios::binary);
    if (in) {
        text.resize(LOG_LIMIT);
        in.read(&text[0], (std::streamsize)text.size());
        text.resize((size_t)in.gcount());
    }
    if (clean_file(log_path).empty() || !in.eof()) {
        report.problems.push_back("cannot read the install log " + log_path);
        return report;
    }
    const Uninstall_plan plan = plan_uninstall(log_path, text);
    report.display_name = plan.display_name;
    report.machine_wide = plan.machine_wide;
    report.outside = plan.outside;
    // Files only as the install left them.
    for (const auto &f : plan.files) {
        struct stat st;
        if (lstat(f.first.c_str(), &st) != 0) continue;  // already gone
        if (f.second.empty() || file_identity(f.first) != f.second) {
            report.changed.push_back(f.first);
            continue;
        }
        if (unlink(f.first.c_str()) == 0) report.removed.push_back(f.first);
        else report.problems.push_back(f.first + ": " + strerror(errno));
    }
    for (const auto &e : plan.edits) remove_id_from(e.first, e.second, &report);
    if (unlink(log_path.c_str()) == 0) report.removed.push_back(log_path);
    // Folders go only when empty.
    for (const std::string &folder : plan.folders) {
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
