// The sorted index of a table: symbol indexes in str_ics_cmp order of their
// names, nameless (free) records last. One binary insertion per new name;
// a whole sort after cleaning.
#include <string.h>

#include "model/store/store.h"
#include "runtime/errors.h"
#include "runtime/utf8.h"

namespace {

// The name of a sorted-index entry, or null for a free or bad record.
const char *entry_name(Block_slot st, uint32_t index) {
    if (!st_valid_symbol(st, index)) return nullptr;
    uint32_t w = symbol_at(st, index)->name;
    return w ? st_name_text(st, w) : nullptr;
}

struct Name_order {
    Block_slot st;
    int operator()(uint32_t a, uint32_t b) const {
        const char *na = entry_name(st, a);
        const char *nb = entry_name(st, b);
        return str_ics_cmp(na ? na : "", nb ? nb : "");
    }
};

void swap_entries(uint32_t *a, int i, int j) {
    uint32_t t = a[i];
    a[i] = a[j];
    a[j] = t;
}

void selection_sort(uint32_t *a, int first, int last, const Name_order &cmp) {
    for (int i = first; i < last; i++) {
        int best = i;
        for (int j = i + 1; j <= last; j++)
            if (cmp(a[j], a[best]) < 0) best = j;
        if (best != i) swap_entries(a, i, best);
    }
}

// Quicksort with the median of first, middle and last as pivot; parts of
// at most 11 entries by selection sort. Recursion goes to the smaller part.
void sort_part(uint32_t *a, int first, int last, const Name_order &cmp) {
    while (last - first + 1 > 11) {
        int mid = (first + last) / 2;
        if (cmp(a[mid], a[first]) < 0) swap_entries(a, mid, first);
        if (cmp(a[last], a[first]) < 0) swap_entries(a, last, first);
        if (cmp(a[last], a[mid]) < 0) swap_entries(a, last, mid);
        uint32_t pivot = a[mid];
        int i = first, j = last;
        while (i <= j) {
            while (i <= last && cmp(a[i], pivot) < 0) i++;
            while (j >= first && cmp(a[j], pivot) > 0) j--;
            if (i <= j) {
                swap_entries(a, i, j);
                i++;
                j--;
            }
        }
        if (j - first < last - i) {
            sort_part(a, first, j, cmp);
            first = i;
        } else {
            sort_part(a, i, last, cmp);
            last = j;
        }
    }
    selection_sort(a, first, last, cmp);
}

}  // namespace

void _onesort(Block_slot st, uint32_t position) {
    if (!st || !*st) return;
    uint32_t n = model_header(st)->n_symbols;
    uint32_t *sorted = st_sorted(st);
    if (!sorted || position >= n) return;
    uint32_t e = sorted[position];
    memmove(sorted + position, sorted + position + 1, (n - 1 - position) * sizeof *sorted);

    const char *name = entry_name(st, e);
    int64_t low = 0, high = (int64_t)n - 2;
    if (!name) low = n - 1;  // a free record goes behind every name
    while (name && low <= high) {
        int64_t mid = (low + high) / 2;
        const char *m = entry_name(st, sorted[mid]);
        if (!m) {
            high = mid - 1;
            continue;
        }
        int c = str_ics_cmp(name, m);
        if (c > 0) {
            low = mid + 1;
        } else if (c < 0) {
            high = mid - 1;
        } else {
            // Two names equal in index order: report, and place it beside
            // the other so that the order holds.
            v_error(10, "Repeated in onesort");
            low = mid;
            break;
        }
    }
    memmove(sorted + low + 1, sorted + low, (n - 1 - low) * sizeof *sorted);
    sorted[low] = e;
}

void _sort_sym(Block_slot st) {
    if (!st || !*st) return;
    int n = (int)model_header(st)->n_symbols;
    uint32_t *sorted = st_sorted(st);
    if (n == 0 || !sorted) return;
    // Nameless entries to the end.
    int last = n - 1;
    while (last >= 0 && !entry_name(st, sorted[last])) last--;
    for (int i = 0; i < last; i++) {
        if (entry_name(st, sorted[i])) continue;
        swap_entries(sorted, i, last);
        last--;
        while (last > i && !entry_name(st, sorted[last])) last--;
    }
    if (last > 0) sort_part(sorted, 0, last, Name_order{st});
}
