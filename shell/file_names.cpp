// Full names, the replace question and backups.
#include "shell/file_names.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dialogs/common/questions.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/pools.h"

#include <fstream>
#include <sstream>

namespace {

constexpr int MSG_BACKUP_ELSEWHERE = 2167;  // name, backup name
constexpr int MSG_NO_BACKUP = 2168;         // name, backup name

std::string backup_folder;

bool exists(const std::string &name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

std::string marked(const std::string &folder, const std::string &name, int c, bool add_slash) {
    std::string out = folder;
    if (add_slash && !out.empty() && out.back() != '/') out += '/';
    std::string n = name;
    if (c) {
        size_t dot = n.rfind('.');
        if (dot != std::string::npos && n.size() - dot <= 4) n.insert(dot + 1, 1, (char)c);
        else (n += '.') += (char)c;
    }
    return out + n;
}

// Moves the file to the backup's name, in place of a file there when that
// may be replaced as any file is.
bool move_aside(const std::string &name, const std::string &backup) { return move_onto(name, backup); }

}  // namespace

char *_make_full_name(const char *folder, const char *name, int ending_char, int add_slash) {
    return _scr_alloc_strcpy(marked(folder ? folder : "", name ? name : "", ending_char, add_slash != 0).c_str());
}

void set_backup_folder(const std::string &folder) { backup_folder = folder; }

int _backup_st(const char *name, char *backup_name) {
    if (backup_name) backup_name[0] = 0;
    if (!exists(name)) return 1;
    std::string path = name;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string file = path.substr(folder.size());
    std::string same_folder = marked(folder, file, '2', false);
    std::string backup = backup_folder.empty() ? same_folder : marked(backup_folder, file, 0, true);
    bool moved = move_aside(path, backup);
    if (!moved && !backup_folder.empty()) {
        v_error(8, fsid2str(MSG_BACKUP_ELSEWHERE), name, backup.c_str());
        backup = same_folder;
        moved = move_aside(path, backup);
    }
    // The name is handed back before a failure is reported.
    if (backup_name) snprintf(backup_name, 512, "%s", backup.c_str());
    if (!moved) v_error(8, fsid2str(MSG_NO_BACKUP), name, backup.c_str());
    return moved ? 1 : 0;
}

