// The run harness of the run-file tests: a small model made with the model
// builder, the engine's run arrays pointed at it, and calls that stand in
// for the simulation loop (a save time with chosen values, a held or
// streamed run written to a file).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/run_results.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

// Slots of the small run model.
enum : uint32_t {
    S_TIME = 0,
    S_STOCK = 1,   // level
    S_FLOW = 2,    // auxiliary
    S_RATE = 3,    // constant
    S_START = 4,   // initial
    S_OBS = 5,     // data
    S_X1 = 6,      // x[r1]
    S_X2 = 7,      // x[r2]
    S_LATE = 8,    // auxiliary first computed at save time 2
    S_ZERO = 9,    // constant 0
    S_SMALL = 10,  // the first padding constant
};

inline bool same_float(float a, float b) { return __builtin_bit_cast(uint32_t, a) == __builtin_bit_cast(uint32_t, b); }

// The small model; pad adds constants c0, c1 ... after the named slots (a
// run saving a handful of many slots gets the sparse stream index).
inline void build_run_model(Model_builder &b, uint32_t pad, const char *stamp = "(fixture) From run.kmf") {
    b.stamp(stamp);
    b.select("Time").value_off(S_TIME);
    b.symbol("stock", SYM_LEVEL).value_off(S_STOCK);
    b.symbol("flow", SYM_AUX).value_off(S_FLOW);
    b.symbol("rate", SYM_CONSTANT).value_off(S_RATE);
    b.symbol("start", SYM_INITIAL).value_off(S_START);
    b.symbol("obs", SYM_DATA).value_off(S_OBS);
    b.subscript_range("r", {"r1", "r2"});
    b.symbol("x", SYM_AUX).subscripts({"r"}).value_off(S_X1);
    b.symbol("late", SYM_AUX).value_off(S_LATE);
    b.symbol("zero", SYM_CONSTANT).value_off(S_ZERO);
    std::vector<float> values = {0, 100, 1, 0.5f, 7, NA, NA, NA, NA, 0};
    std::vector<uint8_t> kinds = {15, 8, 17, 23, 22, 5, 17, 17, 17, 23};
    for (uint32_t i = 0; i < pad; i++) {
        std::string name = "c" + std::to_string(i);
        b.symbol(name.c_str(), SYM_CONSTANT).value_off(S_SMALL + i);
        values.push_back((float)i);
        kinds.push_back(23);
    }
    b.symbol("effect", SYM_LOOKUP).lookup({0.0f, 1.0f, 2.0f}, {1.0f, 0.5f, 0.25f});
    b.slots(2, (uint32_t)values.size() - 2, values, kinds);
    b.finish();
}

