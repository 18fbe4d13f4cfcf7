// The first model of a start: command line first, then the settings, then
// the default model. See start_model.h.
#include "shell/start_model.h"

#include <string.h>

#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "runtime/vfile.h"

namespace {

constexpr const char *DEFAULT_MODEL = "kesread.kmf";

std::string make_full(const std::string &name, const std::string &cwd) {
    if (name.empty()) return name;
    const char *full = _full_path(cwd.empty() ? _get_cwd() : cwd.c_str(), name.c_str());
    return full ? std::string(full) : name;
}

}  // namespace

std::string command_line_name(const char *command_line, const char **rest) {
    const char *p = command_line ? command_line : "";
    if (rest) *rest = p;
    if (!*p) return std::string();
    if (*p == '"') {
        const char *close = strchr(p + 1, '"');
        std::string name = close ? std::string(p + 1, close) : std::string(p + 1);
        const char *after = close ? close + 1 : p + strlen(p);
        while (*after == ' ' || *after == '\t') after++;
        if (rest) *rest = after;
        return name;
    }
    return std::string(p);
}

Start_model choose_start_model(const char *command_line, const std::string &cwd) {
    Start_model choice{std::string(), OPEN_FLAG_START};
    const char *rest = nullptr;
    std::string name = command_line_name(command_line, &rest);
    if (strncmp(rest, "-N", 2) == 0) {
        choice.open_flag = OPEN_FLAG_NO_MODEL;
        return choice;
    }
    if (name.empty()) {
        bool remembered = false;
        if (_get_profile_string("Model", "")) {
            name = GV.line_buf;
            _write_profile_string("Model", nullptr);
            _close_ini_file(2);
            if (_get_profile_string("StartEmpty", "") && GV.line_buf[0] != '0') return choice;
            remembered = true;
        }
        // The model the last start ended on, where it still lies; else (its
        // folder removed with an install, say) the default model, tried
        // only where it lies: without it the start is on an empty model.
        // Neither case has a message: nobody named the model this time.
        const std::string last = remembered ? make_full(name, cwd) : std::string();
        if (!last.empty() && _v_access(last.c_str(), 1) == 1) return Start_model{last, OPEN_FLAG_START};
        const std::string full = make_full(DEFAULT_MODEL, cwd);
        return Start_model{_v_access(full.c_str(), 1) == 1 ? full : std::string(), OPEN_FLAG_START};
    }
    choice.name = make_full(name, cwd);
    return choice;
}
