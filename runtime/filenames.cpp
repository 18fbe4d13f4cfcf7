// File names: the default ending of every file type, the type of a name
// from its ending, and the path operations on names (current and working
// directory, file-name part, relative and shortened display forms).
#include "runtime/filenames.h"

#include <string.h>
#include <unistd.h>

#include <string>

#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"

const char *const name_endings[NAME_ENDING_COUNT] = {
    "kdf", "kmf", "kmt", "cin", "dat", "tab", "wk1", "xls", "frm", "kgd",
    "prm", "kcd", "txt", "wmf", "gtx", "koc", "kpd", "ksc", "lst", "kcf",
    "kts", "kgf", "",    "cmd", "drv", "160", "gin", "sts", "3km", "4km",
    "400", "kdi", "kdo", "rep", "kpm", "kpa", "csv", "xlsx",
};

namespace {

char *scratch_copy(const std::string &s) { return _scr_alloc_strcpy(s.c_str()); }

bool ends_with_slash(const std::string &s) { return !s.empty() && s.back() == '/'; }

// The working directory kept in EV.work_dir ("" when none).
std::string working_dir() { return std::string(EV.work_dir, strnlen(EV.work_dir, sizeof EV.work_dir)); }

// The working directory, else the current directory, ending in '/'.
std::string working_or_current_dir() {
    std::string d = working_dir();
    if (d.empty()) return _get_cwd();
    if (!ends_with_slash(d)) d += '/';
    return d;
}

// Byte length of the text without its trailing white space.
size_t trimmed_end(const char *text) {
    size_t end = 0;
    int i = 0;
    while (text[i]) {
        int w = utf8_white_len(text, i);
        if (w) {
            i += w;
            continue;
        }
        int len;
        utf8_to_unicode(text + i, 0, &len);
        i += len ? len : 1;
        end = i;
    }
    return end;
}

// The text without leading and trailing white space.
std::string trim_white(const char *text) {
    int start = 0, w;
    while ((w = utf8_white_len(text, start)) > 0) start += w;
    return std::string(text + start, trimmed_end(text + start));
}

}  // namespace

const char *_get_name_ending(const char *name) {
    if (!name) return nullptr;
    const char *dot = strrchr(name, '.');
    if (!dot) return nullptr;
    // A '.' in a directory name is no ending of the file.
    const char *slash = strrchr(name, '/');
    if (slash && slash > dot) return nullptr;
    if (strlen(dot) > 5) return nullptr;
    return dot + 1;
}

int _name_ending_is_type(const char *ending, int type) {
    if (!ending || !*ending) return -1;
    if (type >= 0) {
        if (type < NAME_ENDING_COUNT && str_nc_cmp(ending, name_endings[type]) == 0) return type;
        return -1;
    }
    for (int t = 0; t < NAME_ENDING_COUNT; t++)
        if (*name_endings[t] && str_nc_cmp(ending, name_endings[t]) == 0) return t;
    return -1;
}

int _get_file_type(const char *name, int def) {
    int t = _name_ending_is_type(_get_name_ending(name), -1);
    return t < 0 ? def : t;
}

char *_set_name_ending(const char *name, int type, int force) {
    if (!name) name = "";
    // A type outside the table gets no ending, like type 22.
    const char *ending = (type >= 0 && type < NAME_ENDING_COUNT) ? name_endings[type] : "";
    size_t len = strlen(name);
    char *copy = static_cast<char *>(_scr_alloc(static_cast<uint32_t>(len + strlen(ending) + 2)));
    memcpy(copy, name, len + 1);

    // An existing ending: a '.' among the last four characters, in the file
    // name rather than in a directory name.
    const char *dot = strrchr(copy, '.');
    const char *slash = strrchr(copy, '/');
    if (dot && (!slash || slash < dot) && strlen(dot) <= 4) {
        if (!force) return copy;
        copy[dot - copy] = 0;
    } else {
        size_t end = trimmed_end(copy);
        if (end == 0 && len > 0) {
            // The first character is always kept.
            int first;
            utf8_to_unicode(copy, 0, &first);
            end = first ? first : 1;
        }
        copy[end] = 0;
    }
    if (*ending) {
        strcat(copy, ".");
        strcat(copy, ending);
    }
    return copy;
}