class Run_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        cap.reset_counts();
        reset_engine();
        dir = test_directory("kdf");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        close_all_kdf(1);
        free_save_handles();
        reset_engine();
        if (st) _free_st(st);
        st = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static void reset_engine() {
        GV.model = nullptr;
        GV.values = nullptr;
        GV.saved_values = nullptr;
        GV.saved_var_list = nullptr;
        GV.prev_values = nullptr;
        GV.exog_list = nullptr;
        GV.exog_times = 0;
        GV.time_list = nullptr;
        GV.delay_records = nullptr;
        GV.sens_list = nullptr;
        GV.run_command_line = nullptr;
        GV.game_state = 0;
        GV.game_slots = GV.game_slots_wanted = GV.save_count = 0;
        GV.stream_run = -1;
        GV.stream_rows = 0;
        GV.stop_request = 0;
        GV.running = 0;
        GV.sim_phase = 0;
        GV.last_payoff = 0;
        EV.stream_results = 0;
        run_results_hooks = Run_results_hooks{};
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Makes the builder's table the run's model and points the run arrays
    // at copies of its values and kinds.
    void use_model(Model_builder &b) {
        if (st) _free_st(st);
        st = b.take();
        GV.model = st;
        Model_header *hd = model_header(st);
        n = hd->n_level_slots + hd->n_other_slots;
        const float *v = (const float *)st_words(hd->values);
        const uint8_t *k = (const uint8_t *)st_words(hd->slot_kinds);
        values.assign(v, v + n);
        kinds.assign(k, k + n);
        GV.values = values.data();
        GV.saved_values = kinds.data();
        start_run();
    }
    // The state _sim prepares: previous values NA for the reset kinds.
    void start_run() {
        free_save_handles();
        prev = values;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t k = GV.saved_values[i];
            if (k >= 1 && k <= 21 && k != 5 && k != 6 && k != 12) prev[i] = NA;
        }
        GV.prev_values = prev.data();
    }
    // One save time: TIME = t, the level and auxiliaries set by the caller.
    int save_at(float t) {
        values[S_TIME] = t;
        return hold_save(0);
    }
    // The run of the small model over times 0 .. count-1: stock grows by 2,
    // flow stays 1, x[r1] = t, x[r2] = 10, late NA until time 2.
    void run_small(uint32_t count, bool streamed, const std::string &file, const char *sens = nullptr) {
        EV.stream_results = streamed ? 1 : 0;
        if (streamed) {
            ASSERT_GE(write_save_start(file.c_str(), sens, 0), 0);
        }
        for (uint32_t t = 0; t < count; t++) {
            values[S_STOCK] = 100.0f + 2.0f * (float)t;
            values[S_FLOW] = 1.0f;
            values[S_X1] = (float)t;
            values[S_X2] = 10.0f;
            values[S_LATE] = t < 2 ? NA : (float)t * 3.0f;
            ASSERT_EQ(save_at((float)t), 0);
        }
        int fd = write_save(file.c_str(), streamed ? nullptr : SS.save_head, sens);
        ASSERT_GE(fd, 0);
        if (sens) {
            // The simulations' part (none here) comes before the file takes its name.
            _v_close(fd);
            ASSERT_EQ(write_save_commit(1), 1);
        }
        free_save_handles();
    }
    // The sensitivity header of two runs of one single value and one series
    // over n_times, their two slots following it at extra_pos.
    static SensHeader two_run_sens_header(uint32_t extra_pos, uint32_t n_times) {
        SensHeader sens{};
        sens.n_runs = 2;
        sens.n_times = n_times;
        sens.n_single = 1;
        sens.n_series = 1;
        sens.n_varied = 1;
        sens.values_pos = extra_pos + sizeof sens + 8;
        return sens;
    }
    // One turn of a game over save times from .. to (stock grows by 2,
    // flow stays 1), written to the game file.
    void game_turn(const std::string &file, uint32_t from, uint32_t to) {
        start_run();
        for (uint32_t t = from; t <= to; t++) {
            values[S_STOCK] = 100.0f + 2.0f * (float)t;
            values[S_FLOW] = 1.0f;
            ASSERT_EQ(save_at((float)t), 0);
        }
        ASSERT_GE(write_save(file.c_str(), SS.save_head, nullptr), 0);
        free_save_handles();
    }
    // The small run with a data series of obs on the data axis 0, 2, 4, 6
    // (present: one bit per axis point, set where obs has a value; its
    // values are 10, 20, 40 in order).
    void run_small_with_data(uint32_t count, bool streamed, const std::string &file, uint8_t present) {
        float axis[] = {0, 2, 4, 6};
        float data[] = {10, 20, 40};
        ExogSeries obs{&values[S_OBS], &present, 0, 0, data, nullptr, -1, 0, 0, 0};
        GV.exog_list = &obs;
        GV.exog_times = 4;
        GV.time_list = axis;
        run_small(count, streamed, file);
        GV.exog_list = nullptr;
        GV.time_list = nullptr;
    }
    // Expected series of the small run at slot s over count save times.
    static std::vector<float> expected(uint32_t s, uint32_t count) {
        std::vector<float> out;
        for (uint32_t t = 0; t < count; t++) {
            float v = NA;
            switch (s) {
            case S_TIME: v = (float)t; break;
            case S_STOCK: v = 100.0f + 2.0f * (float)t; break;
            case S_FLOW: v = 1.0f; break;
            case S_X1: v = (float)t; break;
            case S_X2: v = 10.0f; break;
            case S_LATE: v = t < 2 ? NA : (float)t * 3.0f; break;
            }
            out.push_back(v);
        }
        return out;
    }
    // The header of a written file.
    Container_header header_of(const std::string &file) {
        Container_header h{};
        std::string bytes = read_file_bytes(file);
        if (bytes.size() >= sizeof h) memcpy(&h, bytes.data(), sizeof h);
        return h;
    }

    Message_capture cap;
    std::string dir;
    Block_slot st = nullptr;
    uint32_t n = 0;
    std::vector<float> values, prev;
    std::vector<uint8_t> kinds;
};
