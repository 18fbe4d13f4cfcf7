// Test support for the installers: error boxes collected instead of shown,
// and a folder tree's list of paths with their contents.
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <unistd.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "installer/wizard/install_messages.h"
#include "tests/support/file_helpers.h"

inline std::vector<std::string> &collected_boxes() {
    static std::vector<std::string> boxes;
    return boxes;
}

// Collects every box's caption and text while it lives; answers Yes.
struct Box_collector {
    Install_box_fn saved;
    Box_collector() {
        collected_boxes().clear();
        saved = set_install_box([](const char *text, const char *caption, unsigned) {
            collected_boxes().push_back(std::string(caption) + ": " + text);
            return 6;
        });
    }
    ~Box_collector() { set_install_box(saved); }
    const std::vector<std::string> &boxes() const { return collected_boxes(); }
};

// Every path below root (relative, folders ending in '/') with its kind:
// "folder", "link -> target", or the file's mode and bytes.
inline void snapshot_tree(const std::string &root, std::map<std::string, std::string> *out,
                          const std::string &prefix = "") {
    DIR *d = opendir((root + "/" + prefix).c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string rel = prefix + name, path = root + "/" + rel;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            (*out)[rel + "/"] = "folder";
            snapshot_tree(root, out, rel + "/");
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096] = {0};
            ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            (*out)[rel] = "link -> " + std::string(target, n > 0 ? (size_t)n : 0);
        } else {
            // short files as they are, long ones by their size and a hash
            char mode[16];
            snprintf(mode, sizeof mode, "%o ", (unsigned)(st.st_mode & 07777));
            const std::string bytes = slurp(path);
            (*out)[rel] = mode + (bytes.size() <= 256 ? bytes
                                                      : std::to_string(bytes.size()) + " bytes, hash " +
                                                            std::to_string(std::hash<std::string>()(bytes)));
        }
    }
    closedir(d);
}
