// Which libraries may be loaded and which addresses opened. See trust.h.
#include "runtime/trust.h"

#include <ctype.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/checked_place.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/work_inputs.h"

namespace {

constexpr int MSG_OUTPUT_IS_INPUT = 4800;

// Owned by the user or root, and no write bit for the group or others.
bool kept_by_user(const struct stat &st) {
    return (st.st_uid == getuid() || st.st_uid == 0) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

bool refuse(std::string *why, const char *reason) {
    if (why) *why = reason;
    return false;
}

// The endings of documents the desktop shows rather than runs.
const char *const Document_endings[] = {
    "htm", "html", "xhtml", "pdf", "txt", "text", "md", "rtf", "csv", "tab", "png", "jpg", "jpeg", "gif", "bmp",
    "svg", "odt", "ods", "odp", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "chm",
};

// The scheme of an address ("http" of "http://..."), empty when it has none.
std::string scheme_of(const std::string &target) {
    size_t i = 0;
    if (target.empty() || !isalpha((unsigned char)target[0])) return std::string();
    while (i < target.size() && (isalnum((unsigned char)target[i]) || strchr("+.-", target[i]))) i++;
    return i < target.size() && target[i] == ':' ? target.substr(0, i) : std::string();
}

// The device and inode of the file name leads to (links followed); false
// when it leads to none.
bool file_identity(const std::string &name, dev_t *device, ino_t *inode) {
    if (name.empty()) return false;
    struct stat st;
    if (stat(parsed_name(nullptr, name.c_str()).c_str(), &st) != 0) return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

}  // namespace

Checked_library check_library(const char *path, std::string *why) {
    auto refused = [why](const char *reason) {
        refuse(why, reason);
        return Checked_library();
    };
    if (!path || !*path) return refused("no library is named");
    // The folder the file is opened from, and its last part there.
    int folder = -1;
    std::string last;
    if (const std::shared_ptr<Place_at> at = reach_place(path)) {
        folder = at->dir >= 0 ? fcntl(at->dir, F_DUPFD_CLOEXEC, 0) : -1;
        last = at->last;
    } else {
        char real[PATH_MAX];
        if (!realpath(path, real)) return refused("it does not exist");
        std::string holder = real;
        const size_t slash = holder.rfind('/');
        last = holder.substr(slash + 1);
        holder.resize(slash ? slash : 1);
        folder = open_resolved_folder(holder);
    }
    if (folder < 0) return refused("it does not exist");
    const int fd = openat(folder, last.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat file, dir;
    const bool plain = fd >= 0 && fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
    const bool folder_kept = fstat(folder, &dir) == 0 && kept_by_user(dir);
    close(folder);
    if (!plain) {
        if (fd >= 0) close(fd);
        return refused("it is not a plain file");
    }
    // Held from here on: what is checked and loaded is this file.
    Checked_library held(fd, path);
    if (!kept_by_user(file)) return refused("another user owns it or may change it");
    if (!folder_kept) return refused("another user owns its folder or may change it");
    return held;
}

bool library_may_load(const char *path, std::string *why) { return check_library(path, why).ok(); }

Checked_library::~Checked_library() {
    if (fd_ >= 0) close(fd_);
}

Checked_library::Checked_library(Checked_library &&other) noexcept : fd_(other.fd_), given_(std::move(other.given_)) {
    other.fd_ = -1;
}

std::string Checked_library::name() const { return ok() ? "/proc/self/fd/" + std::to_string(fd_) : std::string(); }

bool address_may_open(const std::string &target) {
    // A leading '-' would be read as an option; control characters have no
    // place in an address or a file name shown to the user.
    if (target.empty() || target[0] == '-') return false;
    for (unsigned char c : target)
        if (c < 0x20 || c == 0x7f) return false;
    const std::string scheme = scheme_of(target);
    if (!scheme.empty()) {
        if (target.find_first_of(" \t") != std::string::npos) return false;
        return strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0 ||
               strcasecmp(scheme.c_str(), "mailto") == 0;
    }
    const size_t slash = target.rfind('/');
    const size_t dot = target.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const char *ending = target.c_str() + dot + 1;
    for (const char *known : Document_endings)
        if (strcasecmp(ending, known) == 0) return true;
    return false;
}

bool output_is_input(const std::string &output, const std::vector<std::string> &inputs, std::string *which) {
    dev_t device;
    ino_t inode;
    if (!file_identity(output, &device, &inode)) return false;
    std::vector<std::string> all = inputs;
    const std::vector<std::string> work = work_inputs();
    all.insert(all.end(), work.begin(), work.end());
    for (const std::string &input : all) {
        dev_t d;
        ino_t i;
        if (file_identity(input, &d, &i) && d == device && i == inode) {
            if (which) *which = input;
            return true;
        }
    }
    return false;
}

std::string output_over_input_text(const std::string &output, const std::string &input) {
    // The words of the language file; a program that loads none (the
    // payload maker) says the same in English.
    const char *form = fsid2str(MSG_OUTPUT_IS_INPUT);
    if (!*form) form = "%s is the same file as %s, which this work reads: it is not written over";
    char text[2 * PATH_MAX + 200];
    snprintf(text, sizeof text, form, output.c_str(), input.c_str());
    return text;
}

bool refuse_output_over_input(const std::string &output, const std::vector<std::string> &inputs) {
    std::string input;
    if (!output_is_input(output, inputs, &input)) return false;
    v_error(8, "%s", output_over_input_text(output, input).c_str());
    return true;
}
