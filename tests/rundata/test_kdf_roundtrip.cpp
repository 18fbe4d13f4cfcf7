// Run data files written by the engine's writers and read back through the
// table of open runs: held and streamed runs (dense and sparse index),
// 16- and 32-bit counts at the 32,768 / 32,769 boundary, data series and
// the data axis, save-list and sensitivity runs, the delay section, game
// files, shared symbol tables, the value readers on top, and runs made by
// the simulation loop.
#include <string.h>

#include <string>
#include <vector>

#include "tests/engine/sim_fixture.h"
#include "tests/rundata/run_fixture.h"

namespace {

// Adds two helpers to the shared run fixture: one checks an open run against the expected small
// run, the other pulls the raw index block out of a file so that its form can be checked without
// the readers.
class Kdf_roundtrip : public Run_fixture {
protected:
    // Every series slot of the small run reads back equal, value by value
    // (NA included), and the constants as written.
    void expect_small_run(int h, uint32_t count) {
        // A fatal assertion ends just this helper, not the test that called it. After a failed
        // open the test carries on with a negative handle, so look at the first failure reported.
        ASSERT_GE(h, 0) << ::testing::PrintToString(cap.numbers());
        // The buffer is four values longer than the run, and that larger capacity is what the
        // reader is told. A reader that returns too many points then fails the count check instead
        // of being cut off at the right number.
        std::vector<float> buf(count + 4, -1.0f);
        // Values are compared by position, so index t is save time t even in a slot with gaps:
        // S_LATE has NA at times 0 and 1, and those places must come back as NA, not be skipped.
        for (uint32_t s : {S_TIME, S_STOCK, S_FLOW, S_X1, S_X2, S_LATE}) {
            std::vector<float> want = expected(s, count);
            ASSERT_EQ(var_off_vals(h, s, buf.data(), (int)count + 4), (int)count) << "slot " << s;
            for (uint32_t t = 0; t < count; t++)
                EXPECT_TRUE(same_float(buf[t], want[t])) << "slot " << s << " time " << t << ": " << buf[t];
        }
        // The start value differs from what is expected, and so does each value left over from the
        // read before it. When "zero" is read, v still holds 7, so a reader that reports success
        // without storing anything is caught.
        float v = -1;
        EXPECT_EQ(const_vals("rate", h, &v), 1);
        EXPECT_EQ(v, 0.5f);
        EXPECT_EQ(const_vals("start", h, &v), 1);
        EXPECT_EQ(v, 7.0f);
        EXPECT_EQ(const_vals("zero", h, &v), 1);
        EXPECT_EQ(v, 0.0f);
    }
    // Copies the block that starts at data_pos, which is meaningful for streamed files. A file too
    // short to hold it gives a block of zeros rather than a read past the end of the bytes.
    RunIndexBlock index_block(const std::string &file) {
        Container_header hd = header_of(file);
        std::string bytes = read_file_bytes(file);
        RunIndexBlock b{};
        if (bytes.size() >= hd.data_pos + sizeof b) memcpy(&b, bytes.data() + hd.data_pos, sizeof b);
        return b;
    }
};

// One way of writing the small run. The name serves both as the failure trace and as the file
// name, so it has to be unique and usable in a path.
struct Run_case {
    const char *name;
    bool streamed;
    uint32_t pad;       // padding constants: 20 makes the stream index sparse
    char kind;
    int dense;          // streamed: expected index form
};

TEST_F(Kdf_roundtrip, EveryKindOfRunReadsBackEqual) {
    const Run_case cases[] = {
        {"held", false, 0, 'R', -1},
        {"held with many constants", false, 20, 'R', -1},
        {"streamed dense", true, 0, 'r', 1},
        {"streamed sparse", true, 20, 'r', 0},
    };
    for (const Run_case &c : cases) {
        SCOPED_TRACE(c.name);
        Model_builder b("run.kmf");
        build_run_model(b, c.pad);
        use_model(b);
        std::string file = path(std::string(c.name) + ".kdf");
        run_small(6, c.streamed, file);
        // The header is read straight from the file, before any reader is involved. Without a data
        // axis n_times equals the number of save times, and small counts go with version 300.
        Container_header hd = header_of(file);
        EXPECT_EQ(hd.kind, c.kind);
        EXPECT_EQ(hd.version, 300);
        EXPECT_EQ(hd.wide_counts, 0);
        EXPECT_EQ(hd.n_save_times, 6u);
        EXPECT_EQ(hd.n_times, 6u);
        // Held files have no index form to check: the first four bytes at data_pos are the
        // position of TIME's record there. The -1 in the case table skips the test for them.
        if (c.dense >= 0) {
            EXPECT_EQ(index_block(file).dense, c.dense);
        }
        int h = kdf_open(file.c_str());
        expect_small_run(h, 6);
        EXPECT_EQ(time_cnt(h), 6);
        // Readers by name: NA points are left out, a constant is one point.
        float vals[6], times[6];
        double lo, hi;
        int is_data = -1;
        // The slot is NA at times 0 and 1, so 4 of 6 points remain and the first is at time 2. lo
        // and hi still span the whole time axis, 0 to 5, not just the points kept.
        ASSERT_EQ(var_vals("late", "Time", h, vals, times, &lo, &hi, &is_data), 4);
        EXPECT_EQ(times[0], 2.0f);
        EXPECT_EQ(vals[0], 6.0f);
        EXPECT_EQ(is_data, 0);
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 5.0);
        // The axis name and the is_data pointer may both be null; the points then still come back
        // against time.
        ASSERT_EQ(var_vals("x[r2]", nullptr, h, vals, times, &lo, &hi, nullptr), 6);
        EXPECT_EQ(vals[5], 10.0f);
        ASSERT_EQ(var_vals("rate", nullptr, h, vals, times, &lo, &hi, nullptr), 1);
        EXPECT_EQ(vals[0], 0.5f);
        EXPECT_EQ(times[0], 0.0f);
        EXPECT_TRUE(cap.numbers().empty()) << ::testing::PrintToString(cap.numbers());
        kdf_close(h);
    }
}

