// Damaged run data files: each case changes a sound file (truncation,
// counts larger than the file, offsets past its end, index entries out of
// range, bitmaps with fewer bits than their counts) and must either fail to
// open with its message or open and give empty results for what is
// damaged. Every reader is then run over every slot of whatever opened, so
// that under the sanitizer build nothing is read or written out of bounds.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/rundata/run_fixture.h"

namespace {

enum Outcome { OPEN_FAILS, READS_EMPTY };

struct File_view {
    std::string bytes;
    Container_header hd;

    uint32_t word(uint64_t at) const {
        uint32_t w = 0;
        if (at + 4 <= bytes.size()) memcpy(&w, bytes.data() + at, 4);
        return w;
    }
    void put_word(uint64_t at, uint32_t w) {
        if (at + 4 <= bytes.size()) memcpy(&bytes[at], &w, 4);
    }
    void put_half(uint64_t at, uint16_t w) {
        if (at + 2 <= bytes.size()) memcpy(&bytes[at], &w, 2);
    }
    void put_header() { memcpy(&bytes[0], &hd, sizeof hd); }
    // Held runs: the index entry of a slot.
    uint32_t entry(uint32_t slot) const { return word(hd.data_pos + 4ull * slot); }
    // Streamed runs: the block and the first index word.
    uint64_t stream_words() const { return hd.data_pos + sizeof(RunIndexBlock); }
};

struct Damage {
    const char *name;
    const char *base;  // "held", "dense", "sparse", "sens"
    std::function<void(File_view &)> change;
    Outcome outcome;
    int message;       // OPEN_FAILS: the (level 5) message expected, 0 for any
    uint32_t slot;     // READS_EMPTY: the slot that reads nothing
};

class Kdf_damaged : public Run_fixture {
protected:
    // The sound files every case starts from.
    void make_bases() {
        Model_builder b("run.kmf");
        build_run_model(b, 0);
        b.symbol("label", SYM_STRING).value_off(0);
        b.strings({"hello"});
        b.finish();
        use_model(b);
        float axis[] = {0, 2, 4, 6};
        uint8_t present = 0x0B;
        float data[] = {10, 20, 40};
        ExogSeries obs{&values[S_OBS], &present, 0, 0, data, nullptr, -1, 0, 0, 0};
        GV.exog_list = &obs;
        GV.exog_times = 4;
        GV.time_list = axis;
        run_small(6, false, path("held.kdf"));
        start_run();
        run_small(6, true, path("dense.kdf"));
        GV.exog_list = nullptr;
        GV.exog_times = 0;
        GV.time_list = nullptr;

        Model_builder wide("run.kmf");
        build_run_model(wide, 20);
        use_model(wide);
        run_small(6, true, path("sparse.kdf"));

        // A sensitivity run with its section: 2 runs, rate single, stock series.
        EV.stream_results = 0;
        start_run();
        SensHeader sens{};
        GV.sens_list = &sens;
        for (uint32_t t = 0; t < 6; t++) {
            values[S_STOCK] = (float)t;
            ASSERT_EQ(save_at((float)t), 0);
        }
        int fd = write_save(path("sens.kdf").c_str(), SS.save_head, "run.ksc");
        ASSERT_GE(fd, 0) << ::testing::PrintToString(cap.numbers());
        free_save_handles();
        Container_header hd{};
        ASSERT_TRUE(_v_read_at(fd, 0, &hd, sizeof hd));
        sens.n_runs = 2;
        sens.n_single = 1;
        sens.n_series = 1;
        sens.values_pos = hd.extra_pos + sizeof sens + 8;
        uint32_t slots[2] = {S_RATE, S_STOCK};
        std::vector<float> vals(2 * 7, 1.0f);
        _v_lseek(fd, (long)hd.extra_pos, 0);
        _v_write(fd, &sens, sizeof sens);
        _v_write(fd, slots, sizeof slots);
        _v_write(fd, vals.data(), (int)(vals.size() * 4));
        _v_close(fd);
        ASSERT_EQ(write_save_commit(1), 1);
        GV.sens_list = nullptr;
    }

