// Data files and the run's exogenous data: the data files named for a run
// (earlier runs or datasets) are opened, the data links read, their times
// merged into one data time axis for the whole run, and every data variable
// element gets one ExogSeries with a presence bitmap over that axis. The
// series come from the file listed last that holds them.
#include <math.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/input_lines.h"
#include "engine/run_inputs.h"
#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "rundata/exchange/dataset_values.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/pools.h"

float *exog_axis_times = nullptr;
int exog_axis_count = 0;

namespace {

constexpr int MSG_DATALINKS_FAILED = 1265;
constexpr int MSG_LINK_NO_DATA = 1267;
constexpr int MAX_DATA_WARNINGS = 10;

int time_list_cap = 0;

// The run's data files, as setup_dfile left them (scratch copies kept).
std::vector<int> data_handles, data_ids;
int data_max_points = 0;


bool data_kind(uint8_t k) { return k == SYM_DATA || k == SYM_DATA_EQ; }

// Interpolation kind from the symbol's flags.
uint8_t interpolation(uint16_t flags) { return (flags & 0x800) ? 1 : (flags & 0x400) ? 2 : (flags & 0x4000) ? 3 : 0; }

bool quiet_nodata(uint32_t slot) {
    return GV.message_exceptions && slot < SS.n_values && (GV.message_exceptions[slot] & MSGX_NODATA);
}

// A no-data warning (message 1267 or 1270 with the element's name): the
// first MAX_DATA_WARNINGS only, shown whatever the quiet setting.
void warn_no_data(int message, const char *name, int *warnings) {
    if (*warnings >= MAX_DATA_WARNINGS) return;
    const signed char quiet = EV.quiet_level;
    EV.quiet_level = 0;
    v_error(3, fsid2str(message), name);
    if (++*warnings == MAX_DATA_WARNINGS) v_error(0, "%s", fsid2str(MSG_DATA_NONE_MORE));
    EV.quiet_level = quiet;
}

void close_data_links() {
    if (analysis_hooks.vdde_terminate_all) analysis_hooks.vdde_terminate_all();
}

// Keeps only the points whose value is not NA, times and values in step.
void drop_na_points(std::vector<float> *times, std::vector<float> *values) {
    size_t keep = 0;
    for (size_t p = 0; p < values->size(); p++)
        if (__builtin_bit_cast(uint32_t, (*values)[p]) != NA_BITS) {
            (*values)[keep] = (*values)[p];
            (*times)[keep] = (*times)[p];
            keep++;
        }
    values->resize(keep);
    times->resize(keep);
}

}  // namespace

void *run_pool_zalloc(size_t bytes) {
    void *p = _blk_alloc(GV.run_pool, (uint32_t)(bytes ? bytes : 4), 0);
    memset(p, 0, bytes ? bytes : 4);
    return p;
}

