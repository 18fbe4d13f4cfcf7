// Test support: whole-file reads and writes and temporary folders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A new folder under /tmp named after prefix; empty on failure.
inline std::string make_temp_dir(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
    return mkdtemp(&tmpl[0]) ? tmpl : std::string();
}

// A new folder under /tmp named after prefix, removed with what is in it
// when the object goes, however the test leaves (a failed assertion
// included); path is empty when it could not be made.
class Scratch_folder {
public:
    explicit Scratch_folder(const char *prefix) : path(make_temp_dir(prefix)) {}
    ~Scratch_folder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    Scratch_folder(const Scratch_folder &) = delete;
    Scratch_folder &operator=(const Scratch_folder &) = delete;
    const std::string path;
};

// A folder under /tmp for the files of this test process, made at its first
// use (named after prefix) and removed with what is left in it when the
// process ends; empty on failure.
inline const std::string &process_scratch_folder(const char *prefix) {
    static struct Scratch {
        std::string path;
        explicit Scratch(const char *p) : path(make_temp_dir(p)) {}
        ~Scratch() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } scratch(prefix);
    return scratch.path;
}

// Everything below a folder but the subfolder skip, as a map from path to
// what a write would change: mode, size, time of change and, for plain
// files, a hash of the bytes.
inline std::map<std::string, std::string> folder_listing(const std::string &folder, const std::string &skip = "") {
    std::map<std::string, std::string> seen;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        if (path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) what += " " + std::to_string(std::hash<std::string>()(slurp(path)));
        seen[path] = what;
    }
    return seen;
}

// The paths that two listings of a folder do not show alike: new, gone or changed.
inline std::vector<std::string> listing_changes(const std::map<std::string, std::string> &before,
                                                const std::map<std::string, std::string> &after) {
    std::vector<std::string> changed;
    for (const auto &b : before) {
        auto a = after.find(b.first);
        if (a == after.end() || a->second != b.second) changed.push_back(b.first);
    }
    for (const auto &a : after)
        if (!before.count(a.first)) changed.push_back(a.first);
    return changed;
}
