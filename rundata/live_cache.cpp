// The live value cache (rundata/live_cache.h). Entry 0 of every run holds
// its saved times (TIME); other entries are aligned to them, except data
// series, which keep their own times. The live run's entries hold the
// series of its last complete re-run; the series of a re-run under way
// grow beside them and replace them when it ends.
#include "rundata/live_cache.h"

#include <strings.h>

#include <map>
#include <memory>

#include "model/text/eq_output.h"
#include "rundata/rundata.h"
#include "runtime/threads.h"

namespace {

constexpr int RESULTS_LOCK_MS = 500;
constexpr uint32_t TIME_SLOT = 0;

struct Entry {
    bool made = false;
    int count = -1;             // -1 no values; 0 the live run's current count
    bool own_times = false;     // a data series: its own times
    std::vector<float> times;   // own times only
    std::vector<float> values;
};

struct Cache {
    Block_slot model = nullptr;
    std::vector<int> handles;
    int live_run = -1;
    int cur_count = 0;  // saved times of the live run's last complete re-run (or its file)
    std::map<uint32_t, std::vector<Entry>> table;  // per value slot, one entry per loaded run
    std::map<uint32_t, std::vector<float>> growing;  // the live re-run under way
};

// Guarded by GV.results_mutex.
std::unique_ptr<Cache> The_cache;

bool same_name(const char *a, const char *b) { return a && b && strcasecmp(a, b) == 0; }

Entry &entry_of(Cache &c, uint32_t slot, int run) {
    std::vector<Entry> &row = c.table[slot];
    if (row.size() < c.handles.size()) row.resize(c.handles.size());
    return row[(size_t)run];
}

int handle_of(const Cache &c, int run) {
    const int given = c.handles[(size_t)run];
    return rundata_hooks.loaded_run_handle ? rundata_hooks.loaded_run_handle(run, given) : given;
}

// The series of name in a run, with its times; is_data set for data series.
int read_series(const char *name, int handle, std::vector<float> *values, std::vector<float> *times, int *is_data) {
    const int room = time_cnt(handle);
    if (room <= 0) return 0;
    values->assign((size_t)room, NA);
    times->assign((size_t)room, 0);
    *is_data = 0;
    int n = any_vals(name, "Time", handle, values->data(), times->data(), nullptr, nullptr, is_data);
    if (n < 0 || n > room) n = 0;
    values->resize((size_t)n);
    times->resize((size_t)n);
    return n;
}

// A run's saved times; false when the run has none.
bool make_time_entry(Cache &c, int run) {
    Entry &e = entry_of(c, TIME_SLOT, run);
    if (e.made) return e.count != -1;
    std::vector<float> values, times;
    int is_data = 0;
    const int n = read_series("Time", handle_of(c, run), &values, &times, &is_data);
    e.made = true;
    if (n <= 0) return false;
    e.values = std::move(values);
    if (run == c.live_run) {
        // The live run's count is that of its file until a re-run ends.
        if (c.cur_count == 0) c.cur_count = n;
        if (n != c.cur_count) {
            e.made = false;
            return false;
        }
        e.count = 0;
    } else {
        e.count = n;
    }
    return true;
}

int count_of(const Cache &c, const Entry &e) { return e.count == 0 ? c.cur_count : e.count; }

// Values read at times, spread over the run's saved times from the end: a
// saved time later than the series' time at hand has no value.
std::vector<float> aligned(const std::vector<float> &saved, const std::vector<float> &values,
                           const std::vector<float> &times) {
    std::vector<float> out(saved.size(), NA);
    if (values.size() == 1) {
        out.assign(saved.size(), values[0]);
        return out;
    }
    long j = (long)values.size() - 1;
    for (long i = (long)saved.size() - 1; i >= 0 && j >= 0; i--) {
        if (saved[(size_t)i] > times[(size_t)j]) continue;
        out[(size_t)i] = values[(size_t)j--];
    }
    return out;
}

void build_entry(Cache &c, uint32_t slot, int run, Entry &e) {
    if (slot == TIME_SLOT) {
        make_time_entry(c, run);
        return;
    }
    e.made = true;
    e.count = -1;
    const bool live = run == c.live_run;
    if (!make_time_entry(c, run)) {
        // The live run keeps an entry: its re-runs fill it.
        if (live) {
            e.count = 1;
            e.values = {NA};
        }
        return;
    }
    const Entry &time = entry_of(c, TIME_SLOT, run);
    const char *name = c.model && *c.model ? _off2name(c.model, slot) : nullptr;
    uint32_t back = 0;
    std::vector<float> values, times;
    int is_data = 0, n = 0;
    if (name && find_var(c.model, name, &back) && back == slot)
        n = read_series(name, handle_of(c, run), &values, &times, &is_data);
    if (n <= 0) {
        if (live) {
            e.count = 1;
            e.values = {NA};
        }
        return;
    }
    if (is_data) {
        e.count = n;
        e.own_times = true;
        e.times = std::move(times);
        e.values = std::move(values);
        return;
    }
    const std::vector<float> &saved = time.values;
    e.values = (int)values.size() == (int)saved.size() ? std::move(values) : aligned(saved, values, times);
    e.count = live ? 0 : (int)e.values.size();
}

// Under the results lock.
int snaptune_locked(Cache &c, uint32_t slot, std::vector<float> *times, std::vector<float> *values, int run,
                    const char *time_base) {
    times->clear();
    values->clear();
    if (run < 0 || run >= (int)c.handles.size()) return 0;
    Entry &e = entry_of(c, slot, run);
    if (!e.made) build_entry(c, slot, run, e);
    if (e.count == -1) return 0;
    const int n = std::min(count_of(c, e), (int)e.values.size());
    if (n <= 0) return 0;
    values->assign(e.values.begin(), e.values.begin() + n);
    const Entry &time = entry_of(c, TIME_SLOT, run);
    const std::vector<float> &from = e.own_times ? e.times : time.values;
    times->assign(from.begin(), from.begin() + std::min(n, (int)from.size()));
    times->resize((size_t)n, NA);
    if (time_base && *time_base) get_alt_taxis(c.model, time_base, times, run);
    return n;
}

}  // namespace

