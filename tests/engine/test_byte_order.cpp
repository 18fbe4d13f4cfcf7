// Model files of the other byte order: made from native files by the same
// reversal run the other way, they open, are rewritten once in native order
// and simulate like the native file; damaged ones are refused with nothing
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "model/store/byte_order.h"
#include "model/store/container.h"
#include "model/text/eq_output.h"
#include "runtime/package.h"
#include "runtime/vfile.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/byte_flips.h"
#include "tests/support/file_helpers.h"

namespace {

class Byte_order : public Sim_test {
protected:
    // Writes the current table as a native model file; its bytes.
    std::string write_native(const std::string &path) {
        int fd = _write_st(st_, -1, path.c_str(), 1);
        EXPECT_GE(fd, 0);
        if (fd >= 0) _v_close(fd);
        return slurp(path);
    }
    // Reads a model file, runs it; every saved series by name.
    std::map<std::string, std::vector<float>> run_file(const std::string &path, const std::string &run_name) {
        GV.model = nullptr;
        if (st_) _free_st(st_);
        st_ = _read_st(path.c_str(), READ_ST_MODEL);
        EXPECT_NE(st_, nullptr) << path;
        std::map<std::string, std::vector<float>> out;
        if (!st_) return out;
        GV.model = st_;
        _analyze_eq(st_, 1, 1);
        EXPECT_EQ(run(run_name), 1);
        const Model_header *hd = model_header(st_);
        for (uint32_t slot = 0; slot < hd->n_level_slots + hd->n_other_slots; slot++) {
            std::string name = _off2name(st_, slot);
            if (!name.empty()) out[name] = series(run_name, name);
        }
        return out;
    }
    std::set<std::string> files() {
        std::set<std::string> out;
        for (auto &e : std::filesystem::directory_iterator(dir_)) out.insert(e.path().filename().string());
        return out;
    }
};

std::string bundled_model() { return slurp(std::string(KES_BUILD_DIR) + "/kesread.kmf"); }

TEST_F(Byte_order, ForeignModelsOpenAndRunLikeNativeOnes) {
    const char *fixtures[] = {"builtins_mix.kmt", "run_forms.kmt", "market_match.kmt",
                              "simultaneous_pair.kmt", "delays/fixed_and_stages.kmt", "delays/queues_and_profiles.kmt",
                              nullptr};
    for (const char *const *f = fixtures; ; f++) {
        std::string label = *f ? *f : "bundled model";
        SCOPED_TRACE(label);
        std::string native_path = dir_ + "/native.kmf", foreign_path = dir_ + "/foreign.kmf";
        std::string native;
        if (*f) {
            ASSERT_TRUE(load(engine_fixture(*f)));
            native = write_native(native_path);
        } else {
            native = bundled_model();
            spit(native_path, native);
        }
        ASSERT_GT(native.size(), 164u);
        std::string foreign = native;
        ASSERT_TRUE(reverse_container_bytes(&foreign, false));
        // The marks read 101 and 300 in the other order; the reversal is
        // its own inverse.
        EXPECT_EQ((uint8_t)foreign[80], 0);
        EXPECT_EQ((uint8_t)foreign[81], 101);
        EXPECT_NE(foreign, native);
        std::string back = foreign;
        ASSERT_TRUE(reverse_container_bytes(&back, true));
        EXPECT_TRUE(back == native) << "the reversal back differs";

        spit(foreign_path, foreign);
        auto want = run_file(native_path, "native");
        ASSERT_FALSE(want.empty());
        auto got = run_file(foreign_path, "foreign");
        EXPECT_EQ(got, want);
        // Rewritten once in native order; the next open needs no repair.
        EXPECT_TRUE(slurp(foreign_path) == native);
        EXPECT_EQ(files().count("native.kmf") + files().count("foreign.kmf"), 2u);
        for (const std::string &name : files()) EXPECT_EQ(name.find("kestro-repair"), std::string::npos) << name;
        if (!*f) break;
    }
}

// Run data files of the other byte order (held runs, runs under a save
// list, runs with delays) read back like the native ones.
TEST_F(Byte_order, ForeignRunFilesReadLikeNativeOnes) {
    struct Run_case {
        const char *fixture;
        bool save_list;
        char kind;
        bool delay_section;
    };
    const Run_case cases[] = {
        {"growth.kmt", false, 'R', false},
        {"save_list_model.kmt", true, 'P', false},
        {"delays/fixed_and_stages.kmt", false, 'R', true},
        {"builtins_mix.kmt", false, 'R', false},
    };
    std::string list = dir_ + "/few.lst";
    spit(list, "y[a2]\nw\n");
    for (const Run_case &c : cases) {
        SCOPED_TRACE(c.fixture);
        ASSERT_TRUE(load(engine_fixture(c.fixture)));
        ASSERT_EQ(run("native", INTEG_EULER, c.save_list ? list.c_str() : nullptr), 1);
        close_all_kdf(1);
        std::string native = slurp(run_path("native"));
        ASSERT_GT(native.size(), 164u);
        EXPECT_EQ(native[3], c.kind);
        Container_header h;
        memcpy(&h, native.data(), sizeof h);
        EXPECT_EQ(h.graphs_or_delay_pos != 0, c.delay_section);
        std::string foreign = native;
        ASSERT_TRUE(reverse_container_bytes(&foreign, false));
        EXPECT_NE(foreign, native);
        std::string back = foreign;
        ASSERT_TRUE(reverse_container_bytes(&back, true));
        EXPECT_TRUE(back == native) << "the reversal back differs";
        spit(run_path("foreign"), foreign);
        const Model_header *hd = model_header(st_);
        for (uint32_t slot = 0; slot < hd->n_level_slots + hd->n_other_slots; slot++) {
            std::string name = _off2name(st_, slot);
            EXPECT_EQ(series("foreign", name), series("native", name)) << name;
        }
        close_all_kdf(1);
        EXPECT_TRUE(slurp(run_path("foreign")) == native);
    }
}

// Damage a foreign file at a place the walk must check; the file is
// refused with message 1741 and left exactly as it was.
TEST_F(Byte_order, DamagedForeignFilesAreRefusedUntouched) {
    ASSERT_TRUE(load(engine_fixture("builtins_mix.kmt")));
    std::string native = write_native(dir_ + "/native.kmf");
    std::string foreign = native;
    ASSERT_TRUE(reverse_container_bytes(&foreign, false));
    const size_t model_block = 164;  // no text block in a model file
    struct Case {
        const char *what;
        std::function<void(std::string &)> damage;
    };
    const Case cases[] = {
        {"cut short", [](std::string &b) { b.resize(b.size() / 2); }},
        {"block count beyond the file", [&](std::string &b) { b[model_block + 8] = 0x7F; }},
        {"block guard", [&](std::string &b) { b[model_block + 4] ^= 0x10; }},
        {"symbol count beyond the block", [&](std::string &b) { b[model_block + 132] = 0x10; }},
        {"value section beyond the file", [](std::string &b) { b[88] = 0x7F; }},
        // Lexical forms with no equation block: the forms are walked with
        // no equation records gathered.
        {"no equation block", [&](std::string &b) { b.replace(model_block + 40, 4, 4, '\0'); }},
        {"version 400", [](std::string &b) {
             b[82] = 0x01;
             b[83] = (char)0x90;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = foreign;
        c.damage(bad);
        std::string path = dir_ + "/bad.kmf";
        spit(path, bad);
        auto before = files();
        Message_capture capture;
        EXPECT_EQ(_read_st(path.c_str(), READ_ST_MODEL), nullptr);
        EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{5, 1741}}));
        EXPECT_TRUE(slurp(path) == bad);
        EXPECT_EQ(files(), before);
    }
}

