// The desktop's opener, watched until it ends. See desktop_opener.h.
#include "shell/desktop_opener.h"

#include <stdio.h>

#include <vector>

#include "runtime/errors.h"
#include "runtime/trust.h"
#include "winapi/programs.h"
#include "winapi/winapi.h"

namespace {

constexpr int MSG_ADDRESS_REFUSED = 244;
constexpr int MSG_NOT_OPENED = 2287, MSG_NO_OPENER = 2288, MSG_NO_APPLICATION = 2289, MSG_MISSING = 2290,
              MSG_OPENER_FAILED = 2294, MSG_OPENER_STATUS = 2296;
constexpr unsigned WATCH_PERIOD_MS = 250;

struct Watched {
    intptr_t process;
    std::string target;
};
std::vector<Watched> Openers;
uintptr_t Watch_timer = 0;

void report_failure(const std::string &target, int exit_status) {
    v_error(7, fsid2str(MSG_NOT_OPENED), target.c_str(), opener_failure_reason(exit_status).c_str());
}

void watch_tick(HWND, UINT, WPARAM, LPARAM) {
    if (check_desktop_openers() == 0 && Watch_timer) {
        KestroKillTimer(nullptr, Watch_timer);
        Watch_timer = 0;
    }
}

}  // namespace

std::string opener_failure_reason(int exit_status) {
    switch (exit_status) {
    case 0: return std::string();
    case -1: return fsid2str(MSG_NO_OPENER);
    case 2: return fsid2str(MSG_MISSING);
    case 3: return fsid2str(MSG_NO_APPLICATION);
    case 4: return fsid2str(MSG_OPENER_FAILED);
    default: {
        char text[256];
        snprintf(text, sizeof text, fsid2str(MSG_OPENER_STATUS), exit_status);
        return text;
    }
    }
}

int open_with_desktop(const std::string &target) {
    // The last guard of every road to the opener: nothing that could start
    // a program is handed over.
    if (!address_may_open(target)) {
        v_error(7, fsid2str(MSG_ADDRESS_REFUSED), target.c_str());
        return -1;
    }
    const char *arguments[] = {"xdg-open", target.c_str(), nullptr};
    intptr_t process = start_program(arguments);
    if (process < 0) {
        report_failure(target, -1);
        return -1;
    }
    Openers.push_back(Watched{process, target});
    if (!Watch_timer && kestro_app_running()) Watch_timer = KestroSetTimer(nullptr, 0, WATCH_PERIOD_MS, watch_tick);
    return 0;
}

int check_desktop_openers() {
    // Copied out first: a report's message box runs the event loop, and the
    // timer may come back in while it is up.
    std::vector<Watched> ended;
    for (size_t i = 0; i < Openers.size();) {
        int status = 0;
        if (program_ended(Openers[i].process, &status)) {
            if (status != 0) ended.push_back(Watched{status, Openers[i].target});
            Openers.erase(Openers.begin() + (long)i);
        } else {
            i++;
        }
    }
    for (const Watched &w : ended) report_failure(w.target, (int)w.process);
    return (int)Openers.size();
}