TEST_F(Kdf_roundtrip, HeldCountsWidenAfter32768SaveTimes) {
    // 32,768 is the last count kept in 16 bits, although such a field could hold up to 65,535. One
    // save time more switches the file to 32-bit counts and version 400.
    for (uint32_t count : {32768u, 32769u}) {
        SCOPED_TRACE(count);
        Model_builder b("run.kmf");
        build_run_model(b, 0);
        use_model(b);
        std::string file = path("wide" + std::to_string(count) + ".kdf");
        run_small(count, false, file);
        Container_header hd = header_of(file);
        bool wide = count > 32768;
        EXPECT_EQ(hd.wide_counts, wide ? 1 : 0);
        EXPECT_EQ(hd.version, wide ? 400 : 300);
        EXPECT_EQ(hd.n_save_times, count);
        // TIME's record: its count in 2 or 4 bytes.
        std::string bytes = read_file_bytes(file);
        // In a held file data_pos leads to a list of record positions counted from the start of
        // the file, and the first of them is TIME's.
        uint32_t time_at;
        memcpy(&time_at, bytes.data() + hd.data_pos, 4);
        // Must start at zero: in the narrow form just two bytes are copied in, and on a
        // little-endian machine these are the low half, so the upper half has to be clear already.
        uint32_t stored = 0;
        memcpy(&stored, bytes.data() + time_at, wide ? 4 : 2);
        EXPECT_EQ(stored, count);
        int h = kdf_open(file.c_str());
        expect_small_run(h, count);
        kdf_close(h);
    }
}

// Streamed rows carry no counts: a data axis of more than 32,768 points is
// what widens a streamed file's counts.
TEST_F(Kdf_roundtrip, StreamedCountsWidenWithTheDataAxis) {
    for (uint32_t points : {32768u, 32769u}) {
        SCOPED_TRACE(points);
        Model_builder b("run.kmf");
        build_run_model(b, 0);
        use_model(b);
        std::vector<float> axis(points), data;
        // One bit per point of the data axis, lowest bit first; a set bit means that the series
        // has a value there.
        std::vector<uint8_t> present(kdf_bitmap_bytes(points), 0xFF);
        // 0xFD is 1111 1101 in binary, so bit 1 is the one cleared.
        present[0] = 0xFD;  // no point at time 1
        for (uint32_t i = 0; i < points; i++) {
            axis[i] = (float)i;
            // The values are packed: a missing point takes no place in data, which therefore holds
            // points - 1 entries. An entry's index no longer equals its time after the gap.
            if (i != 1) data.push_back((float)i * 2);
        }
        ExogSeries obs{&values[S_OBS], present.data(), 0, 0, data.data(), nullptr, -1, 0, 0, 0};
        GV.exog_list = &obs;
        GV.exog_times = (int)points;
        GV.time_list = axis.data();
        std::string file = path("wide_stream.kdf");
        // The run itself saves just 6 times, so any widening seen below comes from the data axis
        // alone.
        run_small(6, true, file);
        Container_header hd = header_of(file);
        bool wide = points > 32768;
        EXPECT_EQ(hd.wide_counts, wide ? 1 : 0);
        EXPECT_EQ(hd.version, wide ? 400 : 300);
        EXPECT_EQ(hd.n_data_times, points);
        // n_times is the larger of the two axes: here the data points outnumber the 6 save times.
        // In the data series test below it is the other way round, 4 against 6.
        EXPECT_EQ(hd.n_times, points);
        int h = kdf_open(file.c_str());
        expect_small_run(h, 6);
        ASSERT_EQ(time_cnt(h), (int)points);
        std::vector<float> v(points), t(points);
        // The gap is dropped, so later points move down by one: index 1 holds time 2, and the last
        // index, points - 2, holds the value of time points - 1. For 32,768 points that is 65,534
        // at index 32,766.
        ASSERT_EQ(var_vals("obs", nullptr, h, v.data(), t.data(), nullptr, nullptr, nullptr), (int)points - 1);
        EXPECT_EQ(t[1], 2.0f);
        EXPECT_EQ(v[points - 2], (float)(points - 1) * 2);
        kdf_close(h);
        // The list points at obs, which lives on this pass's stack, so it must be unhooked before
        // the pass ends.
        GV.exog_list = nullptr;
    }
}

