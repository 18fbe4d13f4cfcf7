// The run modes a command script asks for, run headless through the
// program's own simulation dispatch (kesrun --commands): SIMULATE>KALMAN
// filters the run as kesrun --kalman does, value for value; SIMULATE>MINMEM
// makes a streamed run file (kind r, or p under a save list) that the
// readers take as they take a held one; kesrun --stream makes a streamed
// sensitivity run (kind s) whose simulations read as a held one's.
#include <math.h>

#include <string>
#include <vector>

#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

std::string decay_model() {
    return "{UTF-8}\n" + entry("x = INTEG(a * x, 10)") + entry("a = -0.1") + entry("y = x * 2") +
           control_text(0, 10, 1, "1");
}

class Run_mode_commands : public Inputs_test {
protected:
    std::string compile(const std::string &text) {
        file("m.kmt", text);
        const std::string kmf = dir_ + "/m.kmf";
        EXPECT_EQ(run_program("kmt2kmf", {dir_ + "/m.kmt", kmf}, dir_), 0);
        return kmf;
    }
    // Runs the script's lines on the model through kesrun --commands.
    void script(const std::string &model, const std::string &lines) {
        const std::string path = file("script.txt", lines);
        std::string out;
        ASSERT_EQ(run_program("kesrun", {model, "--commands", path}, dir_, &out, true), 0) << out;
        EXPECT_NE(out.find(" 0 stopped"), std::string::npos) << out;
    }
    char kind_of(const std::string &run) {
        const std::string bytes = read_file_bytes(run_path(run));
        return bytes.size() > 3 ? bytes[3] : 0;
    }
};

TEST_F(Run_mode_commands, KalmanFromTheProgramFiltersAsKesrunDoes) {
    const std::string model = compile(decay_model());
    // Noisy observations of x at every time, as a dataset.
    std::string tab = "Time", z = "z";
    for (int t = 0; t <= 10; t++) {
        tab += "\t" + std::to_string(t);
        z += "\t" + std::to_string(10 * exp(-0.1 * t) + sin(7.0 * t));
    }
    file("z.tab", tab + "\n" + z + "\n");
    ASSERT_EQ(run_program("kesdata", {"convert", dir_ + "/z.tab", "-o", dir_ + "/z.kdf"}, dir_), 0);
    const std::string kpd = file("cal.kpd", "x | z 0.5\n");
    // The program reads the Kalman settings from the model's folder.
    const std::string prm = file("kalman.prm", "x 0.2 2\n");

    script(model, "SIMULATE>RUNNAME|filtered\n"
                  "SIMULATE>DATA|" + dir_ + "/z.kdf\n"
                  "SIMULATE>PAYOFF|" + kpd + "\n"
                  "SIMULATE>KALMAN|1\n"
                  "MENU>RUN\n"
                  "SIMULATE>RUNNAME|unfiltered\n"
                  "SIMULATE>KALMAN|0\n"
                  "MENU>RUN\n");
    std::string out;
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "reference", "--data", dir_ + "/z.kdf", "--payoff",
                                     kpd, "--kalman", prm},
                          dir_, &out, true),
              0)
        << out;
    ASSERT_TRUE(load(decay_model()));
    for (const char *name : {"x", "y"}) {
        SCOPED_TRACE(name);
        const std::vector<float> filtered = series("filtered", name), reference = series("reference", name);
        ASSERT_EQ(filtered.size(), 11u);
        EXPECT_TRUE(same_bits(filtered, reference));
        // The filter moved the levels towards the data.
        EXPECT_FALSE(same_bits(filtered, series("unfiltered", name)));
    }
}

