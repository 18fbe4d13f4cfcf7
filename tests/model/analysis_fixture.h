// Helpers of the model analysis tests: models read from small model text
// fixtures (tests/model/fixtures/analysis/) or from inline text, equation
// trees written as nested nodes for what model text cannot express, and
// access to the results of an analysis by name.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

using Msgs = std::vector<std::pair<int, int>>;

// A table that frees itself.
struct Table {
    Block_slot st = nullptr;
    Table() = default;
    explicit Table(Block_slot s) : st(s) {}
    Table(Table &&o) noexcept : st(o.st) { o.st = nullptr; }
    Table &operator=(Table &&o) noexcept {
        std::swap(st, o.st);
        return *this;
    }
    Table(const Table &) = delete;
    ~Table() {
        if (st) _free_st(st);
    }
    explicit operator bool() const { return st != nullptr; }
};

inline std::string fixture_path(const std::string &name) {
    return std::string(KES_TEST_DATA) + "/fixtures/analysis/" + name;
}

// A model from model text; fails the test when the text does not read.
inline Table model_from_text(const std::string &text, const char *name = "m.kmt") {
    Model_text_error error{};
    Block_slot st = read_model_text(text.data(), text.size(), name, &error);
    EXPECT_NE(st, nullptr) << "line " << error.line << ":" << error.column << " " << error.message;
    return Table(st);
}

inline Table model_from_fixture(const std::string &name) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    std::ostringstream text;
    text << in.rdbuf();
    return model_from_text(text.str(), name.c_str());
}

inline uint32_t symbol_of(Block_slot st, const char *name) {
    std::string buf(name);
    return _hfind(st, &buf[0]);
}

inline Symbol_record *record_of(Block_slot st, const char *name) {
    uint32_t s = symbol_of(st, name);
    return s ? symbol_at(st, s) : nullptr;
}

inline float *values_of(Block_slot st) { return (float *)handle_id_get(model_header(st)->values); }
inline uint8_t *kinds_of(Block_slot st) { return (uint8_t *)handle_id_get(model_header(st)->slot_kinds); }

// The elements of a range's list, by name.
inline std::vector<std::string> range_elements(Block_slot st, const char *range) {
    std::vector<std::string> out;
    Range_view v;
    if (!range_view(st, symbol_range_list(st, symbol_of(st, range)), &v)) return out;
    for (uint32_t i = 0; i < v.n; i++) out.push_back(symbol_name(st, v.elements[i]));
    return out;
}

// Runs the analysis with a top-level recovery point; the messages shown.
inline Msgs analyze(Message_capture &cap, Block_slot st) {
    cap.clear();
    EXPECT_EQ(run_with_top_recovery([&] { _analyze_eq(st, 1, 1); }), 0);
    return cap.numbers();
}

// ------------------------------------------------------------ trees
// An equation tree in the stored form: the child chain is a node's first
// operand (for kinds below 130), the chain after a node its next siblings.
struct N {
    uint16_t kind;
    uint32_t value;
    std::vector<N> child;  // the node's child chain
};
inline N nd(uint16_t kind, uint32_t value = 0, std::vector<N> child = {}) { return N{kind, value, std::move(child)}; }
inline N num(float f) { return nd(166, f32_bits(f)); }

// Lays out a chain (each item followed by its child chain) into nodes.
inline void lay_out(const std::vector<N> &chain, std::vector<Node_spec> &out) {
    std::vector<size_t> at;
    for (const N &n : chain) {
        at.push_back(out.size());
        out.push_back({n.kind, 0, n.value});
        if (!n.child.empty()) {
            out[at.back()].child = (uint32_t)(out.size() - at.back());
            lay_out(n.child, out);
        }
    }
    for (size_t i = 0; i + 1 < at.size(); i++) out[at[i]].next = (int16_t)(at[i + 1] - at[i]);
}
inline std::vector<Node_spec> tree(const std::vector<N> &chain) {
    std::vector<Node_spec> out;
    lay_out(chain, out);
    return out;
}

// Test set-up shared by the analysis suites.
class AnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        assign_toklist();
        setup_model_strings();
        analysis_hooks = Analysis_hooks{};
        GV.model = nullptr;
        GV.values = nullptr;
        GV.lookups = nullptr;
        GV.lookup_data = nullptr;
        GV.lookup_data_ref = nullptr;
        cap.reset_counts();
    }
    void TearDown() override {
        analysis_hooks = Analysis_hooks{};
        GV.values = nullptr;
        GV.lookups = nullptr;
        GV.lookup_data = nullptr;
        GV.lookup_data_ref = nullptr;
        _scr_clear();
    }
    Message_capture cap;
};