// A run written while a simulation runs goes to a memory file; when the
// memory files are written to disk the open run follows its file.
TEST_F(Kdf_roundtrip, AMemoryRunFollowsItsFileToDisk) {
    Model_builder b("run.kmf");
    build_run_model(b, 0);
    use_model(b);
    std::string file = path("memory.kdf");
    // The flag is up just while the file is written, and that is what sends it to a memory file.
    // The check after it confirms that nothing has reached the disk yet.
    GV.running = 1;
    run_small(3, false, file);
    GV.running = 0;
    EXPECT_FALSE(std::filesystem::exists(file));
    // The open finds the memory file by the same path that the disk file will have later. The
    // handle is kept across the move to show that readers need not reopen the run.
    int h = kdf_open(file.c_str());
    expect_small_run(h, 3);
    EXPECT_GE(_memfile_to_disk(-1), 1);
    EXPECT_TRUE(std::filesystem::exists(file));
    // Looking the path up gives the old handle, and the full comparison after it shows that the
    // values can still be read from the new place.
    EXPECT_EQ(kdf_fid(file.c_str()), h);
    expect_small_run(h, 3);
}

// A data series of obs, and a series given for flow (an auxiliary) that
// must not become a data series: flow keeps its own values.
TEST_F(Kdf_roundtrip, DataSeriesOnlyForDataKinds) {
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "held");
        Model_builder b("run.kmf");
        // Twenty padding constants give the streamed run a sparse index, so the data series is
        // tried with that form as well as with a held file.
        build_run_model(b, streamed ? 20 : 0);
        use_model(b);
        float axis[] = {0, 2, 4, 6};
        // 0x0B is 1011 in binary: points 0, 1 and 3 are present. The packed values 10, 20 and 40
        // thus belong to times 0, 2 and 6, and time 4 is the gap.
        uint8_t present = 0x0B, all = 0x0F;
        float data[] = {10, 20, 40};
        // Values that the small run never gives flow, so that the slot comparison below fails if
        // this series replaces flow's own results.
        float other[] = {-5, -5, -5, -5};
        ExogSeries flow{&values[S_FLOW], &all, 0, 0, other, nullptr, -1, 0, 0, 0};
        // The two series form a linked list with obs at its head and flow after it. The writer
        // therefore meets both and has to choose by the kind of the slot.
        ExogSeries obs{&values[S_OBS], &present, 0, 0, data, &flow, -1, 0, 0, 0};
        GV.exog_list = &obs;
        GV.exog_times = 4;
        GV.time_list = axis;
        std::string file = path(streamed ? "data_s.kdf" : "data_h.kdf");
        run_small(6, streamed, file);
        Container_header hd = header_of(file);
        EXPECT_EQ(hd.n_data_times, 4u);
        EXPECT_EQ(hd.n_times, 6u);
        int h = kdf_open(file.c_str());
        expect_small_run(h, 6);
        float vals[6], times[6];
        double lo, hi;
        int is_data = 0;
        // is_data starts at 0 here and must be set to 1. lo and hi now follow the data axis, 0 to
        // 6, and not the run's time axis, which ends at 5.
        ASSERT_EQ(var_vals("obs", nullptr, h, vals, times, &lo, &hi, &is_data), 3);
        EXPECT_EQ(is_data, 1);
        EXPECT_EQ(times[2], 6.0f);
        EXPECT_EQ(vals[2], 40.0f);
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 6.0);
        // Spread over the whole axis with the missing point as NA.
        RunSlot *s = _lock_rh(h);
        ASSERT_NE(s, nullptr);
        // The 1 before is_data asks for one value per axis point. Four come back instead of three,
        // and index 2, time 4, holds NA.
        EXPECT_EQ(_read_varval_data(s, S_OBS, vals, times, &lo, &hi, 1, &is_data), 4);
        _unlock_rh(s);
        EXPECT_TRUE(same_float(vals[2], NA));
        EXPECT_EQ(vals[3], 40.0f);
        // No name: the data axis itself.
        ASSERT_EQ(var_vals(nullptr, nullptr, h, vals, times, &lo, &hi, nullptr), 4);
        EXPECT_EQ(times[3], 6.0f);
        kdf_close(h);
        GV.exog_list = nullptr;
    }
}

