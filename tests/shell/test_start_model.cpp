// The first model of a start and the run set-up summary: the command line
// (quoted, whole, "-N", a settings file in front), then the settings keys
// "Model" and "StartEmpty", then the default model; names come back full.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "runtime/settings.h"
#include "shell/main_window.h"
#include "shell/sim_command_line.h"
#include "shell/start_model.h"
#include "tests/support/file_helpers.h"

namespace {

class Start_model_test : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = make_temp_dir("kes_start"); }
    void TearDown() override {
        _close_ini_file(0);
        std::filesystem::remove_all(dir);
    }
    // Loads settings with these lines the way start-up does: the settings
    // file is the first word of the command line; the rest is returned.
    std::string load_settings(const std::string &lines, const std::string &after) {
        spit(dir + "/s.ini", "[kestro]\n" + lines);
        cmd = dir + "/s.ini " + after;
        const char *p = cmd.c_str();
        EXPECT_EQ(_read_ini_file(nullptr, &p, 0), 1);
        return p;
    }
    std::string cmd;
};

TEST_F(Start_model_test, CommandLineNamesComeBackFull) {
    struct Case {
        const char *line;
        std::string name;
        int flag;
    } cases[] = {
        {"\"my model.kmf\" extra", dir + "/my model.kmf", OPEN_FLAG_START},
        {"\"unclosed name.kmf", dir + "/unclosed name.kmf", OPEN_FLAG_START},
        {"two words.kmf", dir + "/two words.kmf", OPEN_FLAG_START},
        {"/abs/m.kmf", "/abs/m.kmf", OPEN_FLAG_START},
        {"sub/../m.kmf", dir + "/m.kmf", OPEN_FLAG_START},
        {"-N", "", OPEN_FLAG_NO_MODEL},
        {"\"\" -N", "", OPEN_FLAG_NO_MODEL},
    };
    for (const Case &c : cases) {
        Start_model m = choose_start_model(c.line, dir + "/");
        EXPECT_EQ(m.name, c.name) << c.line;
        EXPECT_EQ(m.open_flag, c.flag) << c.line;
    }
}

// "kestro my.ini other.kmf": the settings file and the model both count.
TEST_F(Start_model_test, TheProgramsArgumentsNameTheSettingsAndTheModel) {
    spit(dir + "/my.ini", "[kestro]\nModel=settings.kmf\n");
    std::vector<std::string> args = {"kestro", dir + "/my.ini", "other.kmf"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    cmd = command_line_of((int)args.size(), argv.data());
    const char *p = cmd.c_str();
    ASSERT_EQ(_read_ini_file(nullptr, &p, 0), 1);
    EXPECT_STREQ(SS.ini_path, (dir + "/my.ini").c_str());
    const Start_model m = choose_start_model(p, dir + "/");
    EXPECT_EQ(m.name, dir + "/other.kmf");
    EXPECT_EQ(m.open_flag, OPEN_FLAG_START);
}

// The model the last start ended on ("Model") is taken where it still
// lies; one whose folder has gone (removed with an uninstall) gives way to
// the default model, as a start without the key does.
TEST_F(Start_model_test, SettingsModelIsTakenOnceAndStartEmptyWins) {
    const std::string kept = dir + "/a.kmf", gone = dir + "/gone/a.kmf";
    struct Case {
        std::string lines;
        bool default_there;
        std::string name;
    } cases[] = {
        {"Model=" + kept + "\n", true, kept},
        {"Model=" + kept + "\nStartEmpty=0\n", true, kept},
        {"Model=" + kept + "\nStartEmpty=1\n", true, ""},
        {"Model=" + gone + "\n", true, dir + "/kesread.kmf"},
        {"Model=" + gone + "\n", false, ""},
        {"StartEmpty=1\n", true, dir + "/kesread.kmf"},  // only consulted with "Model"
        {"Other=1\n", true, dir + "/kesread.kmf"},
        {"Other=2\n", false, ""},  // the default model is not in the folder: no model
    };
    spit(kept, "model");
    for (const Case &c : cases) {
        if (c.default_there) spit(dir + "/kesread.kmf", "model");
        else std::filesystem::remove(dir + "/kesread.kmf");
        std::string rest = load_settings(c.lines, "");
        EXPECT_EQ(rest, "") << c.lines;
        Start_model m = choose_start_model(rest.c_str(), dir + "/");
        EXPECT_EQ(m.name, c.name) << c.lines;
        EXPECT_EQ(m.open_flag, OPEN_FLAG_START);
        // The key is gone from the file on disk, the rest stays.
        std::string file = slurp(dir + "/s.ini");
        EXPECT_EQ(file.find("Model="), std::string::npos) << file;
        if (c.lines.find("StartEmpty") != std::string::npos) {
            EXPECT_NE(file.find("StartEmpty="), std::string::npos) << file;
        }
        _close_ini_file(0);
    }
}

TEST_F(Start_model_test, NameOnTheCommandLineLeavesTheSettingsAlone) {
    for (const char *after : {"\"/x/b.kmf\"", "-N"}) {
        std::string rest = load_settings("Model=/m/a.kmf\n", after);
        Start_model m = choose_start_model(rest.c_str(), dir + "/");
        EXPECT_NE(m.name, "/m/a.kmf") << after;
        EXPECT_EQ(_get_profile_string("Model", ""), 1) << after;
        _close_ini_file(0);
    }
}

TEST(Sim_command_line, FlagsInOrder) {
    EV.quiet_level = 0;
    Run_setup plain;
    plain.run_name = "base";
    EXPECT_EQ(_form_comline(&plain), "sim  base");

    Run_setup all;
    all.run_name = "r";
    all.changes_in_place = true;
    all.changes = "a.cin";
    all.optimise = true;
    all.optimise_control = "o.koc";
    all.payoff = "p.kpd";
    all.data = "d.kdf";
    all.post_process = "post";
    all.pre_process = "pre";
    all.based_on = "ref";
    all.kalman = true;
    EXPECT_EQ(_form_comline(&all), "sim  r -I -c a.cin -o o.koc -p p.kpd -d d.kdf -a post -b pre -b ref -k ");
    all.resume = true;
    all.optimise = false;
    EV.quiet_level = 3;
    EXPECT_EQ(_form_comline(&all), "sim  r -I -c a.cin -p p.kpd -d d.kdf -a post -b pre -s ref -w  -k ");
    EXPECT_EQ(all.command_line, _form_comline(&all));
    EV.quiet_level = 0;

    Run_setup empty_text;
    empty_text.run_name = "x";
    empty_text.changes = "";
    EXPECT_EQ(_form_comline(&empty_text), "sim  x -c ");
}

}  // namespace