char *_get_cwd() {
    char buf[512];
    if (!getcwd(buf, sizeof buf) || !buf[0]) return _scr_alloc_strcpy("./");
    std::string d = buf;
    if (!ends_with_slash(d)) d += '/';
    return scratch_copy(d);
}

const char *_file_from_full(const char *path) {
    if (!path) return nullptr;
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

char *_add_directory(const char *name, int max) {
    if (!name) name = "";
    std::string s = strchr(name, '/') ? std::string(name) : working_or_current_dir() + name;
    if (max < 1 || s.size() <= static_cast<size_t>(max)) return scratch_copy(s);
    size_t slash = s.rfind('/');
    if (slash == std::string::npos) return scratch_copy(s);
    long k = static_cast<long>(max) - static_cast<long>(s.size() - slash);
    if (k < 8) k = 8;
    if (static_cast<size_t>(k) >= slash) return scratch_copy(s);
    // Cut before the character holding the first dropped byte, so that the
    // display text stays valid UTF-8.
    int cut = get_utfchar_start(s.c_str(), static_cast<int>(k - 3));
    return scratch_copy(s.substr(0, cut) + "..." + s.substr(slash));
}

char *_get_relative_directory(const char *base, const char *path) {
    if (!path) path = "";
    std::string b = (base && *base) ? std::string(base) : working_dir();
    if (b.empty()) return _scr_alloc_strcpy(path);
    // The base must end at a directory boundary of the path: /home/u is no
    // base of /home/user.
    if (strncmp(path, b.c_str(), b.size()) == 0) {
        const char *rest = path + b.size();
        if (ends_with_slash(b) || *rest == '/' || *rest == 0) {
            if (*rest == '/') rest++;
            return _scr_alloc_strcpy(rest);
        }
    }
    return _scr_alloc_strcpy(path);
}

char *_strip_current_directory(const char *base, const char *path, char **out_dir, char **out_name,
                               char **out_full) {
    std::string b;
    if (base && *base)
        b = base;
    else if (!working_dir().empty())
        b = working_dir();
    else
        b = _get_cwd();
    std::string p = trim_white(path ? path : "");

    if (p.find('/') == std::string::npos) {
        char *name = scratch_copy(p);
        if (out_dir) *out_dir = scratch_copy(b);
        if (out_full) *out_full = scratch_copy(ends_with_slash(b) ? b + p : b + '/' + p);
        if (out_name) *out_name = name;
        return name;
    }

    char *full = _full_path(b.c_str(), p.c_str());
    const char *slash = strrchr(full, '/');
    size_t dir_len = slash ? static_cast<size_t>(slash - full) + 1 : 0;
    std::string dir(full, dir_len);
    char *name = _scr_alloc_strcpy(full + dir_len);
    if (out_full) *out_full = full;
    if (out_dir) *out_dir = scratch_copy(dir);
    if (out_name) *out_name = name;

    // The base in the same form as the directory part: full, with its '/'.
    std::string base_dir = _full_path(nullptr, b.c_str());
    if (!ends_with_slash(base_dir)) base_dir += '/';
    return str_nc_cmp(dir.c_str(), base_dir.c_str()) == 0 ? name : full;
}

int _change_directory(const char *name) { return chdir(_full_path(nullptr, name ? name : "")); }

char *_get_short_path_name(const char *name) { return _scr_alloc_strcpy(name ? name : ""); }

char *file2native(const char *path) {
    char *copy = _scr_alloc_strcpy(path ? path : "");
    for (char *p = copy; *p; p++)
        if (*p == '\\') *p = '/';
    return copy;
}

std::string unused_file_name(const std::string &path, const char *ending) {
    std::string stem = path;
    const size_t slash = stem.rfind('/'), dot = stem.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) stem.resize(dot);
    const std::string dotted = std::string(".") + (ending ? ending : "");
    std::string name = stem + dotted;
    for (int n = 2; _v_access(name.c_str(), 0) != 0 && n < 10000; n++) name = stem + "-" + std::to_string(n) + dotted;
    return name;
}
