// Run data files and datasets of the other byte order: made from small
// native files of each kind by the same reversal run the other way, they
// open through kdf_open, read every value as the native file does and are
// rewritten once in native order; damaged ones are refused with message
// 1741 and left exactly as they were.
#include <string.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/store/byte_order.h"
#include "model/text/eq_output.h"
#include "rundata/exchange/exchange.h"
#include "tests/rundata/run_fixture.h"
#include "tests/support/byte_flips.h"
#include "tests/support/file_helpers.h"

namespace {

uint32_t word_at(const std::string &b, size_t at) {
    uint32_t v = 0;
    memcpy(&v, b.data() + at, 4);
    return v;
}
Container_header header_field(const std::string &b) {
    Container_header h{};
    if (b.size() >= sizeof h) memcpy(&h, b.data(), sizeof h);
    return h;
}
// The non-zero entries of a dataset's value index (the index ends where
// the first series begins).
std::vector<uint32_t> dataset_entries(const std::string &b) {
    std::vector<uint32_t> out;
    size_t end = b.size();
    for (size_t at = header_field(b).data_pos; at + 4 <= end; at += 4) {
        uint32_t e = word_at(b, at);
        if (!e) continue;
        out.push_back(e);
        if (e < end) end = e;
    }
    return out;
}
uint16_t half_at(const std::string &b, size_t at) {
    uint16_t v = 0;
    memcpy(&v, b.data() + at, 2);
    return v;
}
// Writes a field of a foreign file in the foreign order.
void put_foreign32(std::string &b, size_t at, uint32_t v) {
    v = __builtin_bswap32(v);
    memcpy(&b[at], &v, 4);
}
void put_foreign16(std::string &b, size_t at, uint16_t v) {
    v = __builtin_bswap16(v);
    memcpy(&b[at], &v, 2);
}

// A field of a native file that must stand reversed in its foreign form
// (width 2 or 4), or stay as it is (width 1).
struct Field {
    const char *what;
    size_t at;
    int width;
};

class Kdf_byte_order : public Run_fixture {
protected:
    // Every value the readers give for a run, as bits: the time count, per
    // slot its series, per name its points and times, its constant and
    // (sensitivity files) its values of every sensitivity run.
    std::vector<uint32_t> everything(const std::string &file) {
        std::vector<uint32_t> out;
        int h = kdf_open(file.c_str());
        EXPECT_GE(h, 0) << file << " " << ::testing::PrintToString(cap.numbers());
        if (h < 0) return out;
        auto put = [&](const float *v, int count) {
            out.push_back((uint32_t)count);
            for (int i = 0; i < count; i++) out.push_back(__builtin_bit_cast(uint32_t, v[i]));
        };
        int times = time_cnt(h);
        out.push_back((uint32_t)kdf_type(h));
        out.push_back((uint32_t)times);
        RunSlot *slot = _lock_rh(h);
        EXPECT_NE(slot, nullptr);
        uint32_t slots = slot ? slot->n_slots : 0;
        Block_slot table = slot ? slot->symtab : nullptr;
        if (slot) _unlock_rh(slot);
        uint32_t head[9] = {};
        bool sens = get_sens_head(h, head) != nullptr;
        std::vector<float> v((size_t)times + 8), t(v.size());
        for (uint32_t s = 0; s < slots; s++) {
            put(v.data(), var_off_vals(h, s, v.data(), (int)v.size()));
            const char *name = _off2name(table, s);
            if (!name || !*name) continue;
            std::string copy = name;
            int got = var_vals(copy.c_str(), nullptr, h, v.data(), t.data(), nullptr, nullptr, nullptr);
            put(v.data(), got);
            put(t.data(), got);
            float one = 0;
            put(&one, const_vals(copy.c_str(), h, &one));
            if (sens && head[0] > 0) {
                std::vector<std::vector<float>> runs(head[0], std::vector<float>((size_t)times + 8));
                std::vector<float *> per_run;
                for (auto &r : runs) per_run.push_back(r.data());
                int n_values = sens_vals(copy.c_str(), h, per_run.data());
                for (auto &r : runs) put(r.data(), n_values);
            }
        }
        kdf_close(h);
        return out;
    }

