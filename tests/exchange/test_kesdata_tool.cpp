// The kesdata tool as a user runs it: convert, export, compare.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "tests/support/file_helpers.h"

namespace {

struct Tool_run {
    int status;
    std::string out;
};

// Runs the tool with arguments that hold no shell characters.
Tool_run kesdata(const std::string &dir, const std::string &args) {
    std::string out = dir + "/stdout.txt";
    std::string cmd = "cd '" + dir + "' && '" KES_BUILD_DIR "/kesdata' " + args + " > '" + out + "' 2>/dev/null";
    int rc = system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out)};
}

}  // namespace

TEST(Kesdata, ConvertExportCompareAndUsage) {
    std::string dir = make_temp_dir("kesdata");
    ASSERT_FALSE(dir.empty());
    spit(dir + "/a.dat", "X\n1 2\n2 3\nY[a]\n1 5\n");
    spit(dir + "/b.dat", "X\n1 2\n2 4\nY[a]\n1 5\n");
    EXPECT_EQ(kesdata(dir, "convert a.dat -o a.kdf").status, 0);
    EXPECT_EQ(kesdata(dir, "convert b.dat").status, 0);  // named after the input
    EXPECT_EQ(kesdata(dir, "export a.kdf --as tab -o a.tab").status, 0);
    EXPECT_EQ(slurp(dir + "/a.tab"), "Time\t1\t2\nX\t2\t3\nY[a]\t5\t\n");
    EXPECT_EQ(kesdata(dir, "export b.kdf --as dat --from 2 -o b2.dat").status, 0);
    // Y[a] has an NA at time 2: its name line without rows.
    EXPECT_EQ(slurp(dir + "/b2.dat"), "X\n2\t4\nY[a]\n");
    // A data list: its own heading line, then one line a value.
    EXPECT_EQ(kesdata(dir, "export a.kdf --as list -o a.lst").status, 0);
    EXPECT_EQ(slurp(dir + "/a.lst"), "Variable\tTime\tValue\nX\t1\t2\nX\t2\t3\nY[a]\t1\t5\n");
    // Datasets are not runs: the comparison refuses them.
    EXPECT_EQ(kesdata(dir, "compare a.kdf b.kdf").status, 1);
    EXPECT_EQ(kesdata(dir, "convert missing.dat").status, 1);
    EXPECT_EQ(kesdata(dir, "export a.kdf --as pdf -o x").status, 2);
    EXPECT_EQ(kesdata(dir, "frobnicate").status, 2);
    std::filesystem::remove_all(dir);
}

// A number-valued option given something that is not a number is a wrong
// command line: nothing is exported or compared on a value taken as 0.
TEST(Kesdata, OptionsThatTakeNumbersRefuseOtherText) {
    std::string dir = make_temp_dir("kesdata");
    ASSERT_FALSE(dir.empty());
    spit(dir + "/a.dat", "X\n1 2\n2 3\n");
    ASSERT_EQ(kesdata(dir, "convert a.dat -o a.kdf").status, 0);
    for (const char *run : {"r", "s"}) {
        const std::string kesrun = "cd '" + dir + "' && '" KES_BUILD_DIR "/kesrun' '" KES_BUILD_DIR
                                   "/kesread.kmf' --out . --run " + run + " > /dev/null 2>&1";
        ASSERT_EQ(system(kesrun.c_str()), 0);
    }
    const struct {
        const char *args;
        int status;
    } cases[] = {
        {"export a.kdf --as tab --from abc -o out.tab", 2},
        {"export a.kdf --as tab --to 1,5 -o out.tab", 2},
        {"export a.kdf --as tab --every 0.5x -o out.tab", 2},
        {"export a.kdf --as tab --from nan -o out.tab", 2},
        {"export a.kdf --as tab --from 1 --to 2 --every 1e0 -o ok.tab", 0},
        {"compare r.kdf s.kdf --relative 0,01", 2},
        {"compare r.kdf s.kdf --absolute tiny", 2},
        {"compare r.kdf s.kdf --relative 0.01 --absolute 1e-6", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(kesdata(dir, c.args).status, c.status);
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.tab"));
    EXPECT_EQ(slurp(dir + "/ok.tab"), "Time\t1\t2\nX\t2\t3\n");
    std::filesystem::remove_all(dir);
}