// The data axis is written whenever the run has one (held runs) or has
// data slots (streamed runs); n_data_times always says what was written.
TEST_F(Kdf_roundtrip, DataAxisWithoutDataSeries) {
    struct Case {
        bool streamed;
        bool data_slot;
        // Three cases expect the axis. The one without it is a streamed run with no data slot,
        // where n_data_times must be 0 even though GV supplies three times.
        uint32_t n_data;
    } cases[] = {{false, true, 3}, {false, false, 3}, {true, true, 3}, {true, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.streamed << " " << c.data_slot);
        Model_builder b("run.kmf");
        build_run_model(b, 0);
        use_model(b);
        // Changes the kind of obs so that the model has no data slot left, while its value slot
        // stays in place.
        if (!c.data_slot) kinds[S_OBS] = 23;
        float axis[] = {1, 2, 3};
        GV.exog_times = 3;
        GV.time_list = axis;
        std::string file = path("axis.kdf");
        run_small(6, c.streamed, file);
        EXPECT_EQ(header_of(file).n_data_times, c.n_data);
        int h = kdf_open(file.c_str());
        expect_small_run(h, 6);
        float vals[6], times[6];
        // Reading with no name returns the data axis, so the count must match the header,
        // including 0 when no axis was written. obs itself has no points in any of the cases, as
        // no series was given.
        EXPECT_EQ(var_vals(nullptr, nullptr, h, vals, times, nullptr, nullptr, nullptr), (int)c.n_data);
        EXPECT_EQ(var_vals("obs", nullptr, h, vals, times, nullptr, nullptr, nullptr), 0);
        kdf_close(h);
    }
}

// Under a save list the file carries the save kinds: a slot left out reads
// as absent (a constant no less), not as 0.
TEST_F(Kdf_roundtrip, SaveListRunsReadLeftOutSlotsAsAbsent) {
    // The expected kind letter joins two choices: P for a save list and S once a sensitivity file
    // is named, in upper case for held and lower case for streamed runs.
    struct Case {
        bool streamed;
        const char *sens;
        char kind;
    } cases[] = {{false, nullptr, 'P'}, {true, nullptr, 'p'}, {false, "run.ksc", 'S'}, {true, "run.ksc", 's'}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Model_builder b("run.kmf");
        build_run_model(b, 0);
        use_model(b);
        // A kind of 0 leaves a slot out. The same array is then handed over as the save list, so
        // one changing slot and one constant are missing from the file.
        kinds[S_FLOW] = 0;
        kinds[S_RATE] = 0;
        GV.saved_var_list = kinds.data();
        // Comes after the list is set, so that the run begins with it in place.
        start_run();
        std::string file = path("list.kdf");
        run_small(6, c.streamed, file, c.sens);
        Container_header hd = header_of(file);
        EXPECT_EQ(hd.kind, c.kind);
        if (c.sens) {
            // The file carries its save kinds, and extra_pos equals the file size: the sensitivity
            // section, when there is one, starts exactly where the run's own data ends.
            EXPECT_NE(hd.save_types_pos, 0u);
            EXPECT_EQ(hd.extra_pos, read_file_bytes(file).size());
        }
        int h = kdf_open(file.c_str());
        ASSERT_GE(h, 0) << ::testing::PrintToString(cap.numbers());
        float v = -1, buf[6];
        // A count of 0 is how a reader says "not saved". It differs from the constant "zero" of
        // the small run, which gives a count of 1 and the value 0.
        EXPECT_EQ(const_vals("rate", h, &v), 0);
        EXPECT_EQ(var_off_vals(h, S_FLOW, buf, 6), 0);
        EXPECT_EQ(const_vals("start", h, &v), 1);
        EXPECT_EQ(v, 7.0f);
        ASSERT_EQ(var_off_vals(h, S_STOCK, buf, 6), 6);
        EXPECT_EQ(buf[5], 110.0f);
        kdf_close(h);
    }
}

