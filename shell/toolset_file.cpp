// Tool-set files: which file a tool set is read from, and what is said
// when it cannot be. See toolset_file.h.
#include "shell/toolset_file.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include "dialogs/common/questions.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "runtime/vfile.h"
#include "shell/startup.h"

namespace {

constexpr size_t LINE_MAX_CHARS = 510;
constexpr int MSG_NO_SUCH_COMMAND = 2325;

std::string cut_line(std::string line) {
    if (line.size() > LINE_MAX_CHARS) line.resize(LINE_MAX_CHARS);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Through the file layer, so that a tool set inside a file package reads
// like one on disk.
bool read_lines(const std::string &path, std::vector<std::string> *lines) {
    int fd = _v_open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::string text;
    char buffer[4096];
    for (int got; (got = _v_read(fd, buffer, (int)sizeof buffer)) > 0;) text.append(buffer, (size_t)got);
    _v_close(fd);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines->push_back(cut_line(text.substr(start, end - start)));
        start = end + 1;
    }
    return true;
}

std::string default_file(int sketch) { return program_dir() + (sketch ? "default.sts" : "default.kts"); }

// A file whose first line is not our header is read only as the user says.
bool ask_foreign(const std::string &name) { return ask_yes_or_no(fsid2str(2305), name.c_str()) != 0; }

// The workbench set's file is a setting (AnalysisToolSet), kept by its full
// name so that the next start reads it from wherever it starts; none for
// the built-in set.
bool is_workbench(const Tool_set *set) { return set == workbench_toolset(); }

std::string stored_file(const Tool_set *set) {
    if (!set->file_name.empty() || !is_workbench(set)) return set->file_name;
    return EV.analysis_toolset ? EV.analysis_toolset : "";
}

void keep_workbench_file(const Tool_set *set, const std::string &name) {
    if (!is_workbench(set)) return;
    free(EV.analysis_toolset);
    EV.analysis_toolset = name.empty() ? nullptr : strdup(name.c_str());
}

}  // namespace

void (*workbench_toolset_read)() = nullptr;

void _clear_workbench(Tool_set *set) { *set = Tool_set(); }

namespace {

// _read_toolset's result, after the windows that show the workbench set
// were told.
int toolset_read(const Tool_set *set, int entries) {
    if (is_workbench(set) && workbench_toolset_read) workbench_toolset_read();
    return entries;
}

}  // namespace

int _workbench_menu() {
    v_error(8, "%s", fsid2str(MSG_NO_SUCH_COMMAND));
    return 0;
}

int _read_toolset(Tool_set *set, const char *file_name, int sketch) {
    std::string stored = stored_file(set);
    _clear_workbench(set);
    std::vector<std::string> lines;
    enum { BUILT_IN, DEFAULTED, NAMED } source = BUILT_IN;
    std::string name;
    if (file_name && !*file_name) {
        if (!stored.empty() && read_lines(stored, &lines)) {
            name = stored;
        } else if (read_lines(default_file(sketch), &lines)) {
            name = default_file(sketch);
        }
        source = name.empty() ? BUILT_IN : DEFAULTED;
    } else if (file_name) {
        if (read_lines(file_name, &lines)) {
            const char *full = file_name[0] == '/' ? file_name : _full_path(nullptr, file_name);
            name = full ? full : file_name;
            source = NAMED;
        } else {
            const char *slash = strrchr(file_name, '/');
            std::string base = slash ? slash + 1 : file_name;
            for (char &ch : base) ch = (char)tolower((unsigned char)ch);
            if (base.compare(0, 8, "default.") != 0) {
                v_error(8, fsid2str(2303), file_name);
                return toolset_read(set, 0);
            }
        }
    }
    if (source == BUILT_IN) lines = built_in_toolset_lines();
    if (!file_name) keep_workbench_file(set, "");

    int n = parse_toolset_lines(set, lines, name, ask_foreign);
    if (n < 0 && source == BUILT_IN) {
        if (n == -1) v_error(10, "%s", "RT2314");
        _clear_workbench(set);
        return toolset_read(set, 0);
    }
    if (n < 0) {
        if (n == -1) v_error(8, fsid2str(2304), name.c_str());
        if (source == NAMED && n == -1) {
            _clear_workbench(set);
            return toolset_read(set, 0);
        }
        _clear_workbench(set);
        lines = built_in_toolset_lines();
        n = parse_toolset_lines(set, lines, "", ask_foreign);
        return toolset_read(set, n < 0 ? 0 : n);
    }
    if (source != BUILT_IN) set->file_name = name;
    if (source == NAMED) keep_workbench_file(set, name);
    if (source == NAMED && n == 0) v_error(7, fsid2str(2308), name.c_str());
    return toolset_read(set, n);
}

