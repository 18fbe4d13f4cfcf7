// The settings file: its location (a dot file in the home directory, made
// from the program's default file on first use), reading it into pairs of
// key and value, looking keys up and changing them, and writing it back.
//
// The file is replaced through a temporary file in its own directory and a
// rename, so that a failed or interrupted write leaves the old file whole.
#include "runtime/settings.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime/blocks.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/text_stream.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"

namespace {

constexpr int START_PAIRS = 100;
constexpr int PAIR_STEP = 50;
constexpr int PATH_ROOM = 512;

const char *text_at(uint32_t w) { return w ? (const char *)(block_words(SS.ini_strings) + w) : nullptr; }

// A copy of the first len bytes of text in the string block (0 when empty).
// Line ends inside a text would split its line in the file: they become
// blanks.
uint32_t store_text(const char *text, size_t len) {
    if (len > (size_t)INI_TEXT_MAX) len = INI_TEXT_MAX;
    if (!text || len == 0) return 0;
    uint32_t w = _cblk_alloc_raw(SS.ini_strings, (uint32_t)len, 1, 0);
    char *to = (char *)(block_words(SS.ini_strings) + w);
    for (size_t i = 0; i < len; i++) to[i] = text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
    to[len] = 0;
    return w;
}

uint32_t store_text(const char *text) { return text ? store_text(text, strlen(text)) : 0; }

void start_set() {
    SS.ini_capacity = START_PAIRS;
    SS.ini_count = 0;
    SS.ini_file = (uint32_t *)_handle_alloc(START_PAIRS * 2 * sizeof(uint32_t));
    SS.ini_strings = _cblk_start_raw(0, 0, 0);
}

void drop_set() {
    _handle_free(SS.ini_file);
    SS.ini_file = nullptr;
    _cblk_clear(SS.ini_strings);
    SS.ini_strings = nullptr;
    SS.ini_count = SS.ini_capacity = 0;
}

void room_for_pair() {
    if (SS.ini_count < SS.ini_capacity) return;
    SS.ini_capacity += PAIR_STEP;
    SS.ini_file = (uint32_t *)_handle_realloc(SS.ini_file, (uint32_t)SS.ini_capacity * 2 * sizeof(uint32_t));
}

int find_key(const char *key) {
    for (int i = 0; i < SS.ini_count; i++) {
        const char *k = text_at(SS.ini_file[2 * i]);
        if (k && str_nc_cmp(k, key) == 0) return i;
    }
    return -1;
}

// The settings path without the first-use copy; empty when it does not fit.
void ini_path_into(char *out) {
    if (SS.ini_path) {
        size_t n = strlen(SS.ini_path);
        if (n >= PATH_ROOM) n = 0;
        memcpy(out, SS.ini_path, n);
        out[n] = 0;
        return;
    }
    const char *home = getenv("HOME");
    if (!home) home = "/home";
    const char *dot = strrchr(INI_NAME, '.');
    int base = dot ? (int)(dot - INI_NAME) : (int)strlen(INI_NAME);
    int n = snprintf(out, PATH_ROOM, "%s/.%.*s", home, base, INI_NAME);
    if (n < 0 || n >= PATH_ROOM) out[0] = 0;
}

// Takes a settings path ending in ".ini" off the start of the command line:
// only the first word (quoted, or up to a blank) is looked at, so that a
// quoted model name holding ".ini " stays a model name.
void take_ini_path(const char **cmdline) {
    const std::string path = command_line_settings(*cmdline, cmdline);
    if (path.empty()) return;
    const char *full = _full_path(_get_cwd(), path.c_str());
    size_t n = strlen(full);
    _handle_free(SS.ini_path);
    SS.ini_path = (char *)_handle_alloc((uint32_t)n + 1);
    memcpy(SS.ini_path, full, n + 1);
}

void keep_line(const char *line) {
    room_for_pair();
    const char *eq = line[0] == '!' || line[0] == ';' ? nullptr : strchr(line, '=');
    uint32_t *pair = &SS.ini_file[2 * SS.ini_count];
    if (!eq) {
        pair[0] = 0;
        pair[1] = store_text(line);
    } else {
        uint32_t key = store_text(line, (size_t)(eq - line));
        uint32_t value = store_text(eq + 1);
        pair = &SS.ini_file[2 * SS.ini_count];
        pair[0] = key;
        pair[1] = value;
    }
    SS.ini_count++;
}

// Replaces the settings file at path with text, written and synced beside
// it. The user's own file: a link is written through wherever it leads
// (see runtime/file_replace.h).
bool replace_settings_file(const char *path, const std::string &text) {
    Replacing_write out(path, LINKS_ANYWHERE);
    FILE *f = out.file();
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size()) return false;
    return fflush(f) == 0 && fsync(fileno(f)) == 0 && out.commit();
}

}  // namespace