// A sensitivity run keeps its file open for the sensitivity section, which
// the readers then serve.
TEST_F(Kdf_roundtrip, SensitivitySectionReadsBack) {
    Model_builder b("run.kmf");
    build_run_model(b, 0);
    use_model(b);
    SensHeader sens{};
    // With this header in place the writer hands back an open descriptor and fills in n_times,
    // here 4 for the four saves.
    GV.sens_list = &sens;
    std::string file = path("sens.kdf");
    EV.stream_results = 0;
    for (uint32_t t = 0; t < 4; t++) {
        values[S_STOCK] = 100.0f + (float)t;
        ASSERT_EQ(save_at((float)t), 0);
    }
    int fd = write_save(file.c_str(), SS.save_head, "run.ksc");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sens.n_times, 4u);
    // The sensitivity driver's part: header, slots and two runs' values,
    // in the file not yet named.
    Container_header hd{};
    // The header is read through the descriptor because the file gets its final name only at the
    // commit. extra_pos from it tells where the section has to begin.
    ASSERT_TRUE(_v_read_at(fd, 0, &hd, sizeof hd));
    sens = two_run_sens_header(hd.extra_pos, sens.n_times);
    // The order of the slots fixes the layout of each run's row: the constant takes one float and
    // stock one per save time, so a row has 1 + 4 = 5 values.
    uint32_t slots[2] = {S_RATE, S_STOCK};
    float run_values[2][5] = {{0.5f, 1, 2, 3, 4}, {0.7f, 5, 6, NA, 8}};
    ASSERT_EQ(_v_lseek(fd, (long)hd.extra_pos, 0), (long)hd.extra_pos);
    ASSERT_EQ(_v_write(fd, &sens, sizeof sens), (int)sizeof sens);
    ASSERT_EQ(_v_write(fd, slots, sizeof slots), (int)sizeof slots);
    ASSERT_EQ(_v_write(fd, run_values, sizeof run_values), (int)sizeof run_values);
    _v_close(fd);
    // The descriptor is closed first, then the commit puts the finished file under its real name.
    // Opening that name any earlier would not find this run.
    ASSERT_EQ(write_save_commit(1), 1);

    int h = kdf_open(file.c_str());
    ASSERT_GE(h, 0) << ::testing::PrintToString(cap.numbers());
    uint32_t head[9];
    ASSERT_NE(get_sens_head(h, head), nullptr);
    EXPECT_EQ(head[0], 2u);
    // The slot list follows the header directly, so the ninth word is its first entry.
    EXPECT_EQ(head[8], (uint32_t)S_RATE);
    float r0[4], r1[4];
    // One output buffer per run. For stock each gets four values, so r1[1] is run 1 at time 1; a
    // constant fills just the first place, and a slot outside the list gives 0.
    float *runs[2] = {r0, r1};
    EXPECT_EQ(sens_vals("stock", h, runs), 4);
    EXPECT_EQ(r1[1], 6.0f);
    EXPECT_EQ(sens_vals("rate", h, runs), 1);
    EXPECT_EQ(r1[0], 0.7f);
    EXPECT_EQ(sens_vals("flow", h, runs), 0);
    float at[2];
    float t = 2.0f;
    EXPECT_EQ(sens_one_val("stock", h, at, nullptr, &t), 1);  // the NA of run 1 left out
    EXPECT_EQ(at[0], 3.0f);
    kdf_close(h);
}

TEST_F(Kdf_roundtrip, DelaySectionFollowsTheRun) {
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed);
        Model_builder b("run.kmf");
        build_run_model(b, 0);
        // The record count belongs to the model header and must agree with the length of the
        // records array handed over below.
        model_header(b.table())->n_delay_records = 2;
        use_model(b);
        struct {
            DelayRecordHead head;
            float pairs[4];
        } rec{{5, 1, 2, 0, (int32_t)S_FLOW, 130, 1, 2, 1}, {1.5f, 10, 0, 0}};
        // The second record is null on purpose: the writer has to leave a mark for it so that the
        // records after it would still be found in order.
        void *records[2] = {&rec, nullptr};
        GV.delay_records = records;
        std::string file = path("delay.kdf");
        run_small(6, streamed, file);
        Container_header hd = header_of(file);
        std::string bytes = read_file_bytes(file);
        ASSERT_NE(hd.graphs_or_delay_pos, 0u);
        // The section is the last thing in the file: a 2-byte count, the first record byte for
        // byte, and a 2-byte zero standing for the null record.
        ASSERT_EQ(bytes.size(), hd.graphs_or_delay_pos + 2 + sizeof rec + 2);
        uint16_t count;
        memcpy(&count, bytes.data() + hd.graphs_or_delay_pos, 2);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(memcmp(bytes.data() + hd.graphs_or_delay_pos + 2, &rec, sizeof rec), 0);
        memcpy(&count, bytes.data() + hd.graphs_or_delay_pos + 2 + sizeof rec, 2);
        EXPECT_EQ(count, 0);
        int h = kdf_open(file.c_str());
        expect_small_run(h, 6);
        kdf_close(h);
    }
}

