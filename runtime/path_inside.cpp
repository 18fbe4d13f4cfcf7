// Whether a file named by a model, a screen or a command may be used: the
// name is parsed once, as the file layer parses it (separators '/' and
// '\', "%VAR%/", ".." dropped with the text), then resolved component by
// component as the kernel goes, every link followed, and the answer is
// that resolved name, so that what is checked and what is opened cannot
// differ.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"

namespace {

// Links followed in one name at most, as the kernel allows.
constexpr int LINKS_FOLLOWED = 40;

// The folder a relative name is taken from when none is given: the
// working directory, else the current one (as full paths are made).
std::string default_folder() {
    std::string work(EV.work_dir, strnlen(EV.work_dir, sizeof EV.work_dir));
    if (!work.empty()) return work;
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string real_folder(const std::string &folder) {
    char real[PATH_MAX];
    return realpath(folder.c_str(), real) ? std::string(real) : std::string();
}

void push_parts(std::deque<std::string> *parts, const std::string &text) {
    std::deque<std::string> mine;
    for (size_t at = 0; at <= text.size();) {
        size_t slash = text.find('/', at);
        if (slash == std::string::npos) slash = text.size();
        if (slash > at) mine.push_back(text.substr(at, slash - at));
        at = slash + 1;
    }
    parts->insert(parts->begin(), mine.begin(), mine.end());
}

std::string joined(const std::string &folder, const std::string &part) {
    return folder == "/" ? "/" + part : folder + "/" + part;
}

// A parsed name (parsed_name) resolved as the kernel goes; see
// resolved_name.
std::string resolved_parsed(const std::string &parsed) {
    if (parsed.empty()) return std::string();
    // A relative name (no folder could be had) is taken where the kernel
    // takes it: from the current folder.
    std::string at = parsed[0] == '/' ? std::string("/") : real_folder(".");
    if (at.empty()) return std::string();
    std::deque<std::string> parts;
    push_parts(&parts, parsed);
    bool exists = true;  // everything up to here exists
    bool folder = true;  // and is a folder
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part == "." || part == "..") {
            if (exists && !folder) return std::string();  // a file is no folder to stay in or leave
            if (part == ".") continue;
            // Past a missing folder ".." would depend on what is made there.
            if (!exists) return std::string();
            at = at.substr(0, at.rfind('/'));
            if (at.empty()) at = "/";
            continue;
        }
        const std::string next = joined(at, part);
        if (!exists) {
            at = next;
            continue;
        }
        struct stat st;
        if (lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT) return std::string();  // a file on the way, say: no folder to go into
            exists = false;
            at = next;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > LINKS_FOLLOWED) return std::string();
            std::string target(st.st_size > 0 ? (size_t)st.st_size + 1 : PATH_MAX, '\0');
            const ssize_t n = readlink(next.c_str(), &target[0], target.size());
            if (n <= 0 || (size_t)n >= target.size()) return std::string();
            target.resize((size_t)n);
            if (target[0] == '/') at = "/", folder = true;
            push_parts(&parts, target);
            continue;
        }
        folder = S_ISDIR(st.st_mode);
        at = next;
    }
    return at;
}

// The folder resolved, ending in '/'; "" when it cannot be resolved.
std::string folder_prefix(const std::string &folder) {
    const std::string base = real_folder(folder.empty() ? default_folder() : folder);
    return base.empty() || base == "/" ? base : base + "/";
}

bool lies_below(const std::string &prefix, const std::string &path) {
    return !prefix.empty() && path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// The name as given back: below the folder (prefix), and read back as
// itself by the one parse, in full and in the form kept below the folder;
// "" otherwise. A name that a later parse would take apart (a '\' in a
// link's target or a file's name, a kept name starting "%VAR%/") could be
// opened as another file than the one checked.
std::string given_back(const std::string &prefix, const std::string &full) {
    if (!lies_below(prefix, full) || parsed_name(nullptr, full.c_str()) != full) return std::string();
    const std::string kept = full.substr(prefix.size());
    return parsed_name(prefix.c_str(), kept.c_str()) == full ? full : std::string();
}

}  // namespace