    std::set<std::string> files() {
        std::set<std::string> out;
        for (auto &e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }

    // The small model as the run's model.
    void small_model(uint32_t delay_records = 0) {
        Model_builder b("run.kmf");
        build_run_model(b, 0);
        model_header(b.table())->n_delay_records = delay_records;
        use_model(b);
    }

    // The small run with a data series on the data axis 0, 2, 4, 6, a delay
    // record and the run's text block.
    std::string held_run() {
        small_model(2);
        static struct {
            DelayRecordHead head;
            float pairs[4];
        } rec{{5, 1, 2, 0, (int32_t)S_FLOW, 130, 1, 2, 1}, {1.5f, 10, 2.5f, 20}};
        static void *records[2] = {&rec, nullptr};
        GV.delay_records = records;
        GV.run_command_line = "kesrun -r held";
        std::string file = path("held.kdf");
        run_small_with_data(6, false, file, 0x0B);
        GV.delay_records = nullptr;
        GV.run_command_line = nullptr;
        return file;
    }

    // The small run under a save list that leaves flow and rate out.
    std::string save_list_run(const char *sens) {
        small_model();
        kinds[S_FLOW] = 0;
        kinds[S_RATE] = 0;
        GV.saved_var_list = kinds.data();
        start_run();
        std::string file = path(sens ? "sens.kdf" : "list.kdf");
        run_small(6, false, file, sens);
        GV.saved_var_list = nullptr;
        return file;
    }

    // A sensitivity run under a save list with the records of two
    // sensitivity runs of start (one value) and stock (six).
    std::string sensitivity_run() {
        std::string file = save_list_run("run.ksc");
        Container_header hd = header_of(file);
        SensHeader sens = two_run_sens_header(hd.extra_pos, 6);
        uint32_t slots[2] = {S_START, S_STOCK};
        float records[2][7] = {{7, 100, 102, 104, 106, 108, 110}, {7.5f, 101, 103, NA, 107, 109, 111.5f}};
        std::string bytes = read_file_bytes(file);
        bytes.append((const char *)&sens, sizeof sens);
        bytes.append((const char *)slots, sizeof slots);
        bytes.append((const char *)records, sizeof records);
        spit(file, bytes);
        return file;
    }

    // A game file after two turns of a ten-slot game.
    std::string game_file() {
        small_model();
        GV.game_state = 1;
        GV.game_slots_wanted = 10;
        std::string file = path("game.kdf");
        game_turn(file, 0, 2);
        GV.game_state = 2;
        game_turn(file, 2, 4);
        GV.game_state = 0;
        return file;
    }

    // A dataset of two time bases, a subscripted series and missing points.
    std::string dataset() {
        std::string in = path("pop.dat");
        spit(in, "<Year>\nPopulation\n1990 5.2\n1991 NA\n1992 5.6\nPrice[north]\n1990 12\nPrice[south]\n1991 7.25\n"
                 "Rainfall <Month>\n1 30\n4 31.5\n");
        std::string file = path("pop.kdf");
        EXPECT_EQ(_dat2kdf(in.c_str(), file.c_str(), 0), 1);
        return file;
    }

    // A foreign-order copy of a native file; fails the test when the
    // reversal refuses it or does not give the native file back.
    std::string foreign_of(const std::string &native) {
        std::string foreign = native;
        EXPECT_TRUE(reverse_container_bytes(&foreign, false));
        std::string back = foreign;
        EXPECT_TRUE(reverse_container_bytes(&back, true));
        EXPECT_TRUE(back == native) << "the reversal back differs";
        return foreign;
    }
};

// The value index entry of a slot and the position of its series' values.
uint32_t entry(const std::string &b, uint32_t slot) { return word_at(b, header_field(b).data_pos + 4 * slot); }

TEST_F(Kdf_byte_order, ForeignRunsAndDatasetsReadLikeNativeOnes) {
    struct Case {
        const char *what;
        char kind;
        std::function<std::string()> make;
        // Fields that must stand reversed in the foreign file (single
        // bytes: unchanged).
        std::function<std::vector<Field>(const std::string &native)> fields;
    };
    const Case cases[] = {
        {"held run with data, delays and text block", 'R', [&] { return held_run(); },
         [](const std::string &b) {
             Container_header h = header_field(b);
             size_t time_values = entry(b, S_TIME) + 2 + 1;
             size_t axis = time_values + 6 * 4;
             size_t delay = h.graphs_or_delay_pos;
             return std::vector<Field>{{"TIME's count", entry(b, S_TIME), 2},
                                       {"TIME's last value", time_values + 5 * 4, 4},
                                       {"data axis count", axis, 2},
                                       {"data axis last time", axis + 2 + 1 + 3 * 4, 4},
                                       {"data series count", entry(b, S_OBS), 2},
                                       {"inline constant", h.data_pos + 4 * S_START, 4},
                                       {"delay count", delay, 2},
                                       {"delay record capacity", delay + 2 + 24, 2},
                                       {"delay record last value", delay + 2 + 28 + 3 * 4, 4}};
         }},
        {"save-list run", 'P', [&] { return save_list_run(nullptr); },
         [](const std::string &b) {
             return std::vector<Field>{{"stock's count", entry(b, S_STOCK), 2},
                                       {"stock's last value", entry(b, S_STOCK) + 3 + 5 * 4, 4}};
         }},
        {"sensitivity base run alone", 'S', [&] { return save_list_run("run.ksc"); },
         [](const std::string &b) {
             return std::vector<Field>{{"stock's count", entry(b, S_STOCK), 2},
                                       {"save kinds behind the run", header_field(b).save_types_pos, 1}};
         }},
        {"sensitivity run under a save list", 'S', [&] { return sensitivity_run(); },
         [](const std::string &b) {
             Container_header h = header_field(b);
             return std::vector<Field>{{"runs", h.extra_pos, 4},
                                       {"series count", h.extra_pos + 28, 2},
                                       {"second slot", h.extra_pos + 32 + 4, 4},
                                       {"last sensitivity value", b.size() - 4, 4}};
         }},
        {"game file", 'R', [&] { return game_file(); },
         [](const std::string &b) {
             size_t values = entry(b, S_STOCK) + 2 + 2;
             return std::vector<Field>{{"stock's count", entry(b, S_STOCK), 2},
                                       {"stock's fifth value", values + 4 * 4, 4}};
         }},
        {"dataset", 'A', [&] { return dataset(); },
         [](const std::string &b) {
             std::vector<Field> out;
             for (uint32_t e : dataset_entries(b))
                 if (half_at(b, e)) out.push_back({"series count", e, 2});
             out.push_back({"last value", b.size() - 4, 4});
             return out;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = c.make();
        std::string native = read_file_bytes(file);
        ASSERT_GT(native.size(), sizeof(Container_header));
        ASSERT_EQ(native[3], c.kind);
        std::vector<uint32_t> want = everything(file);
        ASSERT_FALSE(want.empty());
        std::string foreign = foreign_of(native);
        EXPECT_EQ(half_at(foreign, 80), __builtin_bswap16(101));
        for (const Field &f : c.fields(native)) {
            SCOPED_TRACE(f.what);
            ASSERT_LE(f.at + f.width, native.size());
            if (f.width == 1) {
                EXPECT_EQ(foreign[f.at], native[f.at]) << "bytes stay as they are";
            } else if (f.width == 4) {
                EXPECT_NE(word_at(native, f.at), __builtin_bswap32(word_at(native, f.at)));
                EXPECT_EQ(word_at(foreign, f.at), __builtin_bswap32(word_at(native, f.at)));
            } else {
                EXPECT_NE(half_at(native, f.at), __builtin_bswap16(half_at(native, f.at)));
                EXPECT_EQ(half_at(foreign, f.at), __builtin_bswap16(half_at(native, f.at)));
            }
        }
        close_all_kdf(1);
        spit(file, foreign);
        EXPECT_EQ(everything(file), want);
        // Rewritten once in native order, with no file left beside it.
        EXPECT_TRUE(read_file_bytes(file) == native);
        for (const std::string &name : files()) EXPECT_EQ(name.find("kestro-repair"), std::string::npos) << name;
        close_all_kdf(1);
    }
}

// Damage a foreign run file at a place the repair must check: it is
// refused with message 1741, and the file is left exactly as it was with
// nothing beside it.
TEST_F(Kdf_byte_order, DamagedForeignRunFilesAreRefusedUntouched) {
    struct Case {
        const char *what;
        std::function<std::string()> make;
        std::function<void(std::string &foreign, const std::string &native)> damage;
    };
    const Case cases[] = {
        {"an index entry beyond the file", [&] { return held_run(); },
         [](std::string &f, const std::string &n) {
             put_foreign32(f, header_field(n).data_pos + 4 * S_STOCK, (uint32_t)n.size() + 8);
         }},
        {"an index entry inside the index", [&] { return held_run(); },
         [](std::string &f, const std::string &n) {
             put_foreign32(f, header_field(n).data_pos + 4 * S_STOCK, header_field(n).data_pos);
         }},
        {"a series count above the save times", [&] { return held_run(); },
         [](std::string &f, const std::string &n) { put_foreign16(f, entry(n, S_X1), 7); }},
        {"two series in one place", [&] { return held_run(); },
         [](std::string &f, const std::string &n) {
             put_foreign32(f, header_field(n).data_pos + 4 * S_X2, entry(n, S_X1));
         }},
        {"a data axis count other than the header's", [&] { return held_run(); },
         [](std::string &f, const std::string &n) { put_foreign16(f, entry(n, S_TIME) + 2 + 1 + 6 * 4, 3); }},
        {"TIME not stored", [&] { return held_run(); },
         [](std::string &f, const std::string &n) { put_foreign32(f, header_field(n).data_pos, 0); }},
        {"a delay record whose capacity is not its count", [&] { return held_run(); },
         [](std::string &f, const std::string &n) {
             put_foreign16(f, header_field(n).graphs_or_delay_pos + 2 + 24, 3);
         }},
        {"the delay section cut short", [&] { return held_run(); },
         [](std::string &f, const std::string &n) { f.resize(header_field(n).graphs_or_delay_pos + 20); }},
        {"times not the larger of the two axes", [&] { return held_run(); },
         [](std::string &f, const std::string &) { put_foreign32(f, offsetof(Container_header, n_times), 5); }},
        {"save kinds beyond the file", [&] { return save_list_run(nullptr); },
         [](std::string &f, const std::string &n) {
             put_foreign32(f, offsetof(Container_header, extra_pos), (uint32_t)n.size() - 2);
         }},
        {"a sensitivity slot beyond the table", [&] { return sensitivity_run(); },
         [](std::string &f, const std::string &n) { put_foreign32(f, header_field(n).extra_pos + 32, 5000); }},
        {"more sensitivity runs than the file holds", [&] { return sensitivity_run(); },
         [](std::string &f, const std::string &n) { put_foreign32(f, header_field(n).extra_pos, 3); }},
        {"a dataset series count above its axis", [&] { return dataset(); },
         [](std::string &f, const std::string &n) {
             put_foreign16(f, dataset_entries(n).back(), (uint16_t)(header_field(n).n_data_times + 1));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = c.make();
        std::string native = read_file_bytes(file);
        std::string bad = foreign_of(native);
        c.damage(bad, native);
        close_all_kdf(1);
        spit(file, bad);
        auto before = files();
        cap.clear();
        EXPECT_LT(kdf_open(file.c_str()), 0);
        bool said_1741 = false;
        for (auto &m : cap.numbers()) said_1741 |= m == std::make_pair(5, 1741);
        EXPECT_TRUE(said_1741) << ::testing::PrintToString(cap.numbers());
        EXPECT_TRUE(read_file_bytes(file) == bad);
        EXPECT_EQ(files(), before);
    }
}

// Single flipped bits anywhere in foreign run files and datasets of each
// kind: each file opens, or is refused and left exactly as it was; no
// temporary file stays behind.
TEST_F(Kdf_byte_order, FlippedBitsNeverLeaveARefusedFileChanged) {
    const std::function<std::string()> makers[] = {[&] { return held_run(); }, [&] { return sensitivity_run(); },
                                                   [&] { return game_file(); }, [&] { return dataset(); }};
    uint32_t seed = 99;
    for (const auto &make : makers) {
        std::string file = make();
        SCOPED_TRACE(file);
        std::string foreign = foreign_of(read_file_bytes(file));
        close_all_kdf(1);
        int refused, changed, half;
        flip_and_open(foreign, file, seed++, 150, [&] {
            int h = kdf_open(file.c_str());
            if (h >= 0) kdf_close(h);
            return h >= 0;
        }, &refused, &changed, &half);
        EXPECT_GT(refused, 0);
        EXPECT_EQ(changed, 0);
        for (const std::string &name : files()) EXPECT_EQ(name.find("kestro-repair"), std::string::npos) << name;
    }
}

// Foreign files of version 400 (wide counts) and streamed runs are not
// repaired: refused, and left as they were.
TEST_F(Kdf_byte_order, WideAndStreamedForeignRunsAreRefused) {
    small_model();
    std::string file = path("s.kdf");
    run_small(6, true, file);
    std::string streamed = read_file_bytes(file);
    ASSERT_EQ(streamed[3], 'r');
    EXPECT_FALSE(reverse_container_bytes(&streamed, false));
    std::string held = read_file_bytes(held_run());
    std::string wide = foreign_of(held);
    put_foreign16(wide, offsetof(Container_header, version), 400);
    std::string lower = foreign_of(held);
    lower[3] = 'r';
    for (const std::string *bad : {&wide, &lower}) {
        close_all_kdf(1);
        spit(file, *bad);
        EXPECT_LT(kdf_open(file.c_str()), 0);
        EXPECT_TRUE(read_file_bytes(file) == *bad);
    }
}

}  // namespace