TEST_F(Kdf_roundtrip, GameFileGrowsTurnByTurn) {
    Model_builder b("run.kmf");
    build_run_model(b, 0);
    use_model(b);
    // State 1 creates the file on the first turn; state 2, set further down, makes later turns
    // extend it.
    GV.game_state = 1;
    GV.game_slots_wanted = 10;
    std::string file = path("game.kdf");
    auto turn = [&](uint32_t from, uint32_t to) { game_turn(file, from, to); };
    // Saves times 0, 1 and 2, so three points are counted. The header nevertheless gives 10, the
    // number of slots reserved for the whole game.
    turn(0, 2);
    EXPECT_EQ(GV.save_count, 3);
    Container_header hd = header_of(file);
    EXPECT_EQ(hd.game_file, 1);
    EXPECT_EQ(hd.n_save_times, 10u);
    GV.game_state = 2;
    // A turn starts by saving the last time of the one before, which overwrites that point: 3 + 3
    // - 1 = 5 points, not 6.
    turn(2, 4);  // the last saved time again, then two new ones
    EXPECT_EQ(GV.save_count, 5);
    int h = kdf_open(file.c_str());
    ASSERT_GE(h, 0) << ::testing::PrintToString(cap.numbers());
    float vals[10], times[10];
    // The reader returns the 5 points played so far and not the 10 reserved.
    ASSERT_EQ(var_vals("stock", nullptr, h, vals, times, nullptr, nullptr, nullptr), 5);
    for (int t = 0; t < 5; t++) {
        EXPECT_EQ(vals[t], 100.0f + 2.0f * (float)t);
        EXPECT_EQ(times[t], (float)t);
    }
    float v;
    EXPECT_EQ(const_vals("rate", h, &v), 1);
    EXPECT_EQ(v, 0.5f);
    kdf_close(h);
    // A turn past the reserved slots is refused and leaves the file.
    std::string before = read_file_bytes(file);
    // Pretends that 9 points are stored. Three more, the first replacing the last one, would make
    // 11 and pass the 10 reserved slots. The saves succeed; the refusal comes from write_save,
    // with a message and the file unchanged.
    GV.save_count = 9;
    start_run();
    for (uint32_t t = 9; t < 12; t++) ASSERT_EQ(save_at((float)t), 0);
    EXPECT_EQ(write_save(file.c_str(), SS.save_head, nullptr), -1);
    EXPECT_EQ(cap.numbers().back(), std::make_pair(8, 1274));
    EXPECT_EQ(read_file_bytes(file), before);
}

TEST_F(Kdf_roundtrip, RunsOfOneModelShareOneSymbolTable) {
    Model_builder b("run.kmf");
    build_run_model(b, 0);
    use_model(b);
    run_small(3, false, path("a.kdf"));
    start_run();
    run_small(4, true, path("b.kdf"));
    int a = kdf_open(path("a.kdf").c_str());
    int bh = kdf_open(path("b.kdf").c_str());
    ASSERT_GE(a, 0);
    ASSERT_GE(bh, 0);
    ASSERT_NE(a, bh);
    // The same file under other spellings is the same run.
    EXPECT_EQ(kdf_open(("@" + path("a")).c_str()), a);
    EXPECT_EQ(kdf_open((dir + "/./a.kdf").c_str()), a);
    EXPECT_EQ(kdf_fid((dir + "/../" + std::filesystem::path(dir).filename().string() + "/a.kdf").c_str()), a);
    RunSlot *sa = _lock_rh(a);
    // Keeps the slot that points to the table and not the table itself. The test can then look
    // through it later and see the pointer become null when the table is freed.
    Block_slot shared = sa->symtab;
    _unlock_rh(sa);
    RunSlot *sb = _lock_rh(bh);
    EXPECT_EQ(sb->symtab, shared);
    _unlock_rh(sb);
    EXPECT_EQ(kdf_close(a), 1);
    EXPECT_EQ(kdf_fid(path("a.kdf").c_str()), -1);
    // Run b still uses the table, so closing a must not free it. The reads of b that follow look
    // constants up by name and would fail without it.
    EXPECT_NE(*shared, nullptr);
    expect_small_run(bh, 4);
    EXPECT_EQ(kdf_close(bh), 1);
    EXPECT_EQ(*shared, nullptr);  // freed with the last run
}

// Equal stamps are not enough: runs of two different tables never share.
TEST_F(Kdf_roundtrip, SameStampOtherTableIsNotShared) {
    Model_builder a("run.kmf");
    build_run_model(a, 0, "(same) From run.kmf");
    use_model(a);
    run_small(3, false, path("a.kdf"));
    Model_builder b("run.kmf");
    // Same stamp as the first model but three padding constants more, so the two symbol tables
    // differ in content.
    build_run_model(b, 3, "(same) From run.kmf");
    use_model(b);
    run_small(3, false, path("b.kdf"));
    int ha = kdf_open(path("a.kdf").c_str());
    int hb = kdf_open(path("b.kdf").c_str());
    ASSERT_GE(ha, 0);
    ASSERT_GE(hb, 0);
    EXPECT_NE(_lock_rh(ha)->symtab, _lock_rh(hb)->symtab);
    _unlock_rh(_lock_rh(ha));
    _unlock_rh(_lock_rh(ha));
    _unlock_rh(_lock_rh(hb));
    _unlock_rh(_lock_rh(hb));
    float v = -1;
    // c2 exists just in the second model. Finding it in one run and not in the other shows that
    // each handle looks names up in its own table.
    EXPECT_EQ(const_vals("c2", hb, &v), 1);
    EXPECT_EQ(v, 2.0f);
    EXPECT_EQ(const_vals("c2", ha, &v), 0);
}

