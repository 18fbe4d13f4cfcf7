// Test support: steps run by a timer while a modal dialog runs its own
// loop, as a user works through it one action after another.
#pragma once

#include <wx/timer.h>

#include <functional>
#include <utility>
#include <vector>

#include "winapi/wx_internal.h"

// Each step returns true when done and the next one starts; all are
// dropped after limit_ms, ending the dialog shown then.
struct Dialog_steps {
    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    long long ticks = 0;
    wxTimer timer;
    Dialog_steps(std::vector<std::function<bool()>> list, int limit_ms) : steps(std::move(list)) {
        timer.Bind(wxEVT_TIMER, [this, limit_ms](wxTimerEvent &) {
            if (++ticks > limit_ms / 50) {
                if (KestroTopDialog) KestroEndDialog(KestroTopDialog, IDCANCEL);
                timer.Stop();
                return;
            }
            if (next < steps.size() && steps[next]()) next++;
        });
        timer.Start(50);
    }
    bool done() const { return next == steps.size(); }
};
