// Data-definition functions that the loaded external-function library
// defines: the call's texts and numbers, behind the record to fill, are
// handed to the library's dispatcher, and what it filled is copied into
// memory the run keeps (so that the library's arrays need last only for
// the call).
#include <string.h>

#include <vector>

#include "include/kestro_plugin.h"
#include "model/model.h"
#include "rundata/exchange/data_links.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

constexpr int MSG_SERIES_NOT_GIVEN = 961, MSG_CONSTANTS_NOT_GIVEN = 971;

// The argument words: word 0 the record, then the texts and the numbers.
// False after a message when the call's arguments do not fit the function.
bool argument_words(const Library_function &f, const Datadef_args &a, void *record,
                    std::vector<kestro_word> *words) {
    if (a.texts.size() + a.numbers.size() < f.arguments) {
        v_error(5, fsid2str(960));
        return false;
    }
    if (a.texts.size() != f.texts) {
        v_error(5, fsid2str(a.texts.size() < f.texts ? 959 : 957));
        return false;
    }
    words->assign(f.arguments + 1, kestro_word{});
    (*words)[0].record = record;
    for (size_t i = 0; i < f.texts; i++) (*words)[1 + i].text = a.texts[i].c_str();
    for (size_t i = 0; i + f.texts < f.arguments && i < a.numbers.size(); i++)
        (*words)[1 + f.texts + i].number = a.numbers[i];
    return true;
}

int ask_library(const Library_function &f, std::vector<kestro_word> &words) {
    return EV.ext_dispatch ? EV.ext_dispatch((float *)words.data(), (int)f.arguments, (int)f.code) : 0;
}

float *kept_copy(const float *from, size_t n) {
    float *to = datadef_floats(n);
    if (to && n) memcpy(to, from, n * sizeof(float));
    return to;
}

}  // namespace

int library_series(const Library_function &f, const Datadef_args &a, Datadef_request *req) {
    std::vector<float *> values(req->columns, nullptr);
    kestro_series rec{(intptr_t)DATADEF_MARK, req->name, nullptr, values.data(), (intptr_t)req->columns, 0};
    std::vector<kestro_word> words;
    if (!argument_words(f, a, &rec, &words)) return 0;
    const char *name = req->name ? req->name : "";
    if (!ask_library(f, words) || !rec.times || rec.points <= 0 || rec.points > 0x7FFFFFFF) {
        v_error(5, fsid2str(MSG_SERIES_NOT_GIVEN), name);
        return 0;
    }
    const size_t points = (size_t)rec.points;
    for (float *y : values)
        if (!y) return 0;
    req->common_x = kept_copy(rec.times, points);
    req->n_common = (uint32_t)points;
    for (size_t e = 0; e < values.size(); e++)
        if (req->columns_data) req->columns_data[e] = kept_copy(values[e], points);
    return 1;
}

int library_constants(const Library_function &f, const Datadef_args &a, Constdef_request *req) {
    std::vector<float *> rows(req->n_rows, nullptr);
    kestro_constants rec{(intptr_t)CONSTDEF_MARK, req->name, rows.data(), (intptr_t)req->columns,
                         (intptr_t)req->n_rows};
    std::vector<kestro_word> words;
    if (!argument_words(f, a, &rec, &words)) return 0;
    if (!ask_library(f, words)) {
        v_error(5, fsid2str(MSG_CONSTANTS_NOT_GIVEN), req->name ? req->name : "");
        return 0;
    }
    for (float *row : rows)
        if (!row) return 0;
    for (size_t r = 0; r < rows.size(); r++) req->rows[r] = kept_copy(rows[r], req->columns);
    return 1;
}