std::string resolved_name(const std::string &base, const char *name) {
    return name && *name ? resolved_parsed(parsed_name(base.c_str(), name)) : std::string();
}

namespace {

// The place of a name given back below prefix (the folder resolved, and
// its '/'), held from that folder's descriptor; none for "". The folder's
// name as given names the place too.
Checked_place place_below(const std::string &folder, const std::string &prefix, const std::string &full) {
    if (full.empty()) return Checked_place();
    std::string given = parsed_name(nullptr, (folder.empty() ? default_folder() : folder).c_str());
    while (given.size() > 1 && given.back() == '/') given.pop_back();
    return Checked_place::held(prefix == "/" ? prefix : prefix.substr(0, prefix.size() - 1), full, given);
}

}  // namespace

Checked_place path_inside(const std::string &folder, const char *name) {
    const std::string prefix = folder_prefix(folder);
    return place_below(folder, prefix, given_back(prefix, resolved_name(folder, name)));
}

Checked_place entry_inside(const std::string &folder, const char *name) {
    if (!name || !*name) return Checked_place();
    const std::string parsed = parsed_name(folder.c_str(), name);
    const size_t slash = parsed.rfind('/');
    if (slash == std::string::npos || slash + 1 == parsed.size()) return Checked_place();
    const std::string last = parsed.substr(slash + 1);
    if (last == "." || last == "..") return Checked_place();
    // The folder holding the entry: folder itself, or one inside it.
    const std::string prefix = folder_prefix(folder);
    std::string holder = resolved_parsed(slash == 0 ? "/" : parsed.substr(0, slash));
    if (holder.empty()) return Checked_place();
    if (holder != "/") holder += '/';
    if (holder != prefix && !lies_below(prefix, holder)) return Checked_place();
    return place_below(folder, prefix, given_back(prefix, holder + last));
}

std::string name_below(const std::string &folder, const std::string &path) {
    const std::string prefix = folder_prefix(folder);
    return lies_below(prefix, path) ? path.substr(prefix.size()) : path;
}

Checked_place path_inside_for(const std::string &folder, const char *name, const Use_ending &use) {
    std::string name_used = name ? name : "";
    auto used = [&](const std::string &n) {
        return use.rule ? use.rule(n, use.type) : std::string(_set_name_ending(n.c_str(), use.type, use.force));
    };
    for (int links = 0; links < 8; links++) {
        if (use.type >= 0) name_used = used(name_used);
        Checked_place place = use.entry ? entry_inside(folder, name_used.c_str()) : path_inside(folder, name_used.c_str());
        if (place.empty() || use.type < 0 || place.name() == used(place.name())) return place;
        name_used = place.name();
    }
    return Checked_place();
}

bool list_inside_for(const std::string &folder, const char *list, const Use_ending &use, std::string *paths,
                     std::string *kept, std::string *refused, std::vector<Checked_place> *held) {
    std::string out, out_kept;
    for (const char *p = list ? list : ""; *p;) {
        const char *comma = strchr(p, ',');
        std::string name(p, comma ? (size_t)(comma - p) : strlen(p));
        p = comma ? comma + 1 : p + name.size();
        while (!name.empty() && utf8_white_len(name.c_str(), 0) > 0) name.erase(0, (size_t)utf8_white_len(name.c_str(), 0));
        if (name.empty()) continue;
        Checked_place place = path_inside_for(folder, name.c_str(), use);
        const std::string full = place.name();
        // A link's target may hold the list's separator: the name would
        // come apart into others when the list is read.
        if (full.empty() || full.find(',') != std::string::npos) {
            if (refused) *refused = name;
            return false;
        }
        if (held) held->push_back(std::move(place));
        out += (out.empty() ? "" : ",") + full;
        out_kept += (out_kept.empty() ? "" : ",") + name_below(folder, full);
    }
    if (paths) *paths = out;
    if (kept) *kept = out_kept;
    return true;
}