// The program's folder, ending in '/': the one the application recorded,
// else the folder of the running program.
std::string program_dir() {
    if (EV.strings && *EV.strings && EV.program_dir_ref)
        return (const char *)(block_words(EV.strings) + EV.program_dir_ref);
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    std::string dir(exe, (size_t)n);
    return dir.substr(0, dir.rfind('/') + 1);
}

std::string command_line_settings(const char *cmdline, const char **rest) {
    const char *start = cmdline ? cmdline : "";
    while (*start == ' ' || *start == '\t' || *start == '\n') start++;
    const char *end, *after;
    if (*start == '"') {
        start++;
        const char *close = strchr(start, '"');
        end = close ? close : start + strlen(start);
        after = close ? close + 1 : end;
    } else {
        end = start + strcspn(start, " \t\n");
        after = end;
    }
    if (end - start < 4 || strncasecmp(end - 4, ".ini", 4) != 0) return std::string();
    while (*after == ' ' || *after == '\t' || *after == '\n') after++;
    if (rest) *rest = after;
    return std::string(start, end);
}

char *get_ini_filename(char *out) {
    ini_path_into(out);
    if (out[0] && !SS.ini_path && _v_access(out, 1) == 0) {
        std::string from = program_dir() + DEFAULT_INI_NAME;
        _v_copy(from.c_str(), out, -1);
    }
    return out;
}

int _read_ini_file(const char *path, const char **cmdline, int quiet) {
    if (SS.ini_file) {
        if (quiet != -1) v_error(10, "%s", "read_ini_file");
        return -1;
    }
    start_set();
    if (cmdline && *cmdline) take_ini_path(cmdline);
    char name[PATH_ROOM];
    const char *file = path ? path : get_ini_filename(name);

    Input_stream_scope scope;
    if (!*file || !_vopen(file, 0, 0, -1)) {
        drop_set();
        if (!quiet) v_error(8, fsid2str(1941), file);
        return -1;
    }
    // Whole lines: the pieces of a long line are joined here, so that a
    // long value is neither split nor cut (and the long-line buffer of a
    // stream read around this one is left alone).
    std::string text;
    int r;
    while ((r = _vgets(0)) != 0) {
        size_t n = strlen(GV.line_buf);
        if (n > 0 && GV.line_buf[n - 1] == '\n') n--;
        text.append(GV.line_buf, n);
        if (r == -1) continue;
        if (!text.empty() && text[0] != '[') keep_line(text.c_str());
        text.clear();
    }
    if (!text.empty() && text[0] != '[') keep_line(text.c_str());
    _vclose();
    return 1;
}

int _get_profile_string(const char *key, const char *def) {
    if (!SS.ini_file) return 0;
    int i = key ? find_key(key) : -1;
    const char *value = i >= 0 ? text_at(SS.ini_file[2 * i + 1]) : nullptr;
    if (!value || !*value) value = def ? def : "";
    size_t n = strlen(value);
    if (n > sizeof GV.line_buf - 1) {
        n = sizeof GV.line_buf - 1;
        n = (size_t)get_utfchar_start(value, (int)n);  // never half a character
    }
    memmove(GV.line_buf, value, n);
    GV.line_buf[n] = 0;
    return n > 0 ? 1 : 0;
}

int _write_profile_string(const char *key, const char *value) {
    if (!SS.ini_file) {
        v_error(10, "%s", "WPPS");
        return 0;
    }
    if (!key || !*key) return 0;
    int i = find_key(key);
    if (i >= 0) {
        _cblk_free(SS.ini_strings, SS.ini_file[2 * i + 1]);
        SS.ini_file[2 * i + 1] = 0;
        if (!value) {
            _cblk_free(SS.ini_strings, SS.ini_file[2 * i]);
            SS.ini_file[2 * i] = 0;
            return 0;
        }
        SS.ini_file[2 * i + 1] = store_text(value);
    } else {
        if (!value) return 0;
        room_for_pair();
        uint32_t k = store_text(key);
        uint32_t v = store_text(value);
        SS.ini_file[2 * SS.ini_count] = k;
        SS.ini_file[2 * SS.ini_count + 1] = v;
        SS.ini_count++;
    }
    return *value ? 1 : 0;
}

int _close_ini_file(int mode) {
    if (mode == 0) {
        if (SS.ini_file) drop_set();
        return 1;
    }
    char path[PATH_ROOM];
    ini_path_into(path);
    bool loaded = SS.ini_file != nullptr;
    std::string text = "[kestro]\n";
    for (int i = 0; loaded && i < SS.ini_count; i++) {
        const char *key = text_at(SS.ini_file[2 * i]);
        const char *value = text_at(SS.ini_file[2 * i + 1]);
        if (key) text.append(key).append("=");
        if (value) text.append(value);
        if (key || value) text.append("\n");
    }
    if (loaded && mode != 2) drop_set();
    // With nothing loaded an existing file is kept as it is: there is
    // nothing to write into it.
    if (!loaded && path[0] && access(path, F_OK) == 0) return 1;
    if (!path[0] || !replace_settings_file(path, text)) {
        v_error(8, fsid2str(1942), path);
        return 0;
    }
    return 1;
}
