// An external-function library named to kesrun gives one answer on every
// road (a run by flags, a command script): a library that cannot be loaded
// is named with its reason; a model that calls none of its functions runs
// and writes its table (a warning, status 0); a model that calls one is
// refused before any run file is written (status 1).
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/store/container.h"
#include "model/text/model_text_reader.h"
#include "runtime/globals.h"
#include "runtime/vfile.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

std::string plugin(const char *name) { return std::string(KES_BUILD_DIR) + "/test_plugins/" + name + ".so"; }

// y = ABS(x), ABS then made function 1 of the test library (the sum of
// its arguments) when library is set: the model file written at path.
bool write_model(const std::string &path, bool library) {
    const std::string text = "{UTF-8}\n" + entry("x = 3 + Time") + entry("y = ABS(x)") + control_text(0, 2, 1, "1");
    Model_text_error error{};
    Block_slot st = read_model_text(text.data(), text.size(), "m.kmt", &error);
    if (!st) return false;
    if (library) {
        char name[] = "ABS";
        const uint32_t s = _hfind(st, name);
        if (!s) return false;
        const uint16_t kind = 9;
        memcpy(symbol_at(st, s)->bytes_52, &kind, 2);
        symbol_at(st, s)->value_off = 1;
    }
    const int fd = _write_st(st, -1, path.c_str(), 1);
    _free_st(st);
    if (fd < 0) return false;
    _v_close(fd);
    return true;
}

class Library_roads : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir("kes_library_roads");
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(write_model(dir + "/plain.kmf", false));
        ASSERT_TRUE(write_model(dir + "/calls.kmf", true));
        spit(dir + "/run.txt", "SIMULATE>RUNNAME|r\nMENU>RUN1\nMENU>KDF2TAB|r.kdf|r.tab\n");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

}  // namespace

TEST_F(Library_roads, ALibraryThatCannotBeLoadedFailsOnlyTheRunsThatCallIt) {
    const std::string missing = dir + "/missing.so", good = plugin("ext_good");
    struct Case {
        const char *model;
        std::string library;
        bool script;
        int status;
        bool run_made;
        std::vector<std::string> said;
    } cases[] = {
        {"plain.kmf", missing, false, 0, true, {"missing.so cannot be loaded: No such file or directory"}},
        {"plain.kmf", missing, true, 0, true, {"missing.so cannot be loaded: No such file or directory"}},
        {"calls.kmf", missing, false, 1, false, {"missing.so cannot be loaded", "The model calls ABS"}},
        {"calls.kmf", missing, true, 1, false, {"missing.so cannot be loaded", "The model calls ABS"}},
        {"calls.kmf", good, false, 0, true, {}},
        {"calls.kmf", good, true, 0, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.script ? " by a script with " : " by flags with ") + c.library);
        std::filesystem::remove(dir + "/r.kdf");
        std::filesystem::remove(dir + "/r.tab");
        std::vector<std::string> args = {c.model, "--library", c.library};
        if (c.script) args.insert(args.end(), {"--commands", "run.txt"});
        else args.insert(args.end(), {"--run", "r", "--tab", "r.tab"});
        std::string said;
        EXPECT_EQ(run_program("kesrun", args, dir, &said, true, true), c.status) << said;
        EXPECT_EQ(std::filesystem::exists(dir + "/r.kdf"), c.run_made) << said;
        EXPECT_EQ(std::filesystem::exists(dir + "/r.tab"), c.run_made) << said;
        for (const std::string &words : c.said) EXPECT_NE(said.find(words), std::string::npos) << words << "\n" << said;
        if (c.said.empty()) { EXPECT_EQ(said.find("external-function library"), std::string::npos) << said; }
        // With the library, y is x as the library's function 1 gives it.
        if (c.run_made && c.library == good) {
            EXPECT_NE(slurp(dir + "/r.tab").find("y\t3\t4\t5\n"), std::string::npos);
        }
    }
}
