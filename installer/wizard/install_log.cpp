// Install log writer and the uninstaller's reading of it.
#include "installer/wizard/install_log.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

std::mutex Log_lock;
FILE *Log = nullptr;

// Log lines are one line each: names with line breaks never reach here
// (paths are cleaned), header texts lose theirs.
std::string one_line(const std::string &s) {
    std::string out = s;
    for (char &c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

bool open_log(const CInstallApp &app) {
    if (Log) return true;
    const std::string path = app.program_folder + install_log_name(app);
    Log = fopen(path.c_str(), "a+e");
    if (!Log) return false;
    fprintf(Log, "!%s\n!%s\n!%d\n!%s\n!%s\n", one_line(app.display_name).c_str(), one_line(app.group).c_str(),
            app.kind, one_line(app.producer).c_str(), one_line(app.exe).c_str());
    if (app.created_program) fprintf(Log, "*%s\n", app.program_folder.c_str());
    if (app.created_support) fprintf(Log, "*%s\n", app.support_folder.c_str());
    if (app.created_settings) fprintf(Log, "*%s\n", app.settings_folder.c_str());
    return true;
}

// Takes id out of the values of an edited settings file (key=a;id;b;).
void remove_id_from(const std::string &file, const std::string &id) {
    std::ifstream in(file);
    if (!in) return;
    std::ostringstream out;
    std::string line;
    bool changed = false;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '[' && line.find(id, eq) != std::string::npos) {
            std::string kept, item;
            std::istringstream values(line.substr(eq + 1));
            while (std::getline(values, item, ';'))
                if (!item.empty() && item != id) kept += item + ";";
            changed = true;
            if (kept.empty()) continue;
            line = line.substr(0, eq + 1) + kept;
        }
        out << line << "\n";
    }
    in.close();
    if (!changed) return;
    const std::string temporary = file + ".kestro-new";
    std::ofstream o(temporary, std::ios::trunc);
    o << out.str();
    o.close();
    if (!o || rename(temporary.c_str(), file.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace

std::string install_log_name(const CInstallApp &app) {
    if (app.kind == KIND_ADDIN) return "install.ilg";
    std::string name = app.exe;
    size_t dot = name.rfind('.');
    // Windows names end in a three-letter ending; Linux programs mostly have none.
    if (dot != std::string::npos && name.size() - dot == 4) return name.substr(0, dot + 1) + "ilg";
    return (name.empty() ? std::string("install") : name) + ".ilg";
}

void WriteInstallLog(const CInstallApp &app, const char *text, int folder) {
    std::lock_guard<std::mutex> hold(Log_lock);
    if (!text) {
        if (Log) fclose(Log);
        Log = nullptr;
        return;
    }
    if (!open_log(app)) return;
    fprintf(Log, "%s%s\n", folder ? "*" : "", one_line(text).c_str());
    fflush(Log);
}

void log_edited_file(const CInstallApp &app, const std::string &file, const std::string &id) {
    WriteInstallLog(app, ("~" + file + "|" + id).c_str(), 0);
}

Uninstall_report uninstall_from_log(const std::string &log_path) {
    Uninstall_report report;
    std::ifstream in(log_path);
    if (!in) {
        report.problems.push_back("cannot read " + log_path);
        return report;
    }
    std::vector<std::string> files, folders;
    std::vector<std::pair<std::string, std::string>> edited;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '!') continue;
        if (line[0] == '*') folders.push_back(line.substr(1));
        else if (line[0] == '~') {
            size_t bar = line.rfind('|');
            if (bar != std::string::npos) edited.emplace_back(line.substr(1, bar - 1), line.substr(bar + 1));
        } else files.push_back(line);
    }
    for (auto &e : edited) remove_id_from(e.first, e.second);
    std::reverse(files.begin(), files.end());
    for (const std::string &f : files) {
        if (f.empty() || f[0] != '/') continue;
        struct stat st;
        if (lstat(f.c_str(), &st) != 0) continue;  // already gone
        if (S_ISDIR(st.st_mode)) {
            report.kept++;
            continue;
        }
        if (unlink(f.c_str()) == 0) report.files_removed++;
        else report.problems.push_back(f + ": " + strerror(errno));
    }
    if (unlink(log_path.c_str()) == 0) report.files_removed++;
    // Deepest folders first; a folder that still holds anything stays.
    std::sort(folders.begin(), folders.end(),
              [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (std::string d : folders) {
        while (d.size() > 1 && d.back() == '/') d.pop_back();
        if (d.empty() || d[0] != '/') continue;
        struct stat st;
        if (lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (rmdir(d.c_str()) == 0) report.folders_removed++;
        else report.kept++;
    }
    return report;
}