    // Every reader over every slot and name of the run.
    void read_everything(int h) {
        int n = time_cnt(h);
        int lk = tab_cnt(h);
        ASSERT_GE(n, 0);
        std::vector<float> v((size_t)n + 8), t((size_t)n + 8), x((size_t)lk + 8), y((size_t)lk + 8);
        RunSlot *s = _lock_rh(h);
        ASSERT_NE(s, nullptr);
        uint32_t slots = s->n_slots;
        _unlock_rh(s);
        for (uint32_t i = 0; i < slots + 2; i++) var_off_vals(h, i, v.data(), (int)v.size());
        const char *names[] = {"Time", "stock", "flow", "rate", "start", "obs", "x[r1]", "x[r2]", "late", "zero",
                               "effect", "label", "c3", "nothing"};
        double lo, hi;
        int is_data;
        float one, at = 2.0f;
        for (const char *name : names) {
            var_vals(name, nullptr, h, v.data(), t.data(), &lo, &hi, &is_data);
            any_vals(name, nullptr, h, v.data(), t.data(), &lo, &hi, &is_data);
            const_vals(name, h, &one);
            one_val(name, nullptr, h, &one, &at, 1);
            tab_vals(name, h, x.data(), y.data());
            stringvar_val(name, h);
            std::vector<float> r0((size_t)n + 8), r1((size_t)n + 8);
            float *runs[2] = {r0.data(), r1.data()};
            uint32_t head[9];
            if (get_sens_head(h, head) && head[0] <= 2) {
                sens_vals(name, h, runs);
                sens_one_val(name, h, v.data(), nullptr, &at);
            }
        }
        var_vals(nullptr, nullptr, h, v.data(), t.data(), &lo, &hi, &is_data);
        Changing_var head{};
        _get_changing_vars(h, &head, 0, 0);
    }
};

const Damage cases[] = {
    // Truncation.
    {"cut inside the header", "held", [](File_view &f) { f.bytes.resize(100); }, OPEN_FAILS, MSG_KDF_CUT_SHORT, 0},
    {"header only", "held", [](File_view &f) { f.bytes.resize(sizeof(Container_header)); }, OPEN_FAILS, 0, 0},
    {"cut inside the index", "held", [](File_view &f) { f.bytes.resize(f.hd.data_pos + 6); }, OPEN_FAILS, MSG_KDF_CUT_SHORT, 0},
    {"cut inside the last series", "held", [](File_view &f) { f.bytes.resize(f.bytes.size() - 3); }, OPEN_FAILS, MSG_KDF_CUT_SHORT, 0},
    {"cut inside the rows", "dense", [](File_view &f) { f.bytes.resize(f.bytes.size() - 3); }, OPEN_FAILS, MSG_KDF_CUT_SHORT, 0},
    {"cut inside the sensitivity values", "sens", [](File_view &f) { f.bytes.resize(f.bytes.size() - 5); }, OPEN_FAILS, MSG_KDF_CUT_SHORT, 0},
    // Counts larger than the file.
    {"save times beyond the file", "held",
     [](File_view &f) { f.hd.n_save_times = f.hd.n_times = 0x7FFFFFF0u; f.put_header(); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"n_times not the larger axis", "held", [](File_view &f) { f.hd.n_times += 1; f.put_header(); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"data times beyond the axis record", "held",
     [](File_view &f) { f.hd.n_data_times = 5; f.hd.n_times = 6; f.put_header(); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"lookup points beyond the file", "held", [](File_view &f) { f.hd.lookup_max = 0x40000000; f.put_header(); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    // A record that reaches past the end: the file lacks what it says it
    // holds, as a file cut short does.
    {"streamed rows beyond the file", "dense", [](File_view &f) { f.hd.n_save_times = f.hd.n_times = 7; f.put_header(); }, OPEN_FAILS, MSG_KDF_CUT_SHORT, 0},
    {"sensitivity runs beyond the file", "sens",
     [](File_view &f) { f.put_word(f.hd.extra_pos, 1000000); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"sensitivity slot list beyond the file", "sens",
     [](File_view &f) { f.put_half(f.hd.extra_pos + 26, 60000); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"TIME's count above the save times", "held",
     [](File_view &f) { f.put_half(f.entry(0), 9); }, OPEN_FAILS, 1970, 0},
    // Offsets past the end.
    {"data position past the end", "held", [](File_view &f) { f.hd.data_pos = (uint32_t)f.bytes.size() + 10; f.put_header(); }, OPEN_FAILS, 0, 0},
    {"sections out of order", "held", [](File_view &f) { f.hd.sect2_pos = f.hd.sect1_pos - 4; f.put_header(); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"delay section past the end", "held",
     [](File_view &f) { f.hd.graphs_or_delay_pos = (uint32_t)f.bytes.size() + 1; f.put_header(); }, OPEN_FAILS, MSG_KDF_CUT_SHORT, 0},
    {"save kinds past the end", "sens",
     [](File_view &f) { f.hd.save_types_pos = (uint32_t)f.bytes.size() - 3; f.put_header(); }, OPEN_FAILS, MSG_KDF_CUT_SHORT, 0},
    {"TIME's record past the end", "held",
     [](File_view &f) { f.put_word(f.hd.data_pos, (uint32_t)f.bytes.size() + 40); }, OPEN_FAILS, 1970, 0},
    {"first row past the end", "dense",
     [](File_view &f) { f.put_word(f.hd.data_pos, (uint32_t)f.bytes.size() + 4); }, OPEN_FAILS, MSG_KDF_CUT_SHORT, 0},
    {"text block without its guard", "held", [](File_view &f) { f.put_word(sizeof(Container_header) + 4, 0); }, OPEN_FAILS, 0, 0},
    {"series past the end", "held",
     [](File_view &f) { f.put_word(f.hd.data_pos + 4 * S_STOCK, (uint32_t)f.bytes.size() + 100); }, READS_EMPTY, 0, S_STOCK},
    {"series inside the header", "held",
     [](File_view &f) { f.put_word(f.hd.data_pos + 4 * S_STOCK, 8); }, READS_EMPTY, 0, S_STOCK},
    {"series starting at the last byte", "held",
     [](File_view &f) { f.put_word(f.hd.data_pos + 4 * S_STOCK, (uint32_t)f.bytes.size() - 1); }, OPEN_FAILS, MSG_KDF_CUT_SHORT, 0},
    // Index entries out of range.
    {"row width above the slots", "dense",
     [](File_view &f) { f.put_word(f.hd.data_pos + 4, 500); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"sparse entries beyond the file", "sparse",
     [](File_view &f) { f.put_word(f.hd.data_pos + 8, 0x20000000); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"sparse slot past the slots", "sparse",
     [](File_view &f) { f.put_word(f.stream_words() + 4 * 3, 5000); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"sparse slots out of order", "sparse",
     [](File_view &f) { f.put_word(f.stream_words() + 4 * 3, 0); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"dense column past the row", "dense",
     [](File_view &f) { f.put_word(f.stream_words() + 4 * S_STOCK, 1000); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"TIME not the first column", "dense",
     [](File_view &f) { f.put_word(f.stream_words(), 2); }, OPEN_FAILS, 1970, 0},
    {"sensitivity slot past the slots", "sens",
     [](File_view &f) { f.put_word(f.hd.extra_pos + 32, 9999); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    {"sensitivity values before the header", "sens",
     [](File_view &f) { f.put_word(f.hd.extra_pos + 8, f.hd.extra_pos); }, OPEN_FAILS, MSG_KDF_DAMAGED, 0},
    // Counts and bitmaps that do not agree.
    {"series count above the save times", "held",
     [](File_view &f) { f.put_half(f.entry(S_STOCK), 0xFFFF); }, READS_EMPTY, 0, S_STOCK},
    {"series bitmap shorter than its count", "held",
     [](File_view &f) { f.bytes[f.entry(S_STOCK) + 2] = 0x01; }, READS_EMPTY, 0, S_STOCK},
    {"TIME's bitmap shorter than its count", "held",
     [](File_view &f) { f.bytes[f.entry(0) + 2] = 0x03; }, OPEN_FAILS, 1970, 0},
    {"data series bitmap shorter than its count", "held",
     [](File_view &f) { f.bytes[f.entry(S_OBS) + 2] = 0x01; }, READS_EMPTY, 0, S_OBS},
    {"data series count above the data times", "held",
     [](File_view &f) { f.put_half(f.entry(S_OBS), 5); }, READS_EMPTY, 0, S_OBS},
    {"lookup points above the largest", "held",
     [](File_view &f) { f.put_word(f.hd.sect2_pos + 32, f.hd.lookup_max + 1); }, READS_EMPTY, 0, 0},
    {"text of a string past its block", "held",
     [](File_view &f) { f.put_word(f.hd.sect3_pos + 28, 0xFFFFFF); }, READS_EMPTY, 0, 0},
    {"unknown version", "held", [](File_view &f) { f.hd.version = 500; f.put_header(); }, OPEN_FAILS, 1969, 0},
};

TEST_F(Kdf_damaged, EveryDamageFailsCleanly) {
    make_bases();
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.name);
        close_all_kdf(1);
        File_view f;
        f.bytes = read_file_bytes(path(std::string(c.base) + ".kdf"));
        ASSERT_GT(f.bytes.size(), sizeof f.hd);
        memcpy(&f.hd, f.bytes.data(), sizeof f.hd);
        c.change(f);
        std::string file = path("damaged.kdf");
        ASSERT_TRUE(write_file_bytes(file, f.bytes));
        cap.clear();
        int h = kdf_open(file.c_str());
        if (c.outcome == OPEN_FAILS) {
            EXPECT_LT(h, 0);
            bool reported = false;
            for (auto &m : cap.numbers())
                if (m.first == 5 && (c.message == 0 || m.second == c.message)) reported = true;
            EXPECT_TRUE(reported) << ::testing::PrintToString(cap.numbers());
            continue;
        }
        ASSERT_GE(h, 0) << ::testing::PrintToString(cap.numbers());
        std::vector<float> v(64);
        float x[8], y[8];
        if (strstr(c.name, "lookup")) {
            EXPECT_EQ(tab_vals("effect", h, x, y), 0);
        } else if (strstr(c.name, "string")) {
            EXPECT_EQ(stringvar_val("label", h), nullptr);
        } else if (c.slot == S_OBS) {
            std::vector<float> t(64);
            EXPECT_EQ(var_vals("obs", nullptr, h, v.data(), t.data(), nullptr, nullptr, nullptr), 0);
        } else {
            EXPECT_EQ(var_off_vals(h, c.slot, v.data(), 64), 0);
            // The sound slots still read.
            EXPECT_EQ(var_off_vals(h, S_FLOW, v.data(), 64), 6);
        }
        read_everything(h);
    }
    // The sound files open and read everything.
    for (const char *base : {"held", "dense", "sparse", "sens"}) {
        SCOPED_TRACE(base);
        close_all_kdf(1);
        int h = kdf_open(path(std::string(base) + ".kdf").c_str());
        ASSERT_GE(h, 0);
        read_everything(h);
    }
}

// A file that is not a run data file at all is refused; so is every file
// cut from a sound one, of any length: one that still begins with the
// container's mark is said to be cut short (none is read as a run with
// what is missing taken for absent). The whole file opens and reads.
TEST_F(Kdf_damaged, EveryCutIsRefusedAsCutShort) {
    make_bases();
    ASSERT_TRUE(write_file_bytes(path("text.kdf"), "this is not a run data file at all\n"));
    EXPECT_LT(kdf_open(path("text.kdf").c_str()), 0);
    for (const char *base : {"held", "dense", "sparse", "sens"}) {
        SCOPED_TRACE(base);
        const std::string bytes = read_file_bytes(path(std::string(base) + ".kdf"));
        const std::string file = path("cut.kdf");
        Container_header hd;
        memcpy(&hd, bytes.data(), sizeof hd);
        // The run's data (its index, series, rows and sections) in steps of
        // 3 bytes, which fall at every place of their 2- and 4-byte words;
        // the symbol table before them in longer steps.
        for (size_t len = 0; len < bytes.size(); len += len + 8 < hd.data_pos ? 37 : 3) {
            SCOPED_TRACE(len);
            close_all_kdf(1);
            ASSERT_TRUE(write_file_bytes(file, bytes.substr(0, len)));
            cap.clear();
            const int h = kdf_open(file.c_str());
            EXPECT_LT(h, 0);
            if (h >= 0) read_everything(h);
            bool cut_short = false, reported = false;
            for (auto &m : cap.numbers()) {
                reported = reported || m.first == 5;
                cut_short = cut_short || (m.first == 5 && m.second == MSG_KDF_CUT_SHORT);
            }
            EXPECT_TRUE(reported) << ::testing::PrintToString(cap.numbers());
            if (len >= sizeof CONTAINER_MAGIC) { EXPECT_TRUE(cut_short) << ::testing::PrintToString(cap.numbers()); }
        }
        close_all_kdf(1);
        ASSERT_TRUE(write_file_bytes(file, bytes));
        const int h = kdf_open(file.c_str());
        ASSERT_GE(h, 0);
        read_everything(h);
    }
}

}  // namespace