std::vector<std::string> split_list(const char *list) {
    std::vector<std::string> names;
    std::string cur;
    for (const char *p = list ? list : "";; p++) {
        if (*p == ',' || !*p) {
            size_t a = cur.find_first_not_of(" \t"), b = cur.find_last_not_of(" \t");
            if (a != std::string::npos) names.push_back(cur.substr(a, b - a + 1));
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    return names;
}

int setup_dfile(const char *list, int **handles_out, int **ids_out, int *max_times_out) {
    if (handles_out) *handles_out = nullptr;
    if (ids_out) *ids_out = nullptr;
    if (max_times_out) *max_times_out = 0;
    data_handles.clear();
    data_ids.clear();
    data_max_points = 0;
    std::vector<std::string> names = split_list(list);
    if (names.empty()) return 0;
    const int n = (int)names.size();
    int *handles = (int *)_scr_alloc((uint32_t)(n * sizeof(int)));
    int *ids = (int *)_scr_alloc((uint32_t)(n * sizeof(int)));
    int max_times = 0;
    for (int i = 0; i < n; i++) {
        // The first file listed takes the last position: it is searched last.
        const int at = n - 1 - i;
        const char *path = names[(size_t)i].c_str();
        int h = kdf_open(path);
        if (h < 0) {
            v_error(5, fsid2str(MSG_DATA_FILE_UNREAD), path);
            return -1;
        }
        int times = time_cnt(h);
        if (times <= 0) {
            v_error(5, fsid2str(MSG_DATA_FILE_NO_TIMES), path);
            return -1;
        }
        if (times > max_times) max_times = times;
        handles[at] = h;
        ids[at] = _get_file_source_id(path);
    }
    data_handles.assign(handles, handles + n);
    data_ids.assign(ids, ids + n);
    data_max_points = max_times;
    if (handles_out) *handles_out = handles;
    if (ids_out) *ids_out = ids;
    if (max_times_out) *max_times_out = max_times;
    return n;
}

void run_data_files(int **handles, int **ids, int *count, int *max_points) {
    *handles = data_handles.data();
    *ids = data_ids.data();
    *count = (int)data_handles.size();
    *max_points = data_max_points;
}

void _setup_data_time_slop(const float *times, int count) {
    if (GV.time_slop == 0.0f) {
        if (SS.time_step_var && __builtin_bit_cast(uint32_t, *SS.time_step_var) != NA_BITS && *SS.time_step_var > 0)
            GV.time_slop = *SS.time_step_var;
        else if (count >= 2)
            GV.time_slop = times[1] - times[0];
        else
            GV.time_slop = 1.0f;
    }
    for (int i = 1; i < count; i++) {
        const float d = times[i] - times[i - 1];
        if (d > 0 && d < GV.time_slop && d * 1e6f > GV.time_slop) GV.time_slop = d;
    }
}

void _include_time_vals(const float *times, int n) {
    if (n <= 0) return;
    if (GV.exog_times == 0 || !GV.time_list) {
        time_list_cap = 2 * n + 20;
        GV.time_list = (float *)run_pool_zalloc((size_t)time_list_cap * sizeof(float));
        memcpy(GV.time_list, times, (size_t)n * sizeof(float));
        GV.exog_times = n;
        return;
    }
    const double tol = GV.time_slop / 3.0;
    int p = 0;
    for (int i = 0; i < n; i++) {
        const double t = times[i];
        if (i > 0 && !(t > times[i - 1])) p = 0;
        while (p < GV.exog_times && GV.time_list[p] + tol < t) p++;
        if (p < GV.exog_times && !(t + tol < GV.time_list[p])) continue;
        if (GV.exog_times >= time_list_cap - 1) {
            time_list_cap = 2 * GV.exog_times;
            float *grown = (float *)run_pool_zalloc((size_t)time_list_cap * sizeof(float));
            memcpy(grown, GV.time_list, (size_t)GV.exog_times * sizeof(float));
            GV.time_list = grown;
        }
        memmove(GV.time_list + p + 1, GV.time_list + p, (size_t)(GV.exog_times - p) * sizeof(float));
        GV.time_list[p] = (float)t;
        GV.exog_times++;
    }
}

int _add_time_entry(float *times, float *values, int count, uint8_t *bitmap) {
    const double t = GV.time_slop / 3.0;
    if (!GV.time_list || GV.exog_times == 0 || t == 0.0) {
        v_error(10, "AT4114");
        GV.msg_count[5]++;
        return 0;
    }
    if (count == GV.exog_times && memcmp(times, GV.time_list, (size_t)count * sizeof(float)) == 0) {
        // The series lies on the axis itself (the common case of one file).
        for (int i = 0; i < count; i++) kdf_set_bit(bitmap, (uint32_t)i);
        return count;
    }
    int j = 0;
    for (int i = 0; i < count;) {
        while (j < GV.exog_times - 1 && times[i] > GV.time_list[j] + t) j++;
        kdf_set_bit(bitmap, (uint32_t)j);
        if (i + 1 < count && times[i + 1] <= GV.time_list[j] + t) {
            // The later point of the same axis time replaces this one.
            memmove(times + i, times + i + 1, (size_t)(count - i - 1) * sizeof(float));
            memmove(values + i, values + i + 1, (size_t)(count - i - 1) * sizeof(float));
            count--;
            continue;
        }
        i++;
    }
    return count;
}

int _all_vals(const char *name, int run, float *values, float *times) {
    if (kdf_type(run) == 'A') {
        // A dataset: its series on its own time base, at most the file's
        // time count (the size of the callers' arrays).
        std::vector<float> t, v;
        int n = dataset_vals(run, name, &t, &v);
        if (n <= 0) return n;
        n = std::min(n, time_cnt(run));
        memcpy(values, v.data(), (size_t)n * sizeof(float));
        memcpy(times, t.data(), (size_t)n * sizeof(float));
        return n;
    }
    int n = var_vals(name, nullptr, run, values, times, nullptr, nullptr, nullptr);
    if (n > 0) return n;
    float v;
    if (const_vals(name, run, &v) > 0) {
        values[0] = v;
        return 1;
    }
    return 0;
}

int setup_exog(int *handles, int *ids, int nfiles, int max_points, int times_only) {
    Block_slot st = (Block_slot)GV.model;
    GV.exog_list = nullptr;
    exog_axis_times = nullptr;
    exog_axis_count = 0;
    if (!st || !*st) return 1;
    const Model_header *hd = model_header(st);
    const uint32_t n = hd->n_level_slots + hd->n_other_slots;
    const uint8_t *kinds = (const uint8_t *)st_words(hd->slot_kinds);
    if (!kinds || _handle_size(kinds) < n) return 1;
    const int errors_before = GV.msg_count[5];
    bool any_links = false;
    if (!times_only) {
        bool any = false;
        for (uint32_t i = 0; i < n; i++) {
            if (kinds[i] == SYM_DATA && nfiles == 0) {
                v_error(5, fsid2str(MSG_DATA_NO_SOURCE), _off2name(st, i));
                return 0;
            }
            if (kinds[i] == SYM_DATA_CALL) any_links = true;
            if (kinds[i] == SYM_DATA || kinds[i] == SYM_DATA_EQ) any = true;
        }
        if (!any && !any_links) return 1;
    }

    // The series each data element takes, found once.
    struct Found {
        uint32_t slot;
        uint8_t kind;
        int file;       // index into handles, -1 none
        std::vector<float> times, values;
    };

    // Data links: the series their definitions read from cells, copied out
    // before the connections close.
    std::vector<Found> linked;
    if (any_links) {
        Datalink_record *first = nullptr;
        _get_datalink_values(st, nullptr, &first, 0, 0);
        if (GV.msg_count[5] > errors_before) {
            v_error(5, "%s", fsid2str(MSG_DATALINKS_FAILED));
            close_data_links();
            return 0;
        }
        const float *last_times = nullptr;
        for (const Datalink_record *d = first; d; d = d->next) {
            Found f{(uint32_t)(d->value - GV.values), d->interpolation, -1, {}, {}};
            for (uint32_t p = 0; p < d->n_points; p++)
                if (__builtin_bit_cast(uint32_t, d->x[p]) != NA_BITS) {
                    f.times.push_back(d->x[p]);
                    f.values.push_back(d->y[p]);
                }
            if (d->x != last_times && !f.times.empty()) _setup_data_time_slop(f.times.data(), (int)f.times.size());
            last_times = d->x;
            if ((int)f.times.size() > max_points) max_points = (int)f.times.size();
            linked.push_back(std::move(f));
        }
    }
    if (max_points < 1) max_points = 1;
    std::vector<float> work_v((size_t)max_points), work_t((size_t)max_points);

    std::vector<Found> found;
    std::vector<Model_element> elements;
    if (!times_only) elements = model_elements(st, data_kind);
    for (const Model_element &element : elements) {
        const uint32_t i = element.slot;
        Found f{i, interpolation(element.flags), -1, {}, {}};
        if (kinds[i] == SYM_DATA) {
            const std::string &name = element.name;
            for (int k = 0; k < nfiles && f.file < 0; k++) {
                int got = _all_vals(name.c_str(), handles[k], work_v.data(), work_t.data());
                if (got < 0) break;  // damaged: reported by the reader
                if (got == 0) continue;
                if (got > max_points) got = max_points;
                f.file = k;
                f.values.assign(work_v.begin(), work_v.begin() + got);
                f.times.assign(work_t.begin(), work_t.begin() + got);
                // A constant in a run: one point at the run's first time.
                if (got == 1 && kdf_type(handles[k]) != 'A' && time_cnt(handles[k]) > 0) {
                    float t0;
                    int nt = time_cnt(handles[k]);
                    std::vector<float> tv((size_t)nt), tt((size_t)nt);
                    if (var_off_vals(handles[k], 0, tv.data(), nt) > 0) t0 = tv[0];
                    else t0 = 0;
                    f.times.assign(1, t0);
                }
                // Points whose value is NA are no data.
                drop_na_points(&f.times, &f.values);
            }
        }
        found.push_back(std::move(f));
    }
    if (GV.msg_count[5] > errors_before) {
        close_data_links();
        return 0;
    }

    // The tolerance, then the axis: the files' save times and the times of
    // every series that does not lie on its file's save times already.
    std::vector<std::vector<float>> save_times((size_t)(nfiles > 0 ? nfiles : 0));
    for (int k = 0; k < nfiles; k++) {
        // A payoff's data axis (times only) takes a dataset's own time
        // points, as it takes a run's save times.
        if (times_only && kdf_type(handles[k]) == 'A') {
            if (dataset_times(handles[k], &save_times[(size_t)k]) < 0) return 0;
            continue;
        }
        int nt = time_cnt(handles[k]);
        if (nt <= 0) continue;
        save_times[(size_t)k].resize((size_t)nt);
        int got = var_off_vals(handles[k], 0, save_times[(size_t)k].data(), nt);
        save_times[(size_t)k].resize(got > 0 ? (size_t)got : 0);
    }
    auto on_save_times = [&](const Found &f) {
        return f.file >= 0 && f.times == save_times[(size_t)f.file];
    };
    for (int pass = 0; pass < 2; pass++) {
        for (const std::vector<float> &tv : save_times) {
            if (tv.empty()) continue;
            if (pass == 0)
                _setup_data_time_slop(tv.data(), (int)tv.size());
            else
                _include_time_vals(tv.data(), (int)tv.size());
        }
        for (Found &f : found) {
            if (f.times.empty() || on_save_times(f)) continue;
            if (pass == 0)
                _setup_data_time_slop(f.times.data(), (int)f.times.size());
            else
                _include_time_vals(f.times.data(), (int)f.times.size());
        }
    }
    for (const Found &f : linked) _include_time_vals(f.times.data(), (int)f.times.size());
    if (times_only) return GV.msg_count[5] > errors_before ? 0 : 1;
    if (GV.exog_times == 0) {
        // No data time at all: one axis time at the start so that the
        // series are well formed.
        const float t0 = SS.initial_time_var ? *SS.initial_time_var : 0.0f;
        if (GV.time_slop == 0.0f) GV.time_slop = 1.0f;
        _include_time_vals(&t0, 1);
    }
    exog_axis_count = GV.exog_times;
    exog_axis_times = (float *)run_pool_zalloc((size_t)exog_axis_count * sizeof(float));
    memcpy(exog_axis_times, GV.time_list, (size_t)exog_axis_count * sizeof(float));

    const uint32_t bitmap_bytes = kdf_bitmap_bytes((uint32_t)GV.exog_times);
    ExogSeries *head = nullptr, **tail = &head;
    int warnings = 0;
    // A new series appended to the list for the element of f.
    auto append = [&](const Found &f) {
        auto *e = (ExogSeries *)run_pool_zalloc(sizeof(ExogSeries));
        e->value = GV.values + f.slot;
        e->present = (uint8_t *)run_pool_zalloc(bitmap_bytes);
        e->mode = f.kind;
        e->index = -1;
        *tail = e;
        tail = &e->next;
        return e;
    };
    // The points of f placed on the axis and copied into the run pool.
    auto place = [](ExogSeries *e, Found &f) {
        int count = _add_time_entry(f.times.data(), f.values.data(), (int)f.values.size(), e->present);
        e->data = (float *)run_pool_zalloc((size_t)count * sizeof(float));
        memcpy(e->data, f.values.data(), (size_t)count * sizeof(float));
    };
    for (Found &f : linked) {
        ExogSeries *e = append(f);
        drop_na_points(&f.times, &f.values);
        if (f.values.empty()) {
            if (!quiet_nodata(f.slot)) warn_no_data(MSG_LINK_NO_DATA, _off2name(st, f.slot), &warnings);
            e->mode |= 0x20;
            e->data = (float *)run_pool_zalloc(sizeof(float));
            e->data[0] = NA;
        } else {
            place(e, f);
        }
    }
    for (Found &f : found) {
        ExogSeries *e = append(f);
        if (kinds[f.slot] == SYM_DATA_EQ) {
            e->mode |= 0x04;
        } else if (f.file < 0 || f.values.empty()) {
            if (!quiet_nodata(f.slot)) warn_no_data(MSG_DATA_NONE, _off2name(st, f.slot), &warnings);
            e->mode |= 0x20;
            e->data = e->value;
            *e->value = NA;
        } else {
            e->dataset = (uint8_t)ids[f.file];
            place(e, f);
        }
    }
    GV.exog_list = head;
    close_data_links();
    return GV.msg_count[5] > errors_before ? 0 : 1;
}
