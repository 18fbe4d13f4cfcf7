// Holding results: the save chunks and their change flags, the forced last
// save, the stop request and its question, SIMULATION PAUSE, a save time
// skipped while the results are held elsewhere, and the values so far that
// the output tools read while a run goes on (held and streamed).
#include <math.h>
#include <time.h>

#include <thread>

#include "tests/rundata/run_fixture.h"

namespace {

class Hold_results : public Run_fixture {
protected:
    void SetUp() override {
        Run_fixture::SetUp();
        Model_builder b("run.kmf");
        build_run_model(b, 0);
        b.symbol("SIMULATION PAUSE", SYM_CONSTANT).value_off(S_ZERO);
        b.finish();
        use_model(b);
    }
    static uint64_t now_ms() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return (uint64_t)t.tv_sec * 1000 + (uint64_t)t.tv_nsec / 1000000;
    }
};

TEST_F(Hold_results, AnUnchangingLevelIsStoredOnce) {
    for (int t = 0; t < 5; t++) ASSERT_EQ(save_at((float)t), 0);
    // The first save flags every slot that has a value; later ones only TIME.
    SaveChunk *first = SS.save_head;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->flags[S_STOCK - 0] & 1, 1);
    for (SaveChunk *c = first->next; c; c = c->next) EXPECT_EQ(c->flags[1] & c->bit, 0);
    std::string file = path("flat.kdf");
    ASSERT_GE(write_save(file.c_str(), SS.save_head, nullptr), 0);
    std::string bytes = read_file_bytes(file);
    Container_header hd = header_of(file);
    uint32_t at;
    memcpy(&at, bytes.data() + hd.data_pos + 4 * S_STOCK, 4);
    uint16_t count;
    memcpy(&count, bytes.data() + at, 2);
    EXPECT_EQ(count, 1);
    EXPECT_EQ((uint8_t)bytes[at + 2], 0x01);
    int h = kdf_open(file.c_str());
    float v[5];
    ASSERT_EQ(var_off_vals(h, S_STOCK, v, 5), 5);
    for (float x : v) EXPECT_EQ(x, 100.0f);
}

TEST_F(Hold_results, TheNinthSaveStartsNewFlags) {
    for (int t = 0; t < 9; t++) ASSERT_EQ(save_at((float)t), 0);
    SaveChunk *c = SS.save_head;
    uint8_t *flags = c->flags;
    for (int i = 0; i < 8; i++, c = c->next) {
        EXPECT_EQ(c->bit, 1 << i);
        EXPECT_EQ(c->flags, flags);
    }
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bit, 1);
    EXPECT_NE(c->flags, flags);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c, SS.save_tail);
}

TEST_F(Hold_results, OnlyTheForcedSaveClipsToTheFloatRange) {
    values[S_STOCK] = INFINITY;
    values[S_FLOW] = -INFINITY;
    ASSERT_EQ(save_at(0), 0);
    EXPECT_EQ(values[S_STOCK], INFINITY);
    values[S_TIME] = 1;
    ASSERT_EQ(hold_save(1), 0);
    EXPECT_EQ(values[S_STOCK], 3.4028235e38f);
    EXPECT_EQ(values[S_FLOW], -3.4028235e38f);
    float v[2];
    GV.sim_phase = 6;
    ASSERT_EQ(_get_sim_vals_so_far(S_STOCK, v, 2, 0), 2);
    EXPECT_EQ(v[0], INFINITY);
    EXPECT_EQ(v[1], 3.4028235e38f);
}

TEST_F(Hold_results, StopRequestsAndTheirAnswers) {
    static int asked;
    static int answer;
    run_results_hooks.ask_yes_no_cancel = [](const char *) {
        asked++;
        return answer;
    };
    struct Case {
        int request, reply, game, result, asks, left;
    } cases[] = {
        {1, -1, 0, 0, 1, 0},   // cancel: the run goes on
        {1, 1, 0, 1, 1, 0},    // yes: stop and keep
        {1, 0, 0, -1, 1, 1},   // no: abandoned
        {3, 1, 0, -1, 0, 3},   // stop without saving
        {2, 1, 0, 1, 0, 0},    // stop and save, no question
        {1, 0, 2, 1, 0, 0},    // in a game: no question
    };
    float t = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.request << " " << c.reply << " " << c.game);
        asked = 0;
        answer = c.reply;
        GV.stop_request = c.request;
        GV.game_state = (unsigned char)c.game;
        EXPECT_EQ(save_at(t++), c.result);
        EXPECT_EQ(asked, c.asks);
        EXPECT_EQ(GV.stop_request, c.left);
    }
}

TEST_F(Hold_results, SimulationPausePacesTheSaves) {
    values[S_ZERO] = 0.1f;  // SIMULATION PAUSE
    ASSERT_EQ(save_at(0), 0);  // the first save starts the clock
    uint64_t before = now_ms();
    ASSERT_EQ(save_at(1), 0);
    uint64_t took = now_ms() - before;
    EXPECT_GE(took, 90u);
    EXPECT_LT(took, 1000u);
    // A pause of 10 seconds waits at most 3: here they have passed already.
    values[S_ZERO] = 10.0f;
    SS.pause_owed = 0;
    SS.pause_clock = now_ms() - 5000;
    before = now_ms();
    do_simulation_pause();
    EXPECT_LT(now_ms() - before, 500u);
    EXPECT_NEAR(SS.pause_owed, 5.0, 0.2);
}

