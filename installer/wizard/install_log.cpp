// Install log writer and the identity of the files it names.
#include "installer/wizard/install_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <mutex>

namespace {

std::mutex Log_lock;
FILE *Log = nullptr;

// Log lines are one line each: names with line breaks or tabs never reach
// here (paths are cleaned), header texts lose theirs.
std::string one_line(const std::string &s) {
    std::string out = s;
    for (char &c : out)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return out;
}

}  // namespace

std::string install_log_name(const CInstallApp &app);

namespace {

bool open_log(const CInstallApp &app) {
    if (Log) return true;
    // The uninstaller believes only a log no one else may change.
    const std::string path = app.program_folder + install_log_name(app);
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fchmod(fd, st.st_mode & 0755) != 0 || !(Log = fdopen(fd, "a+"))) {
        close(fd);
        return false;
    }
    fprintf(Log, "!%s\n!%s\n!%d\n!%s\n!%s\n", one_line(app.display_name).c_str(), one_line(app.group).c_str(),
            app.kind, one_line(app.producer).c_str(), one_line(app.exe).c_str());
    fprintf(Log, "!%s\n!%s\n!%s\n!%s\n", app.machine_wide ? "machine-wide" : "per-user", app.program_folder.c_str(),
            app.support_folder.c_str(), app.settings_folder.c_str());
    if (app.created_program) fprintf(Log, "*%s\n", app.program_folder.c_str());
    if (app.created_support) fprintf(Log, "*%s\n", app.support_folder.c_str());
    if (app.created_settings) fprintf(Log, "*%s\n", app.settings_folder.c_str());
    return true;
}

// Appends one line (its text already made one line).
void write_line(const CInstallApp &app, const std::string &line) {
    std::lock_guard<std::mutex> hold(Log_lock);
    if (!open_log(app)) return;
    fprintf(Log, "%s\n", line.c_str());
    fflush(Log);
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
    if (!text) {
        std::lock_guard<std::mutex> hold(Log_lock);
        if (Log) fclose(Log);
        Log = nullptr;
        return;
    }
    write_line(app, (folder ? "*" : "") + one_line(text));
}

void log_installed_file(const CInstallApp &app, const std::string &path) {
    const std::string identity = file_identity(path);
    // A file that cannot be read back is logged without its identity: the
    // uninstaller then leaves it.
    write_line(app, one_line(path) + (identity.empty() ? "" : "\t" + identity));
}

void log_edited_file(const CInstallApp &app, const std::string &file, const std::string &id) {
    WriteInstallLog(app, ("~" + file + "|" + id).c_str(), 0);
}

std::string file_identity(const std::string &path) {
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t size = 0;
    const char *kind = "crc32";
    // Opened first and judged by what was opened: a file that another
    // process swaps for a pipe after a look at its name cannot make the
    // read wait for a writer (no blocking open, and only a regular file is
    // read).
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ELOOP) return "";
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n < 0 || (size_t)n >= sizeof target) return "";
        crc = crc32(crc, (const Bytef *)target, (uInt)n);
        size = (uint64_t)n;
        kind = "link";
    } else {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return "";
        }
        unsigned char buffer[65536];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            crc = crc32(crc, buffer, (uInt)n);
            size += (uint64_t)n;
        }
        close(fd);
        if (n < 0) return "";
    }
    char text[64];
    snprintf(text, sizeof text, "%llu\t%s:%08lx", (unsigned long long)size, kind, (unsigned long)crc);
    return text;
}
