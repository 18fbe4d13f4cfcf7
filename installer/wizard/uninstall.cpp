// The uninstaller: the install's own folders worked out from where the log
// lies and the desktop places (never from what the log says), then files,
// the association list and folders taken back in that order.
#include "installer/wizard/uninstall.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "installer/file_replace.h"
#include "installer/run_program.h"
#include "installer/wizard/desktop_entries.h"
#include "installer/wizard/install_log.h"
#include "installer/wizard/safe_paths.h"

namespace {

constexpr size_t LOG_LIMIT = 16 << 20;  // a log of any real install is far smaller

struct Log_contents {
    std::vector<std::string> header;  // the "!" lines of the first header
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> files;   // path, identity ("" when none)
    std::vector<std::pair<std::string, std::string>> edited;  // association list, desktop id
};

Log_contents parse_log(const std::string &text) {
    Log_contents log;
    bool first_header = true;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        if (line[0] == '!') {
            if (first_header) log.header.push_back(line.substr(1));
            continue;
        }
        if (!log.header.empty()) first_header = false;  // a repeated install adds a header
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

// The install's own folders, as the uninstaller knows them without the
// log: the program folder (where the log and the uninstaller lie), the
// support and settings folders the installer makes by default (named after
// the program folder), and the desktop places it writes into. What the log
// says of other folders is not believed: files there are listed and left.
std::vector<std::string> install_places(const std::string &program, bool machine_wide, const std::string &home) {
    const Desktop_places p = desktop_places(machine_wide);
    const std::string trimmed = program.substr(0, program.size() - 1), base = trimmed.substr(trimmed.rfind('/') + 1);
    std::vector<std::string> places;
    for (const std::string &folder : {program, p.documents + base + "/", p.settings + base + "/"})
        if (own_folder(folder, p, home)) places.push_back(folder);
    places.insert(places.end(), {p.applications, p.mime, p.desktop, p.bin, p.manuals});
    if (machine_wide) places.push_back(p.libraries);
    return places;
}

// A product settings file as the installer writes it: a ".ini" file in a
// folder of its own right below the settings home (the folder named after
// the maker, which the log alone names).
bool product_file_name(const std::string &path, const std::string &config) {
    if (!within(path, config) || path.size() < config.size() + 6 || path.compare(path.size() - 4, 4, ".ini") != 0)
        return false;
    const std::string rest = path.substr(config.size());
    const size_t slash = rest.find('/');
    return slash != std::string::npos && slash > 0 && rest.find('/', slash + 1) == std::string::npos;
}

// The product settings file names the program in the program folder (its
// "Path=" line): a file of this install, whatever its folder is called.
bool names_program_folder(const std::string &path, const std::string &program) {
    std::string text;
    if (!read_whole_file(path, &text) || text.size() > 65536) return false;
    const std::string mark = "\nPath=" + program;
    const size_t at = text.find(mark);
    if (at == std::string::npos) return false;
    const size_t end = text.find('\n', at + mark.size());
    const std::string program_file = text.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
    return !program_file.empty() && program_file.find('/') == std::string::npos;
}

// The folder of path with every link resolved, and its name: where an
// unlink of path acts. "" when the folder cannot be resolved.
std::string resolved_place(const std::string &path) {
    const size_t slash = path.find_last_of('/', path.size() - 2);
    if (slash == std::string::npos) return "";
    char real[PATH_MAX];
    if (!realpath(path.substr(0, slash + 1).c_str(), real)) return "";
    return std::string(real) + (real[1] ? "/" : "") + path.substr(slash + 1);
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
    // Only root installs for every user, and only root can take such an
    // install away: for anyone else the log cannot widen the places.
    plan.machine_wide = log.header.size() > 5 && log.header[5] == "machine-wide" && geteuid() == 0;
    const std::string home = home_folder();
    plan.program = clean_folder(log_path.substr(0, log_path.rfind('/') + 1));
    if (!plan.program.empty()) plan.places = install_places(plan.program, plan.machine_wide, home);
    const std::string config = desktop_places(plan.machine_wide).config;
    plan.association_list = config + "mimeapps.list";
    for (auto f = log.files.rbegin(); f != log.files.rend(); ++f) {
        const std::string path = clean_file(f->first);
        if (!path.empty() && (in_places(plan.places, path) || path == plan.association_list))
            plan.files.emplace_back(path, f->second);
        else if (!path.empty() && !plan.program.empty() && product_file_name(path, config))
            plan.products.emplace_back(path, f->second);
        else
            plan.outside.push_back(f->first);
    }
    for (const auto &e : log.edited) {
        if (e.first == plan.association_list && own_desktop_id(e.second)) plan.edits.push_back(e);
        else plan.outside.push_back(e.first);
    }
    // A folder of the install, or one made on the way to one below the home;
    // a product settings file's folder goes with it.
    auto deepest_first = [](std::vector<std::string> *folders) {
        std::sort(folders->begin(), folders->end(), [](const std::string &a, const std::string &b) {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        });
        folders->erase(std::unique(folders->begin(), folders->end()), folders->end());
    };
    for (const std::string &f : log.folders) {
        const std::string folder = clean_folder(f);
        const bool leads_to = !folder.empty() && !within(home, folder) &&
                              std::any_of(plan.places.begin(), plan.places.end(),
                                          [&](const std::string &r) { return within(r, folder); });
        const bool product_folder = !folder.empty() && within(folder, config) && folder.size() > config.size() &&
                                    folder.find('/', config.size()) == folder.size() - 1;
        if (!folder.empty() && (in_places(plan.places, folder) || leads_to)) plan.folders.push_back(folder);
        else if (product_folder && !plan.products.empty()) plan.product_folders.push_back(folder);
        else plan.outside.push_back(f);
    }
    deepest_first(&plan.folders);
    deepest_first(&plan.product_folders);
    return plan;
}

namespace {

// The log the uninstaller may believe: a plain file (not a link) owned by
// the user running it (or root) that nobody else may change.
bool log_may_be_read(const std::string &log_path, std::string *text, std::string *why) {
    const int fd = open(log_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *why = "cannot read the install log " + log_path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size <= LOG_LIMIT;
    if (!ok) *why = "the install log " + log_path + " is not a plain install log";
    if (ok && ((st.st_uid != getuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)))) {
        *why = "the install log " + log_path + " belongs to another user or others may change it: it is not used";
        ok = false;
    }
    char buffer[65536];
    text->clear();
    for (ssize_t n; ok && (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || text->size() + (size_t)n > LOG_LIMIT) {
            *why = "cannot read the install log " + log_path;
            ok = false;
        } else {
            text->append(buffer, (size_t)n);
        }
    }
    close(fd);
    return ok;
}

// The places with their links resolved, as an unlink meets them.
std::vector<std::string> resolved_places(const std::vector<std::string> &places) {
    std::vector<std::string> out;
    for (const std::string &place : places) {
        char real[PATH_MAX];
        if (realpath(place.c_str(), real)) out.push_back(std::string(real) + (real[1] ? "/" : ""));
    }
    return out;
}

// Removes a file named in the log when it is still as the install left it
// and, its folders' links resolved, still lies in one of the places.
void remove_file(const std::pair<std::string, std::string> &f, const std::vector<std::string> &real_places,
                 Uninstall_report *report) {
    struct stat st;
    if (lstat(f.first.c_str(), &st) != 0) return;  // already gone
    if (!in_places(real_places, resolved_place(f.first))) {
        report->outside.push_back(f.first);
        return;
    }
    if (f.second.empty() || file_identity(f.first) != f.second) {
        report->changed.push_back(f.first);
        return;
    }
    if (unlink(f.first.c_str()) == 0) report->removed.push_back(f.first);
    else report->problems.push_back(f.first + ": " + strerror(errno));
}

void remove_folder(const std::string &folder, const std::vector<std::string> &real_places, Uninstall_report *report) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // The folder, its links resolved: in a place, or on the way to one.
    const std::string real = resolved_place(folder);
    if (real.empty() || (!in_places(real_places, real) && !std::any_of(real_places.begin(), real_places.end(),
                                                                        [&](const std::string &r) { return within(r, real); }))) {
        report->outside.push_back(folder);
        return;
    }
    if (rmdir(folder.c_str()) == 0) report->removed_folders.push_back(folder);
    else if (errno == ENOTEMPTY || errno == EEXIST) report->kept_folders.push_back(folder);
    else report->problems.push_back(folder + ": " + strerror(errno));
}

}  // namespace

Uninstall_report uninstall_from_log(const std::string &log_path) {
    Uninstall_report report;
    std::string text, why;
    report.log_not_used = true;  // until it is read
    if (clean_file(log_path).empty()) {
        report.problems.push_back("cannot read the install log " + log_path);
        return report;
    }
    if (!log_may_be_read(log_path, &text, &why)) {
        report.problems.push_back(why);
        return report;
    }
    report.log_not_used = false;
    const Uninstall_plan plan = plan_uninstall(log_path, text);
    report.display_name = plan.display_name;
    report.machine_wide = plan.machine_wide;
    report.outside = plan.outside;
    // A product settings file counts as the install's when it names the
    // program in the program folder; its folder then goes with it.
    std::vector<std::string> places = plan.places, folders = plan.folders;
    for (const auto &f : plan.products) {
        if (!names_program_folder(f.first, plan.program)) {
            report.outside.push_back(f.first);
            continue;
        }
        const std::string folder = f.first.substr(0, f.first.rfind('/') + 1);
        places.push_back(folder);
        for (const std::string &made : plan.product_folders)
            if (made == folder) folders.insert(folders.begin(), made);
    }
    for (const std::string &made : plan.product_folders)
        if (std::find(folders.begin(), folders.end(), made) == folders.end()) report.outside.push_back(made);
    std::vector<std::string> real_places = resolved_places(places);
    real_places.push_back(resolved_place(plan.association_list));
    // Files only as the install left them.
    for (const auto &f : plan.files) remove_file(f, real_places, &report);
    for (const auto &f : plan.products)
        if (in_places(places, f.first)) remove_file(f, real_places, &report);
    for (const auto &e : plan.edits) remove_id_from(e.first, e.second, &report);
    if (unlink(log_path.c_str()) == 0) report.removed.push_back(log_path);
    // Folders go only when empty.
    for (const std::string &folder : folders) remove_folder(folder, real_places, &report);
    return report;
}

void refresh_after_uninstall(const Uninstall_report &report) {
    if (report.log_not_used) return;  // nothing was taken away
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
    if (r.log_not_used) {
        out << "Nothing has been removed";
        for (const std::string &why : r.problems) out << ": " << why;
        out << ".";
        return out.str();
    }
    out << r.display_name << " has been removed: " << r.removed.size() << (r.removed.size() == 1 ? " file" : " files")
        << " and " << r.removed_folders.size() << (r.removed_folders.size() == 1 ? " folder" : " folders") << ".";
    list("Left as they are, because they changed since the install", r.changed);
    list("Left alone, because they lie outside the install's folders", r.outside);
    list("Folders left, because they still hold files", r.kept_folders);
    list("Could not be removed", r.problems);
    return out.str();
}
