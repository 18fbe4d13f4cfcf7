// Helpers of the simulation tests: a model read from model text (inline or
// a fixture of tests/engine/fixtures/), analysed and made the current model,
// run through _run_model into a temporary folder, and its saved series read
// back through the run-data readers.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "rundata/rundata.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

inline std::string engine_fixture(const std::string &name) {
    std::ifstream in(std::string(KES_TEST_DATA) + "/fixtures/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bundled model's text (models/kesread.kmt).
inline std::string bundled_model_text() {
    std::ifstream in(std::string(KES_TEST_DATA) + "/../../models/kesread.kmt", std::ios::binary);
    EXPECT_TRUE(in.good());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two series hold the same bits.
inline bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The control entries every test model ends with.
inline std::string control_text(float initial, float final_time, float step, const char *saveper) {
    std::ostringstream t;
    t << "INITIAL TIME = " << initial << "\n\t~\t\n\t~\t\n\t|\n\n"
      << "FINAL TIME = " << final_time << "\n\t~\t\n\t~\t\n\t|\n\n"
      << "TIME STEP = " << step << "\n\t~\t\n\t~\t\n\t|\n\n";
    if (saveper) t << "SAVEPER = " << saveper << "\n\t~\t\n\t~\t\n\t|\n\n";
    return t.str();
}

// One model entry: "name = expression" with empty units and comment.
inline std::string entry(const std::string &equation, const std::string &units = "") {
    return equation + "\n\t~\t" + units + "\n\t~\t\n\t|\n\n";
}

class Sim_test : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        dir_ = test_directory("sim");
        ASSERT_FALSE(dir_.empty());
        EV.quiet_level = 0;
        GV.game_state = 0;
        GV.running = 0;
        EV.time_slop[1] = EV.time_slop[2] = 0.0f;
    }
    void TearDown() override {
        close_all_kdf(1);
        GV.model = nullptr;
        if (st_) _free_st(st_);
        st_ = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Reads and analyses model text and makes it the current model; false
    // (with a test failure) when the text or the analysis fails.
    bool load(const std::string &text) {
        if (st_) {
            GV.model = nullptr;
            _free_st(st_);
            st_ = nullptr;
        }
        Model_text_error error{};
        st_ = read_model_text(text.data(), text.size(), "m.kmt", &error);
        EXPECT_NE(st_, nullptr) << "line " << error.line << ":" << error.column << " " << error.message;
        if (!st_) return false;
        for (auto &c : GV.msg_count) c = 0;
        GV.model = st_;
        _analyze_eq(st_, 1, 1);
        EXPECT_EQ(GV.msg_count[5], 0) << "the model has analysis errors";
        return GV.msg_count[5] == 0;
    }

    std::string run_path(const std::string &name) const { return dir_ + "/" + name + ".kdf"; }

    // A request for a run into path (a full name, which outlives it) and
    // nothing more.
    static RunRequest request_into(const std::string &path) {
        RunRequest rq{};
        rq.run_name = path.c_str();
        return rq;
    }

    // _run_model with an ordinary request; the result.
    int run(const std::string &name, uint8_t method = INTEG_EULER, const char *save_list = nullptr,
            bool stream = false) {
        RunRequest rq{};
        std::string path = dir_ + "/" + name;
        rq.run_name = path.c_str();
        rq.integ_method = method;
        rq.save_list = save_list;
        rq.stream_results = stream ? 1 : 0;
        int result = 0;
        int fatal = run_with_top_recovery([&] { result = _run_model(&rq, 0); });
        EXPECT_EQ(fatal, 0);
        return result;
    }

    // A variable's saved series: its save times into *times when given.
    std::vector<float> series(const std::string &run, const std::string &name, std::vector<float> *times = nullptr) {
        int h = kdf_open(run_path(run).c_str());
        EXPECT_GE(h, 0) << "cannot open run " << run;
        if (h < 0) return {};
        int n = time_cnt(h);
        std::vector<float> v((size_t)(n > 0 ? n : 1)), t(v.size());
        int got = var_vals(name.c_str(), nullptr, h, v.data(), t.data(), nullptr, nullptr, nullptr);
        kdf_close(h);
        v.resize(got > 0 ? (size_t)got : 0);
        t.resize(v.size());
        if (times) *times = t;
        return v;
    }

    // Every slot's saved series of a run, in slot order.
    std::vector<std::vector<float>> all_series(const std::string &run) {
        std::vector<std::vector<float>> out;
        int h = kdf_open(run_path(run).c_str());
        EXPECT_GE(h, 0) << run;
        if (h < 0) return out;
        const Model_header *hd = model_header(st_);
        const uint32_t slots = hd->n_level_slots + hd->n_other_slots;
        const int capacity = time_cnt(h) > 0 ? time_cnt(h) : 1;
        for (uint32_t slot = 0; slot < slots; slot++) {
            std::vector<float> v((size_t)capacity);
            int got = var_off_vals(h, slot, v.data(), capacity);
            v.resize(got > 0 ? (size_t)got : 0);
            out.push_back(v);
        }
        kdf_close(h);
        return out;
    }

    // An element's saved values as the run file holds them, NA included.
    std::vector<float> saved(const std::string &run, const std::string &name) {
        std::string buffer = name;  // the lookup may rewrite its text
        uint32_t slot = 0;
        EXPECT_NE(find_var(st_, buffer.data(), &slot), 0u) << name;
        const int h = kdf_open(run_path(run).c_str());
        EXPECT_GE(h, 0) << run;
        if (h < 0) return {};
        std::vector<float> v((size_t)(time_cnt(h) > 0 ? time_cnt(h) : 1));
        const int got = var_off_vals(h, slot, v.data(), (int)v.size());
        v.resize(got > 0 ? (size_t)got : 0);
        kdf_close(h);
        return v;
    }

    int save_times(const std::string &run) {
        int h = kdf_open(run_path(run).c_str());
        if (h < 0) return -1;
        int n = time_cnt(h);
        kdf_close(h);
        return n;
    }

    Block_slot st_ = nullptr;
    std::string dir_;
};