// Single damaged bytes anywhere in a foreign model or run file: each either
// opens or is refused and left as it was; none crashes the repair (run
// under the address sanitizer by make sanitize).
TEST_F(Byte_order, FlippedBytesNeverCrashTheRepair) {
    ASSERT_TRUE(load(engine_fixture("builtins_mix.kmt")));
    std::string model = write_native(dir_ + "/native.kmf");
    ASSERT_TRUE(reverse_container_bytes(&model, false));
    ASSERT_TRUE(load(engine_fixture("delays/fixed_and_stages.kmt")));
    ASSERT_EQ(run("native"), 1);
    close_all_kdf(1);
    std::string run_file = slurp(run_path("native"));
    ASSERT_TRUE(reverse_container_bytes(&run_file, false));

    int refused, changed, half;
    std::string path = dir_ + "/flip.kmf";
    flip_and_open(model, path, 12345, 200, [&] {
        Block_slot st = _read_st(path.c_str(), READ_ST_MODEL);
        if (st) _free_st(st);
        return st != nullptr;
    }, &refused, &changed, &half);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(changed, 0);
    path = run_path("flip");
    flip_and_open(run_file, path, 777, 200, [&] {
        int h = kdf_open(path.c_str());
        if (h >= 0) kdf_close(h);
        return h >= 0;
    }, &refused, &changed, &half);
    EXPECT_GT(refused, 0);
    // The run's data is checked by the repair and by the run reader before
    // the native copy replaces the file: a refused file is left as it was.
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(half, 0);
}

// A foreign model inside a package is repaired in memory: the package file
// is not changed.
TEST_F(Byte_order, ForeignModelInAPackageIsRepairedInMemory) {
    ASSERT_TRUE(load(engine_fixture("growth.kmt")));
    std::string native = write_native(dir_ + "/native.kmf");
    auto want = run_file(dir_ + "/native.kmf", "native");
    std::string foreign = native;
    ASSERT_TRUE(reverse_container_bytes(&foreign, false));
    std::string pkg = dir_ + "/p.kpm";
    ASSERT_EQ(write_file_package(pkg.c_str(), {{"notes.txt", 0, "x"}, {"m.kmf", 0, foreign}}, Package_options()), "");
    std::string package_bytes = slurp(pkg);
    char *model = _open_file_package(pkg.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(run_file(model, "packed"), want);
    EXPECT_TRUE(slurp(pkg) == package_bytes);
    _close_open_package(0);
}

}  // namespace