TEST_F(Hold_results, ASaveTimeIsSkippedWhileTheResultsAreHeld) {
    ASSERT_EQ(save_at(0), 0);
    // The reader holds the results until the save has given up waiting for
    // them, however late a loaded machine runs either thread.
    std::atomic<bool> holding{false}, saved{false};
    std::thread reader([&] {
        Mutex_hold hold(&GV.results_mutex, -1);
        holding = true;
        while (!saved) std::this_thread::yield();
    });
    while (!holding) std::this_thread::yield();
    EXPECT_EQ(save_at(1), 0);
    saved = true;
    reader.join();
    EXPECT_EQ(SS.save_head->next, nullptr);  // nothing added
    ASSERT_EQ(save_at(2), 0);
    EXPECT_NE(SS.save_head->next, nullptr);
}

TEST_F(Hold_results, NothingChangedIsAnInternalError) {
    ASSERT_EQ(save_at(0), 0);
    ASSERT_EQ(save_at(0), 0);
    bool found = false;
    for (auto &m : cap.messages())
        if (m.level == 10 && m.text.find("NOT EVEN TIME CHANGING") != std::string::npos) found = true;
    EXPECT_TRUE(found);
    // The run file still reads: the second save repeats the first.
    std::string file = path("same.kdf");
    ASSERT_GE(write_save(file.c_str(), SS.save_head, nullptr), 0);
    int h = kdf_open(file.c_str());
    float v[2];
    ASSERT_EQ(var_off_vals(h, S_STOCK, v, 2), 2);
    EXPECT_EQ(v[1], 100.0f);
}

TEST_F(Hold_results, ValuesSoFarWhileHeld) {
    GV.sim_phase = 6;
    for (int t = 0; t < 5; t++) {
        values[S_STOCK] = 100.0f + (float)t;
        values[S_LATE] = t < 2 ? NA : (float)t;
        ASSERT_EQ(save_at((float)t), 0);
    }
    EXPECT_EQ(_get_sim_vals_so_far(S_STOCK, nullptr, 0, 0), 5);
    float v[8];
    ASSERT_EQ(_get_sim_vals_so_far(S_STOCK, v, 8, 0), 5);
    for (int t = 0; t < 5; t++) EXPECT_EQ(v[t], 100.0f + (float)t);
    ASSERT_EQ(_get_sim_vals_so_far(S_LATE, v, 8, 0), 5);
    EXPECT_TRUE(same_float(v[1], NA));
    EXPECT_EQ(v[2], 2.0f);
    EXPECT_EQ(_get_sim_vals_so_far(S_STOCK, v, 3, 0), 3);
    EXPECT_EQ(_get_sim_vals_so_far(S_RATE, v, 8, 0), 5);  // a constant repeats
    EXPECT_EQ(v[4], 0.5f);
    EXPECT_EQ(_get_sim_vals_so_far(S_START, v, 8, 0), 1);  // an initial is one value
    // No room: nothing is written.
    v[0] = -7;
    EXPECT_EQ(_get_sim_vals_so_far(S_STOCK, v, 0, 0), 0);
    EXPECT_EQ(v[0], -7.0f);
    GV.sim_phase = 0;
    EXPECT_EQ(_get_sim_vals_so_far(S_STOCK, nullptr, 0, 0), 0);  // no file open
    // After the run, from the run's file.
    std::string file = path("sofar.kdf");
    ASSERT_GE(write_save(file.c_str(), SS.save_head, nullptr), 0);
    ASSERT_GE(kdf_open(file.c_str()), 0);
    ASSERT_EQ(_get_sim_vals_so_far(S_STOCK, v, 8, 1), 5);
    EXPECT_EQ(v[4], 104.0f);
}

TEST_F(Hold_results, ValuesSoFarWhileStreamed) {
    GV.sim_phase = 6;
    EV.stream_results = 1;
    std::string file = path("stream.kdf");
    ASSERT_GE(write_save_start(file.c_str(), nullptr, 0), 0);
    for (int t = 0; t < 4; t++) {
        values[S_STOCK] = 100.0f + (float)t;
        ASSERT_EQ(save_at((float)t), 0);
    }
    EXPECT_EQ(_get_sim_vals_so_far(S_STOCK, nullptr, 0, 0), 4);
    float v[8];
    ASSERT_EQ(_get_sim_vals_so_far(S_STOCK, v, 8, 0), 4);
    for (int t = 0; t < 4; t++) EXPECT_EQ(v[t], 100.0f + (float)t);
    EXPECT_EQ(_get_sim_vals_so_far(S_RATE, v, 8, 0), 0);  // not a row column
    // The stream goes on behind the reading.
    values[S_STOCK] = 104;
    ASSERT_EQ(save_at(4), 0);
    ASSERT_GE(write_save(file.c_str(), nullptr, nullptr), 0);
    int h = kdf_open(file.c_str());
    ASSERT_EQ(var_off_vals(h, S_STOCK, v, 8), 5);
    for (int t = 0; t < 5; t++) EXPECT_EQ(v[t], 100.0f + (float)t);
}

}  // namespace
