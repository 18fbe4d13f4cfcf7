// Payload archives built with libzip.
#include "installer/wizard/payload_maker.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>

namespace {

// A file as the system knows it, whatever its names.
struct File_id {
    dev_t device;
    ino_t inode;
    bool operator==(const File_id &o) const { return device == o.device && inode == o.inode; }
};

// What a folder holds for the payload: its plain files, the maker's own
// files met there (never packed), and what would be left out.
struct Collected {
    std::vector<File_id> own;
    std::vector<std::string> names, left_out;
};

// The regular files below folder + prefix, by their names from folder. A
// folder that cannot be read is a problem, not a payload without its files.
bool collect(const std::string &folder, const std::string &prefix, Collected *found, std::string *problem) {
    DIR *d = opendir((folder + prefix).c_str());
    if (!d) return *problem = "cannot read the folder " + folder + prefix + ": " + strerror(errno), false;
    bool ok = true;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        std::string relative = prefix + name;
        if (lstat((folder + relative).c_str(), &st) != 0) {
            *problem = "cannot read " + folder + relative + ": " + strerror(errno);
            ok = false;
            break;
        }
        const File_id id{st.st_dev, st.st_ino};
        bool own = false;
        for (const File_id &o : found->own) own = own || o == id;
        if (own) continue;
        if (S_ISDIR(st.st_mode)) ok = collect(folder, relative + "/", found, problem);
        else if (S_ISREG(st.st_mode)) found->names.push_back(relative);
        else found->left_out.push_back(folder + relative + (S_ISLNK(st.st_mode) ? " (a link)" : " (not a plain file)"));
        if (!ok) break;
    }
    closedir(d);
    return ok;
}

// Records mode as the Unix mode of a regular-file entry.
bool record_mode(zip_t *z, zip_int64_t index, unsigned mode) {
    return zip_file_set_external_attributes(z, (zip_uint64_t)index, 0, ZIP_OPSYS_UNIX,
                                            (zip_uint32_t)(S_IFREG | (mode & 07777)) << 16) == 0;
}

int finish(zip_t *z, std::string *problem) {
    if (zip_close(z) != 0) {
        *problem = zip_strerror(z);
        zip_discard(z);
        return -1;
    }
    return 0;
}

}  // namespace

int make_payload_zip(const std::string &folder, const std::string &zip_path, std::string *problem,
                     const std::vector<std::string> &own) {
    std::string base = folder;
    if (base.empty() || base.back() != '/') base += '/';
    Collected found;
    for (const std::string &file : own) {
        struct stat st;
        if (lstat(file.c_str(), &st) == 0) found.own.push_back({st.st_dev, st.st_ino});
    }
    struct stat scratch;
    if (lstat(zip_path.c_str(), &scratch) == 0) found.own.push_back({scratch.st_dev, scratch.st_ino});
    if (!collect(base, "", &found, problem)) return -1;
    if (!found.left_out.empty()) {
        *problem = "no payload is made: only plain files are packed, and these would be left out:";
        for (const std::string &name : found.left_out) *problem += "\n  " + name;
        return -1;
    }
    std::vector<std::string> &names = found.names;
    if (names.empty()) return *problem = "the folder " + base + " holds no files", -1;
    std::sort(names.begin(), names.end());
    int error = 0;
    zip_t *z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return *problem = "cannot create " + zip_path, -1;
    for (const std::string &name : names) {
        struct stat st;
        zip_source_t *s = stat((base + name).c_str(), &st) == 0 ? zip_source_file(z, (base + name).c_str(), 0, -1)
                                                                 : nullptr;
        zip_int64_t index = s ? zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 || !record_mode(z, index, st.st_mode & 0777)) {
            if (s && index < 0) zip_source_free(s);
            *problem = "cannot add " + name + ": " + zip_strerror(z);
            zip_discard(z);
            return -1;
        }
    }
    return finish(z, problem);
}

int make_zip_of(const std::vector<std::pair<std::string, std::string>> &members, const std::string &zip_path,
                std::string *problem, const std::map<std::string, unsigned> &modes) {
    int error = 0;
    zip_t *z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return *problem = "cannot create " + zip_path, -1;
    for (const auto &m : members) {
        void *copy = malloc(m.second.size() + 1);
        memcpy(copy, m.second.data(), m.second.size());
        zip_source_t *s = zip_source_buffer(z, copy, m.second.size(), 1);
        // ZIP_FL_OVERWRITE is left out so that a second equal name is refused
        // by libzip; duplicate names are made by the tests byte by byte.
        zip_int64_t index = s ? zip_file_add(z, m.first.c_str(), s, ZIP_FL_ENC_RAW) : -1;
        auto mode = modes.find(m.first);
        if (index < 0 || (mode != modes.end() && !record_mode(z, index, mode->second))) {
            if (s && index < 0) zip_source_free(s);
            else if (!s) free(copy);
            *problem = "cannot add " + m.first;
            zip_discard(z);
            return -1;
        }
    }
    return finish(z, problem);
}
