// Gauges that follow a run under way. At the run's saved times, on the
// run's own thread (where the running values are its own to read), each
// gauge of the screen shown whose value reference names no run and no time
// is fed the running model's value, a few times a second at most; its
// window repaints on the UI thread. After the run the screen's refresh
// shows the value the reference gives then.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "screens/gauge.h"
#include "screens/screen_internal.h"
#include "screens/value_refs.h"
#include "shell/sim_dispatch.h"

namespace {

using Clock = std::chrono::steady_clock;
// The dials move at most this often: the eye follows no faster.
constexpr auto FEED_PACE = std::chrono::milliseconds(40);

std::mutex Followed_lock;
std::vector<Followed_gauge> Followed;
Clock::time_point Last_feed;
void (*Earlier_follower)() = nullptr;

void feed_followed_gauges() {
    // A screen being made or taken down holds the list: this save passes.
    std::unique_lock<std::mutex> hold(Followed_lock, std::try_to_lock);
    if (!hold.owns_lock() || Followed.empty() || GV.sim_phase <= 4) return;
    const Clock::time_point now = Clock::now();
    if (now - Last_feed < FEED_PACE) return;
    Last_feed = now;
    for (const Followed_gauge &g : Followed) {
        ValueRef *ref = get_delim_str(g.reference.c_str());
        float value = NA;
        if (ref && !ref->run && !ref->time && get_delim_number(ref, &value)) feed_gauge(g.id, value);
    }
}

void follow_run_progress() {
    if (Earlier_follower) Earlier_follower();
    feed_followed_gauges();
}

}  // namespace

void gauges_follow_runs(std::vector<Followed_gauge> gauges) {
    std::lock_guard<std::mutex> hold(Followed_lock);
    Followed = std::move(gauges);
    // Written before any run of the screen: the run's thread reads it.
    if (run_progress_follower != follow_run_progress) {
        Earlier_follower = run_progress_follower;
        run_progress_follower = follow_run_progress;
    }
}
