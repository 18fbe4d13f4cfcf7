// Small helpers for the model store tests: writable copies of names for
// _hfind/_hinsert, and a checker of a table's invariants (sorted index in
// name order, every name found again, the record walk).
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "model/model.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "runtime/utf8.h"

inline uint32_t ins(Block_slot st, const std::string &name) {
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    return _hinsert(st, buf.data());
}

inline uint32_t find(Block_slot st, const std::string &name) {
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    return _hfind(st, buf.data());
}

inline std::string normalised(const std::string &name) {
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    _hash(buf.data(), 1);
    return buf.data();
}

inline uint32_t hash_of(const std::string &name, uint32_t size) {
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    return _hash(buf.data(), size);
}

inline std::string name_of(Block_slot st, uint32_t index) { return symbol_name(st, index); }

// The sorted index: named entries in strictly increasing str_ics_cmp order,
// nameless ones behind them; room for the count.
inline ::testing::AssertionResult sorted_in_order(Block_slot st) {
    const Model_header *hd = model_header(st);
    const uint32_t *sorted = st_sorted(st);
    if (_handle_size(sorted) < sorted_room(hd->n_symbols) * 4)
        return ::testing::AssertionFailure() << "sorted index too small";
    bool nameless_seen = false;
    for (uint32_t i = 0; i < hd->n_symbols; i++) {
        if (!st_valid_symbol(st, sorted[i])) return ::testing::AssertionFailure() << "bad entry at " << i;
        bool named = symbol_at(st, sorted[i])->name != 0;
        if (!named) {
            nameless_seen = true;
            continue;
        }
        if (nameless_seen) return ::testing::AssertionFailure() << "name after a free record at " << i;
        if (i > 0 && str_ics_cmp(name_of(st, sorted[i - 1]).c_str(), name_of(st, sorted[i]).c_str()) >= 0)
            return ::testing::AssertionFailure()
                   << "out of order at " << i << ": " << name_of(st, sorted[i - 1]) << " / " << name_of(st, sorted[i]);
    }
    return ::testing::AssertionSuccess();
}

// Every invariant: order, each entry once, each named record found by its
// name, and the record walk visiting exactly the entries of the index.
inline ::testing::AssertionResult table_sound(Block_slot st) {
    ::testing::AssertionResult order = sorted_in_order(st);
    if (!order) return order;
    const Model_header *hd = model_header(st);
    const uint32_t *sorted = st_sorted(st);
    std::set<uint32_t> entries(sorted, sorted + hd->n_symbols);
    if (entries.size() != hd->n_symbols) return ::testing::AssertionFailure() << "an entry twice";
    std::set<uint32_t> walked;
    uint32_t p = symbol_walk_first();
    for (uint32_t k = 0; k < hd->n_symbols; k++, p = symbol_walk_next(p)) walked.insert(p);
    if (walked != entries) return ::testing::AssertionFailure() << "walk and index differ";
    for (uint32_t idx : entries) {
        if (!symbol_at(st, idx)->name) continue;
        std::string name = name_of(st, idx);
        uint32_t got = find(st, name);
        if (got != idx) return ::testing::AssertionFailure() << "'" << name << "' found as " << got << " not " << idx;
    }
    return ::testing::AssertionSuccess();
}

inline uint32_t float_bits(float f) { return __builtin_bit_cast(uint32_t, f); }