TEST_F(Kdf_roundtrip, MarkedRunsSurviveCloseAllUnmarked) {
    Model_builder b("run.kmf");
    build_run_model(b, 0);
    use_model(b);
    for (const char *name : {"a.kdf", "b.kdf", "c.kdf", "d.kdf"}) {
        start_run();
        run_small(2, false, path(name));
    }
    int a = kdf_open(path("a.kdf").c_str());
    // The mark covers the runs open at this moment, which is a alone. The three opened afterwards
    // are unmarked, and close_all_kdf(0) closes those.
    mark_all_kdf();
    for (const char *name : {"b.kdf", "c.kdf", "d.kdf"}) ASSERT_GE(kdf_open(path(name).c_str()), 0);
    close_all_kdf(0);
    EXPECT_EQ(kdf_fid(path("a.kdf").c_str()), a);
    for (const char *name : {"b.kdf", "c.kdf", "d.kdf"}) EXPECT_EQ(kdf_fid(path(name).c_str()), -1);
}

TEST_F(Kdf_roundtrip, TextBlockHoldsTheCommandLine) {
    Model_builder b("run.kmf");
    build_run_model(b, 0);
    use_model(b);
    // Set before the run is written, because the text is stored in the file together with it.
    GV.run_command_line = "kesrun run.kmf -o base";
    run_small(2, false, path("t.kdf"));
    int h = kdf_open(path("t.kdf").c_str());
    RunSlot *s = _lock_rh(h);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->text_block, nullptr);
    const Word_block_header *bh = block_header(s->text_block);
    const char *first = (const char *)(*s->text_block + 7);
    EXPECT_STREQ(first, "");
    // next_free counts 4-byte words, hence the factor. Building the string with an explicit length
    // keeps the zero bytes inside it, so the search goes on past the empty first string.
    std::string words((const char *)*s->text_block, (size_t)bh->next_free * 4);
    EXPECT_NE(words.find("kesrun run.kmf -o base"), std::string::npos);
    _unlock_rh(s);
}

TEST_F(Kdf_roundtrip, LookupsStringsAndNames) {
    Model_builder b("run.kmf");
    build_run_model(b, 0);
    // The model gets further entries after build_run_model, so finish() is called again before the
    // model is put to use.
    b.symbol("label", SYM_STRING).value_off(0);
    b.strings({"hello"});
    b.subscript_range("sub", {"r1"});
    b.finish();
    use_model(b);
    run_small(4, false, path("l.kdf"));
    int h = kdf_open(path("l.kdf").c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(tab_cnt(h), 3);
    float x[3], y[3];
    ASSERT_EQ(tab_vals("effect", h, x, y), 3);
    EXPECT_EQ(x[2], 2.0f);
    EXPECT_EQ(y[1], 0.5f);
    char *text = stringvar_val("label", h);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    RunSlot *s = _lock_rh(h);
    uint32_t slot = 0;
    // A full element name gives a nonzero symbol and fills in the value slot. A miss is reported
    // as 0.
    EXPECT_NE(find_var(s->symtab, "x[r2]", &slot), 0u);
    EXPECT_EQ(slot, (uint32_t)S_X2);
    EXPECT_EQ(find_var(s->symtab, "x[r]", &slot), 0u);   // a range is not an element
    EXPECT_EQ(find_var(s->symtab, "x", &slot), 0u);      // dimensions must match
    char name[] = "x[r]";
    Vname_parts parts;
    ASSERT_NE(_splitup_vname(name, &parts, 0, 0), nullptr);
    char **names = nullptr;
    // What find_var refuses, a range as subscript, is expanded here into one name per element, in
    // the order of the range.
    ASSERT_EQ(kdf_expand_var_name(s->symtab, &parts, &names, 0), 2);
    EXPECT_STREQ(names[0], "x[r1]");
    EXPECT_STREQ(names[1], "x[r2]");
    _unlock_rh(s);
    char *shown = kdf_name(h);
    ASSERT_NE(shown, nullptr);
    // The name for display ends without the .kdf extension.
    EXPECT_EQ(std::string(shown).substr(std::string(shown).size() - 2), "/l");
}

TEST_F(Kdf_roundtrip, OneValueAndPairs) {
    Model_builder b("run.kmf");
    build_run_model(b, 0);
    use_model(b);
    run_small(6, false, path("o.kdf"));
    int h = kdf_open(path("o.kdf").c_str());
    ASSERT_GE(h, 0);
    float v, t = 2.5f;
    // Time 2.5 lies between 104 at time 2 and 106 at time 3. With the last argument 1 the result
    // is interpolated to 105; with 0 the nearest point is taken, and the later one wins the tie.
    EXPECT_EQ(one_val("stock", nullptr, h, &v, &t, 1), 1);
    EXPECT_EQ(v, 105.0f);  // interpolated
    EXPECT_EQ(one_val("stock", nullptr, h, &v, &t, 0), 1);
    EXPECT_EQ(v, 106.0f);  // the later point on a tie
    t = 50.0f;
    // Past the end of the run, at time 5, the call still returns 1 but the value is NA. A constant
    // has no such limit and gives its value at time 50 too.
    EXPECT_EQ(one_val("stock", nullptr, h, &v, &t, 0), 1);
    EXPECT_TRUE(same_float(v, NA));
    EXPECT_EQ(one_val("rate", nullptr, h, &v, &t, 0), 1);
    EXPECT_EQ(v, 0.5f);
    float xs[6], ys[6];
    double lo, hi;
    // Pairs two variables of one run point by point. lo and hi are the range of the second
    // variable, stock, which runs from 100 to 110.
    EXPECT_EQ(xy_vals("Time", h, xs, "stock", h, ys, &lo, &hi), 6);
    EXPECT_EQ(lo, 100.0);
    EXPECT_EQ(hi, 110.0);
    // The caller supplies the head node and the results are linked on behind it, so the first real
    // entry is head.next. The small run gives exactly one.
    Changing_var head{};
    EXPECT_EQ(_get_changing_vars(h, &head, 0, 0), 1);
    ASSERT_NE(head.next, nullptr);
    EXPECT_EQ(head.next->symbol, _lock_rh(h) ? find_var(_lock_rh(h)->symtab, "stock", nullptr) : 0u);
    _unlock_rh(_lock_rh(h));
    _unlock_rh(_lock_rh(h));
    _unlock_rh(_lock_rh(h));
    _unlock_rh(_lock_rh(h));
    EXPECT_EQ(head.next->next, nullptr);
}

}  // namespace