TEST_F(Run_mode_commands, MinmemStreamsTheRunAndItReadsAsAHeldOne) {
    const std::string model = compile(decay_model());
    const std::string list = file("keep.lst", "x\n");
    script(model, "SIMULATE>RUNNAME|held\n"
                  "MENU>RUN\n"
                  "SIMULATE>MINMEM|1\n"
                  "SIMULATE>RUNNAME|streamed\n"
                  "MENU>RUN\n"
                  "SIMULATE>SAVELIST|" + list + "\n"
                  "SIMULATE>RUNNAME|listed\n"
                  "MENU>RUN\n"
                  "SIMULATE>MINMEM|0\n"
                  "SIMULATE>RUNNAME|listedheld\n"
                  "MENU>RUN\n");
    EXPECT_EQ(kind_of("held"), 'R');
    EXPECT_EQ(kind_of("streamed"), 'r');
    EXPECT_EQ(kind_of("listed"), 'p');
    EXPECT_EQ(kind_of("listedheld"), 'P');
    ASSERT_TRUE(load(decay_model()));
    const std::pair<const char *, const char *> pairs[] = {{"held", "streamed"}, {"listedheld", "listed"}};
    for (const auto &pair : pairs) {
        for (const char *name : {"x", "y", "a"}) {
            SCOPED_TRACE(std::string(pair.second) + " " + name);
            std::vector<float> held_times, streamed_times;
            const std::vector<float> held = series(pair.first, name, &held_times);
            ASSERT_FALSE(held.empty());
            EXPECT_TRUE(same_bits(held, series(pair.second, name, &streamed_times)));
            EXPECT_EQ(held_times, streamed_times);
        }
    }
    EXPECT_EQ(series("streamed", "y").size(), 11u);
    EXPECT_EQ(series("listed", "y").size(), 1u);  // off the save list: kept once
    // The exports read the streamed files to the same tables.
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair.second);
        const std::string a = pair.first, b = pair.second;
        for (const std::string &run : {a, b})
            ASSERT_EQ(run_program("kesdata", {"export", run_path(run), "--as", "tab", "-o", dir_ + "/" + run + ".tab"},
                                  dir_),
                      0);
        const std::string table = read_file_bytes(dir_ + "/" + a + ".tab");
        EXPECT_FALSE(table.empty());
        EXPECT_EQ(table, read_file_bytes(dir_ + "/" + b + ".tab"));
    }
}

TEST_F(Run_mode_commands, AStreamedSensitivityRunReadsAsAHeldOne) {
    const std::string model = compile(decay_model());
    const std::string ksc = file("vary.ksc", "12,M,5\na = RANDOM_UNIFORM(-0.2, -0.05)\n"), lst = file("keep.lst", "x\n");
    for (const char *way : {"streamed", "held"}) {
        std::filesystem::create_directories(dir_ + "/" + way);
        std::vector<std::string> args = {model, "--out", dir_ + "/" + way, "--run", "sens", "--sensitivity", ksc,
                                         "--save", lst};
        if (std::string(way) == "streamed") args.push_back("--stream");
        std::string out;
        ASSERT_EQ(run_program("kesrun", args, dir_, &out, true), 0) << out;
        // The sensitivity graph reads every simulation back.
        ASSERT_EQ(run_program("kesrun", {model, "--tool", "Sensitivity", "x", "--png", dir_ + "/" + way + "/x.png",
                                         "--load", dir_ + "/" + way + "/sens.kdf"},
                              dir_, &out, true),
                  0)
            << out;
        ASSERT_EQ(run_program("kesdata", {"export", dir_ + "/" + way + "/sens.kdf", "--as", "tab", "-o",
                                          dir_ + "/" + way + "/sens.tab"},
                              dir_),
                  0);
    }
    const std::string streamed = read_file_bytes(dir_ + "/streamed/sens.kdf");
    ASSERT_GT(streamed.size(), 3u);
    EXPECT_EQ(streamed[3], 's');
    EXPECT_EQ(read_file_bytes(dir_ + "/held/sens.kdf")[3], 'S');
    const std::string picture = read_file_bytes(dir_ + "/streamed/x.png");
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(picture, read_file_bytes(dir_ + "/held/x.png"));
    EXPECT_EQ(read_file_bytes(dir_ + "/streamed/sens.tab"), read_file_bytes(dir_ + "/held/sens.tab"));
}

}  // namespace
