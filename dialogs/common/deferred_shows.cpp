// The queue of held-back window shows.
#include "dialogs/common/deferred_shows.h"

#include <mutex>
#include <utility>
#include <vector>

#include "dialogs/common/dialog_hooks.h"

namespace {

// Show requests go straight to the show hook until hold_window_shows sets the flag; after that
// they collect in a vector that one release call empties. A single mutex guards the flag, the
// vector and the exempt window. The hooks run with it unlocked, so a hook may itself call
// show_window.
constexpr int SHOW_QUEUED = 88;

std::mutex lock;
bool holding;
std::vector<std::pair<void *, int>> queued;
void *deferred_progress_window;

int show_now(void *window, int command) {
    const Dialog_hooks &h = dialog_hooks();
    return h.show ? h.show(window, command) : 0;
}

}  // namespace

void hold_window_shows() {
    std::lock_guard<std::mutex> hold(lock);
    holding = true;
}

void set_progress_window(void *window) {
    std::lock_guard<std::mutex> hold(lock);
    deferred_progress_window = window;
}

int show_window(void *window, int command) {
    std::vector<std::pair<void *, int>> release;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (window == nullptr) {
            if (command != -1 || !holding) return 0;
            holding = false;
            // The swap leaves the shared queue empty and gives its entries to this call alone; a
            // second release finds holding false and returns 0.
            release.swap(queued);
        } else if (holding && window != deferred_progress_window) {
            queued.emplace_back(window, command);
            return SHOW_QUEUED;
        }
    }
    if (window) return show_now(window, command);
    for (auto &q : release) show_now(q.first, q.second);
    if (dialog_hooks().shows_released) dialog_hooks().shows_released();
    return (int)release.size();
}