// ------------------------------------------------------------ through the simulation loop

namespace {

// Here the files come from real simulations of a model given as text, not from values that the
// fixture puts into the slots by hand.
class Kdf_through_runs : public Sim_test {};

// The same model run held and streamed (and under a save list) gives files
// whose every slot reads back the same values.
TEST_F(Kdf_through_runs, HeldAndStreamedRunsOfTheLoopAgree) {
    // Runs from 0 to 10 in steps of 0.5 and saves at every whole time, which makes 11 points with
    // two integration steps between them.
    std::string text = "{UTF-8}\n" + entry("stock = INTEG(inflow, 10)") + entry("inflow = stock * rate + TIME") +
                       entry("rate = 0.1") + entry("twice = stock * 2") + control_text(0, 10, 0.5f, "1");
    ASSERT_TRUE(load(text));
    ASSERT_EQ(run("held"), RUN_DONE);
    ASSERT_EQ(run("streamed", INTEG_EULER, nullptr, true), RUN_DONE);
    int h = kdf_open(run_path("held").c_str());
    int s = kdf_open(run_path("streamed").c_str());
    ASSERT_GE(h, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(kdf_type(h), 'R');
    EXPECT_EQ(kdf_type(s), 'r');
    ASSERT_EQ(time_cnt(h), 11);
    ASSERT_EQ(time_cnt(s), 11);
    Model_header *hd = model_header(st_);
    uint32_t n = hd->n_level_slots + hd->n_other_slots;
    // Walks through the level slots and the other slots alike. The point counts must agree first,
    // so a slot that one form leaves out cannot pass unnoticed.
    for (uint32_t i = 0; i < n; i++) {
        float a[11], b[11];
        int na = var_off_vals(h, i, a, 11), nb = var_off_vals(s, i, b, 11);
        ASSERT_EQ(na, nb) << "slot " << i;
        // Compares bit patterns, not float values: NA then matches NA, and a difference as small
        // as the sign of a zero is still reported.
        for (int t = 0; t < na; t++) EXPECT_EQ(__builtin_bit_cast(uint32_t, a[t]), __builtin_bit_cast(uint32_t, b[t]));
    }
    float times[11], v[11];
    ASSERT_EQ(var_vals("twice", nullptr, h, v, times, nullptr, nullptr, nullptr), 11);
    EXPECT_EQ(times[10], 10.0f);
    EXPECT_EQ(v[0], 20.0f);
    float rate = 0;
    // The constant is read from the streamed file this time, and must be the very float that the
    // model text gives.
    EXPECT_EQ(const_vals("rate", s, &rate), 1);
    EXPECT_EQ(rate, 0.1f);
}

}  // namespace
