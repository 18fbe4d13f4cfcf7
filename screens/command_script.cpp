// Command scripts.
#include "screens/command_script.h"

#include <stdio.h>

#include <atomic>

#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/work_inputs.h"
#include "screens/command_thread.h"
#include "screens/custom_screen.h"
#include "screens/dispatcher.h"
#include "shell/model_reading.h"

namespace {

// Empty means that no script waits. The hand-over empties it and fills it again when the dispatch
// returns 0, so a later call can try once more.
std::string Pending;
std::atomic<bool> Done{false};


}  // namespace

bool read_command_script(const char *path, std::vector<Script_line> *lines) {
    FILE *f = path ? fopen(path, "r") : nullptr;
    if (!f) return false;
    std::string line;
    int number = 1, c;
    // The second condition carries a last line that lacks its newline: at EOF with text left the
    // body runs once more, stores the line and breaks. After a closing newline the line is empty
    // and the loop ends by itself.
    while ((c = fgetc(f)) != EOF || !line.empty()) {
        if (c == '\n' || c == EOF) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
            // Blank lines are dropped but still counted: in a file of "A", an empty line and "B",
            // B is stored with number 3.
            if (!line.empty()) lines->push_back(Script_line{number, line});
            line.clear();
            number++;
            if (c == EOF) break;
        } else {
            line += (char)c;
        }
    }
    fclose(f);
    return true;
}

Script_result run_command_lines(const std::vector<Script_line> &lines, const std::string &path) {
    Script_result r;
    Busy_hold busy;  // scratch memory stays while the lines run
    const Work_input_hold script(path);
    for (const Script_line &line : lines) {
        // Fetched anew for each line, since the line before may have changed the current screen.
        CustomScreen *screen = current_screen();
        const unsigned failures = failures_counted();
        // Taken and thrown away, so that a stop left from earlier is not blamed on this line.
        take_command_stop();
        const int result = run_with_branches(screen, screen_objects(screen), line.text.c_str(), 0, nullptr);
        const Command_stop stop = take_command_stop();
        r.lines++;
        const bool reported = failures_counted() != failures;
        if (result > 0 && !reported) continue;
        // Refused, or an error on the way: the message above says why
        // unless the command that stopped gave its own reason.
        Script_stop s{line.number, line.text, stop.command, stop.reason};
        if (reported && s.reason.empty()) s.reason = "for the reason given above";
        if (s.reason.empty()) s.reason = "it gave no result";
        r.stops.push_back(s);
    }
    return r;
}

std::string script_stop_text(const Script_stop &stop) {
    std::string text = "line " + std::to_string(stop.line) + ": " + stop.text + ": ";
    // The command is named when the line holds others before it.
    if (!stop.command.empty() && stop.text.compare(0, stop.command.size(), stop.command) != 0)
        text += stop.command + " ";
    return text + "stopped: " + stop.reason;
}

void set_pending_command_script(const std::string &path) {
    Pending = path;
    Done = false;
}

void start_pending_command_script() {
    // Nothing is consumed until all three conditions allow the start, so the caller may simply
    // call again.
    if (Pending.empty() || EV.work_count != 0 || !wait_for_model_reads(0)) return;
    DispatchRequest *request = new DispatchRequest;
    request->kind = DISPATCH_SCRIPT;
    const std::string path = Pending;
    // Emptied before the file is read: an unreadable script is reported once, not at every later
    // call.
    Pending.clear();
    // In full: a file dialog may change the current folder before it runs.
    request->script_path = parsed_name(_get_cwd(), path.c_str());
    if (!read_command_script(path.c_str(), &request->script)) {
        delete request;
        v_error(7, "%s cannot be read", path.c_str());
        // Set on this failure too, or a caller polling command_script_done would wait for a script
        // that never starts.
        Done = true;
        return;
    }
    if (!command_dispatch(request)) Pending = path;  // another request is running: later
}

bool command_script_done() { return Done; }
void command_script_finished() { Done = true; }