bool livetune_cache_reset(Block_slot model, const std::vector<int> &handles, int live_run) {
    Mutex_hold hold(&GV.results_mutex, RESULTS_LOCK_MS);
    if (!hold.held()) return false;
    The_cache = std::make_unique<Cache>();
    The_cache->model = model;
    The_cache->handles = handles;
    The_cache->live_run = live_run >= 0 && live_run < (int)handles.size() ? live_run : -1;
    return true;
}

void livetune_cache_drop() {
    Mutex_hold hold(&GV.results_mutex, -1);
    The_cache.reset();
}

int livetune_cache_live_run() {
    Mutex_hold hold(&GV.results_mutex, RESULTS_LOCK_MS);
    return hold.held() && The_cache ? The_cache->live_run : -1;
}

int livetune_cache_live_handle() {
    Mutex_hold hold(&GV.results_mutex, RESULTS_LOCK_MS);
    if (!hold.held() || !The_cache || The_cache->live_run < 0) return -1;
    return The_cache->handles[(size_t)The_cache->live_run];
}

void livetune_cache_run_begins() {
    Mutex_hold hold(&GV.results_mutex, RESULTS_LOCK_MS);
    if (hold.held() && The_cache) The_cache->growing.clear();
}

void livetune_cache_save(const float *values, uint32_t n) {
    Mutex_hold hold(&GV.results_mutex, RESULTS_LOCK_MS);
    if (!hold.held() || !The_cache || The_cache->live_run < 0 || !values) return;
    Cache &c = *The_cache;
    // The saved times always; every slot the live run has an entry for.
    if (TIME_SLOT < n) c.growing[TIME_SLOT].push_back(values[TIME_SLOT]);
    for (const auto &[slot, row] : c.table)
        if (slot != TIME_SLOT && slot < n && (size_t)c.live_run < row.size() && row[(size_t)c.live_run].made)
            c.growing[slot].push_back(values[slot]);
}

void livetune_cache_run_ends(bool complete) {
    Mutex_hold hold(&GV.results_mutex, RESULTS_LOCK_MS);
    if (!hold.held() || !The_cache) return;
    Cache &c = *The_cache;
    std::map<uint32_t, std::vector<float>> done;
    done.swap(c.growing);
    if (!complete || c.live_run < 0) return;
    auto time = done.find(TIME_SLOT);
    if (time == done.end() || time->second.empty()) return;
    const size_t n = time->second.size();
    c.cur_count = (int)n;
    for (auto &[slot, row] : c.table) {
        if ((size_t)c.live_run >= row.size()) continue;
        Entry &e = row[(size_t)c.live_run];
        if (!e.made) continue;
        auto got = done.find(slot);
        if (got == done.end() || got->second.size() != n || e.own_times) {
            // Not kept over the whole re-run: read again when next asked for.
            e = Entry();
            continue;
        }
        e.count = 0;
        e.values = std::move(got->second);
    }
}

int get_snaptune_vals(uint32_t slot, std::vector<float> *times, std::vector<float> *values, int run,
                      const char *time_base) {
    times->clear();
    values->clear();
    Mutex_hold hold(&GV.results_mutex, RESULTS_LOCK_MS);
    if (!hold.held() || !The_cache) return 0;
    return snaptune_locked(*The_cache, slot, times, values, run, time_base);
}

void get_alt_taxis(Block_slot model, const char *time_base, std::vector<float> *times, int run) {
    if (!time_base || !*time_base || same_name(time_base, "Time") || !model || !*model) return;
    uint32_t slot = 0;
    if (!find_var(model, time_base, &slot)) return;
    Mutex_hold hold(&GV.results_mutex, RESULTS_LOCK_MS);
    if (!hold.held() || !The_cache) return;
    std::vector<float> x_times, x_values;
    const int n = snaptune_locked(*The_cache, slot, &x_times, &x_values, run, nullptr);
    if (n > 0 && n == (int)times->size()) *times = std::move(x_values);
}
