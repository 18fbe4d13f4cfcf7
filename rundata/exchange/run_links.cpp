// Data-definition functions that read a stored run or dataset: a series
// (its points, or a constant's value at the run's first and last saved
// times) or constants (the value nearest a time) of a variable of the run,
// all elements of a subscripted name in order.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "rundata/exchange/data_links.h"
#include "rundata/exchange/dataset_values.h"
#include "rundata/rundata_internal.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

namespace {

float *keep(const std::vector<float> &v) {
    uint32_t bytes = (uint32_t)(std::max<size_t>(v.size(), 1) * 4);
    float *p = (float *)(GV.run_pool ? _blk_alloc(GV.run_pool, bytes, 0) : _scr_alloc(bytes));
    if (!v.empty()) memcpy(p, v.data(), v.size() * 4);
    return p;
}

// The points of one element of an open run or dataset.
bool element_points(int handle, const char *name, std::vector<float> *t, std::vector<float> *v) {
    if (kdf_type(handle) == 'A') return dataset_vals(handle, name, t, v) > 0;
    int n = time_cnt(handle);
    t->assign((size_t)std::max(n, 1), 0);
    v->assign(t->size(), 0);
    int got = var_vals(name, nullptr, handle, v->data(), t->data(), nullptr, nullptr, nullptr);
    if (got <= 0) return false;
    t->resize((size_t)got);
    v->resize((size_t)got);
    // A constant of a run stands over the whole run: its first and last saved times.
    if (got == 1 && n >= 2) {
        RunSlot *s = _lock_rh(handle);
        if (s && s->axis_head && s->axis_head->count >= 2) {
            t->assign({s->axis_head->first, s->axis_head->last});
            v->assign(2, (*v)[0]);
        }
        if (s) _unlock_rh(s);
    }
    return true;
}

}  // namespace

int kdf_get_dc_matrix(Datadef_request *series, Constdef_request *constants, const char *file, const char *variable,
                      float first, float second) {
    std::vector<char> buf(variable, variable + strlen(variable) + 1);
    Vname_parts parts;
    if (!_splitup_vname(buf.data(), &parts, 0, 0) || !parts.base || parts.syntax_error) {
        v_error(5, fsid2str(2020), variable);
        return 0;
    }
    uint32_t wanted = series ? (series->columns ? series->columns : 1) : constants->n_rows * constants->columns;
    if (!file || !*file) {
        // No file: the numbers themselves.
        if (constants) {
            std::vector<float> all((size_t)wanted, first);
            float *p = keep(all);
            for (uint32_t r = 0; r < constants->n_rows; r++) constants->rows[r] = p + (size_t)r * constants->columns;
            return 1;
        }
        series->common_x = nullptr;
        for (uint32_t k = 0; k < wanted; k++) {
            auto *col = (Datadef_column *)_scr_alloc(sizeof(Datadef_column));
            *col = Datadef_column{keep({first}), keep({second}), 1};
            series->columns_data[k] = col;
        }
        return 1;
    }
    // The run is named in the model: it lies beside the model.
    int handle = kdf_open(model_file_name(file).c_str());
    if (handle < 0) {
        v_error(5, fsid2str(2021), file);
        return 0;
    }
    std::vector<std::string> names;
    {
        Run_lock lock(handle);
        RunSlot *s = lock.get();
        if (!s) return 0;
        std::vector<char> base(parts.base, parts.base + strlen(parts.base) + 1);
        uint32_t sym = _hfind(s->symtab, base.data());
        if (!sym) {
            v_error(5, fsid2str(2022), parts.base, file);
            return 0;
        }
        if (symbol_at(s->symtab, sym)->type > SYM_LOOKUP) {
            v_error(5, fsid2str(2023), parts.base, file);
            return 0;
        }
        if (parts.n_subs > 0) {
            char **list = nullptr;
            int n = kdf_expand_var_name(s->symtab, &parts, &list, 1);
            for (int i = 0; i < n; i++) names.push_back(list[i]);
            if (names.empty()) {
                v_error(5, fsid2str(2024), variable);
                return 0;
            }
        } else {
            names.push_back(parts.base);
        }
    }
    if (names.size() != wanted) {
        v_error(5, fsid2str(2025), variable, file, (int)names.size(), (int)wanted);
        return 0;
    }
    std::vector<float> t, v;
    if (constants) {
        std::vector<float> all;
        for (const std::string &name : names) {
            if (!element_points(handle, name.c_str(), &t, &v)) {
                v_error(5, fsid2str(2027), name.c_str(), file);
                return 0;
            }
            float value = v[0];
            if (v.size() >= 2 && first > t[0]) {
                // The point nearest the time; a tie goes to the earlier one.
                size_t best = 0;
                for (size_t i = 1; i < t.size(); i++)
                    if (fabs((double)t[i] - first) < fabs((double)t[best] - first)) best = i;
                value = v[best];
            }
            all.push_back(value);
        }
        float *p = keep(all);
        for (uint32_t r = 0; r < constants->n_rows; r++) constants->rows[r] = p + (size_t)r * constants->columns;
        return 1;
    }
    series->common_x = nullptr;
    for (size_t k = 0; k < names.size(); k++) {
        if (!element_points(handle, names[k].c_str(), &t, &v)) {
            v_error(5, fsid2str(2026), names[k].c_str(), file);
            return 0;
        }
        if (second > 0)
            for (float &x : t) x = x * second + first;
        auto *col = (Datadef_column *)_scr_alloc(sizeof(Datadef_column));
        *col = Datadef_column{keep(t), keep(v), (uint32_t)t.size()};
        series->columns_data[k] = col;
    }
    return 1;
}
