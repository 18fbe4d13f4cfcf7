// Changes files: constants, subscripted constants, lookups given as points
// or as a flat list, quiet warnings, files applied in order, and malformed
// lines that stop the run before anything is written.
#include "tests/engine/run_inputs_fixture.h"

namespace {

// Each test loads a small model, gives it changes files written to the test folder, and checks the
// saved series, the messages and the files left behind. The model is built so that one saved value
// shows one kind of change: y carries the constant c and the lookup tbl, z[r] the subscripted
// constant k, and label a text. Most tests go through a whole run. A few call the reader, the
// source ids or the modification level directly, and these set the run's global state by hand and
// put it back at their end.
std::string model_text() {
    return "{UTF-8}\n" + entry("r : r1, r2, r3") + entry("c = 2") + entry("k[r] = 1, 2, 3") +
           entry("tbl( (0,0),(10,10) )") + entry("y = tbl(Time) + c") + entry("z[r] = k[r] * 10") + entry("label :IS: 'hello'") +
           control_text(0, 4, 1, "1");
}

class Changes_test : public Inputs_test {
protected:
    void SetUp() override {
        Inputs_test::SetUp();
        ASSERT_TRUE(load(model_text()));
    }
};

TEST_F(Changes_test, ConstantsSubscriptsAndLookupsAreReplaced) {
    // As y = tbl(Time) + c, a changed c shifts all of y, while a changed lookup alters its slope.
    // The flat list 0,1,10,0,2,30 is split in half into x = 0,1,10 and y = 0,2,30, so at TIME 2
    // the lookup gives 2 + 28/9 and y is 4 + 28/9. In the bracketed form, the leading range is not
    // taken as points: (0,0),(10,40) rises by 4 a unit, giving 2, 6, 10.
    struct Case {
        const char *text;
        const char *var;
        std::vector<float> want;  // at TIME 0, 1, 2
    } cases[] = {
        {"c = 5\n", "y", {5, 6, 7}},
        {"k[r] = 7\n", "z[r3]", {70, 70, 70}},           // one value for every element
        {"k[r] = 4, 5, 6\n", "z[r2]", {50, 50, 50}},     // the elements in order
        {"k[r] = 4,\n 5,\n 6\n", "z[r3]", {60, 60, 60}}, // the list goes on over lines
        {"tbl((0,0),(10,20))\n", "y", {2, 4, 6}},
        {"tbl(0,10,0,30)\n", "y", {2, 5, 8}},            // a flat list: x values, then y values
        {"tbl(0,1,10,0,2,30)\n", "y", {2, 4, 4 + 28.0f / 9}},  // 6 numbers, 3 points
        {"tbl([(0,0)-(10,40)],(0,0),(10,40))\n", "y", {2, 6, 10}},
        {"! a comment\nc = 1 ! trailing comment\n", "y", {1, 2, 3}},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A number of its own keeps each case's file and run apart from those of the cases before.
        std::string name = "run" + std::to_string(n++);
        std::string path = file(name + ".cin", c.text);
        ASSERT_EQ(run_changes(name, path), RUN_DONE) << c.text;
        std::vector<float> got = series(name, c.var);
        // The loop below reads three values by index, so a shorter series has to end the test
        // here.
        ASSERT_GE(got.size(), 3u) << c.text;
        for (size_t i = 0; i < 3; i++) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.text << " at " << i;
    }
}

TEST_F(Changes_test, TextValuesAreReplaced) {
    // Quotes are optional: unquoted text runs to the end of the line and loses its trailing
    // blanks. An empty text is stored as a single blank, not as an empty string.
    struct Case {
        const char *text;
        const char *want;
    } cases[] = {{"label :IS: 'bye'\n", "bye"}, {"label = plain words  \n", "plain words"}, {"label = ''\n", " "}};
    int n = 0;
    for (const Case &c : cases) {
        std::string name = "text" + std::to_string(n++);
        ASSERT_EQ(run_changes(name, file(name + ".cin", c.text)), RUN_DONE) << c.text;
        int h = kdf_open(run_path(name).c_str());
        ASSERT_GE(h, 0);
        // The text is looked up in the run file just opened, through its handle, and compared
        // before the files are closed.
        const char *got = stringvar_val("label", h);
        ASSERT_NE(got, nullptr) << c.text;
        EXPECT_STREQ(got, c.want) << c.text;
        close_all_kdf(1);
    }
    // A run without changes still has the model's text, so the replacements above did not stay in
    // the loaded model.
    ASSERT_EQ(run("own"), RUN_DONE);
    int h = kdf_open(run_path("own").c_str());
    EXPECT_STREQ(stringvar_val("label", h), "hello");
    close_all_kdf(1);
    Message_capture cap;
    // A text accepts = or :IS: after its name; another operator stops the run with a message of
    // its own.
    EXPECT_EQ(run_changes("bad", file("bad.cin", "label + x\n")), RUN_SETUP_FAILED);
    EXPECT_TRUE(has_message(cap, MSG_CHG_TEXT_OP));
}

// Files are applied from left to right, and a later one overrides only what it sets itself. tbl(0)
// is 0, so y at TIME 0 is c itself and tells which file won.
TEST_F(Changes_test, LaterFilesWinAndTheModelStaysAsItWas) {
    std::string a = file("a.cin", "c = 5\nk[r] = 1, 1, 1\n");
    std::string b = file("b.cin", "c = 9\n");
    ASSERT_EQ(run_changes("both", a + "," + b), RUN_DONE);
    EXPECT_FLOAT_EQ(series("both", "y")[0], 9.0f);
    // b.cin does not mention k, so the 1 from a.cin survives and z[r2] is 1 * 10.
    EXPECT_FLOAT_EQ(series("both", "z[r2]")[0], 10.0f);
    // The same files in the other order give the other c. The blanks around the comma are not part
    // of the file names.
    ASSERT_EQ(run_changes("swapped", b + " , " + a), RUN_DONE);
    EXPECT_FLOAT_EQ(series("swapped", "y")[0], 5.0f);
    // A plain run afterwards has the model's own values.
    ASSERT_EQ(run("plain"), RUN_DONE);
    EXPECT_FLOAT_EQ(series("plain", "y")[0], 2.0f);
    // The model's k[r2] is 2, hence 20, against 10 in the changed runs.
    EXPECT_FLOAT_EQ(series("plain", "z[r2]")[0], 20.0f);
}

TEST_F(Changes_test, MalformedLinesStopTheRunWithFileAndLine) {
    // Each text breaks one rule of the syntax and is paired with the message for just that rule.
    // In some of them a good line comes first, which must not let the run go ahead.
    struct Case {
        const char *text;
        int message;
    } cases[] = {
        {"c =\nnosuch\n", MSG_CHG_NEXT_LINE},      // the value is looked for on the next line
        {"c = 5\nc = \n", MSG_CHG_FIRST_VALUE},
        {"c = x\n", MSG_CHG_FIRST_VALUE},
        {"k[r] = 1, x, 3\n", MSG_CHG_LATER_VALUE},
        {"c = 5\nnosuch = 3\n", MSG_CHG_UNKNOWN},
        {"y = 3\n", MSG_CHG_NOT_SETTABLE},           // an auxiliary
        {"c = 5 junk\n", MSG_CHG_TRAILING},
        {"tbl = 3\n", MSG_CHG_LOOKUP_OPEN},
        {"tbl(0,1,2,0,1)\n", MSG_CHG_ODD_COUNT},     // 5 numbers
        {"tbl(0,1)\n", MSG_CHG_FEW_POINTS},
        {"tbl(0,x,1,2)\n", MSG_CHG_FLAT_TOKEN},
        {"tbl((0,0),x)\n", MSG_CHG_POINT_OPEN},
        {"tbl((x,0))\n", MSG_CHG_POINT_X},
        {"tbl((0 0))\n", MSG_CHG_POINT_SEP},
        {"tbl((0,))\n", MSG_CHG_POINT_Y},
        {"c = 1\n= 4\n", MSG_CHG_BAD_LINE},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string name = "bad" + std::to_string(n++);
        std::string path = file(name + ".cin", c.text);
        std::string before = read_file_bytes(path);
        // Message 561 gets a known format here, so its line number and file name can be found in
        // the captured text.
        Message_capture cap({{561, "#561 %d %s"}});
        EXPECT_EQ(run_changes(name, path), RUN_SETUP_FAILED) << c.text;
        EXPECT_TRUE(has_message(cap, c.message)) << c.text;
        EXPECT_TRUE(has_message(cap, MSG_CHANGES_FAILED)) << c.text;
        // The report names the file and a line of it.
        bool located = false;
        for (auto &m : cap.messages())
            if (m.number == 561 && m.text.find(path) != std::string::npos) located = true;
        EXPECT_TRUE(located) << c.text;
        // The failure has to come before any output, so no run file of that name may exist.
        EXPECT_FALSE(has_run(name)) << c.text;
        EXPECT_EQ(read_file_bytes(path), before) << "the input was changed";
    }
}

TEST_F(Changes_test, TheReportNamesTheLineOfTheError) {
    std::string path = file("lines.cin", "c = 1\n! comment\nk[r] = 1,2,3\nnosuch = 1\n");
    Message_capture cap({{561, "#561 %d %s"}});
    EXPECT_EQ(run_changes("lines", path), RUN_SETUP_FAILED);
    // Comment lines count: the unknown name stands on the fourth line of the file, after a comment
    // on the second. The search is for a prefix, and the blank after the 4 keeps a number such as
    // 40 from matching.
    bool line4 = false;
    for (auto &m : cap.messages())
        if (m.number == 561 && m.text.rfind("#561 4 ", 0) == 0) line4 = true;
    EXPECT_TRUE(line4);
}

TEST_F(Changes_test, AMissingFileIsRefused) {
    Message_capture cap;
    EXPECT_EQ(run_changes("missing", dir_ + "/nosuch.cin"), RUN_SETUP_FAILED);
    EXPECT_TRUE(has_message(cap, MSG_CHG_OPEN));
    EXPECT_FALSE(has_run("missing"));
}

// Reads the list with rd_chg itself, since the result to check is the flag byte of each value and
// not a saved series. The keywords are accepted in capitals and in small letters.
TEST_F(Changes_test, QuietWarningsAreRecordedPerElement) {
    std::string path = file("quiet.cin", ":ABOVE z[r2]\n:nodata c\n");
    uint8_t above[3] = {0, 0, 0}, nodata = 0;
    // Read inside a run set-up of our own, so that the bits can be looked at.
    GV.sim_phase = 4;
    GV.run_pool = _blk_start(0);
    // Level slots and other slots together are the length of the value array, which the copy below
    // relies on.
    SS.n_values = model_header(st_)->n_level_slots + model_header(st_)->n_other_slots;
    GV.message_exceptions = nullptr;
    // rd_chg is handed a writable, NUL-terminated buffer, so the path is copied into a vector and
    // closed by hand.
    std::vector<char> list(path.begin(), path.end());
    list.push_back(0);
    float *values = GV.values;
    std::vector<float> copy(values, values + SS.n_values);
    // The reader works on a copy, so nothing it sets can reach the model's own values.
    GV.values = copy.data();
    EXPECT_EQ(rd_chg(list.data(), nullptr, 0, 0), 1);
    uint32_t off;
    const char *names[3] = {"z[r1]", "z[r2]", "z[r3]"};
    for (int i = 0; i < 3; i++) {
        // The offset found for a name serves as the index into both the values and the flags.
        ASSERT_NE(var_type_off(st_, names[i], nullptr, &off, 0, 0), 0);
        // With no flag array the value is taken as 0, so the checks below fail instead of a null
        // pointer being read.
        above[i] = GV.message_exceptions ? GV.message_exceptions[off] : 0;
    }
    // From here on off belongs to c, and the silent part below uses it again.
    ASSERT_NE(var_type_off(st_, "c", nullptr, &off, 0, 0), 0);
    nodata = GV.message_exceptions ? GV.message_exceptions[off] : 0;
    EXPECT_EQ(above[0], 0);
    EXPECT_EQ(above[1], MSGX_ABOVE);
    EXPECT_EQ(above[2], 0);
    EXPECT_EQ(nodata, MSGX_NODATA);

    // The silent mode (a run from the modification level) takes only the
    // quiet warnings: no values, no messages, and bad lines pass unreported.
    GV.message_exceptions = nullptr;
    std::string silent = file("silent.cin", "c = 99\n:BELOW c\nthis is !! no change\n");
    std::vector<char> silent_list(silent.begin(), silent.end());
    silent_list.push_back(0);
    Message_capture cap;
    const float c_before = GV.values[off];
    EXPECT_EQ(rd_chg(silent_list.data(), nullptr, 2, 0), 1);
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_EQ(GV.values[off], c_before);
    ASSERT_NE(GV.message_exceptions, nullptr);
    // The flags were dropped before this second read, so c has only the new bit and not the
    // no-data bit from the first.
    EXPECT_EQ(GV.message_exceptions[off], MSGX_BELOW);
    // The model's array goes back before the copy is destroyed at the end of the test.
    GV.values = values;
    blk_clear(GV.run_pool);
    GV.run_pool = nullptr;
    GV.message_exceptions = nullptr;
    GV.file_sources = nullptr;
    GV.sim_phase = 0;
}

// Ids are given in order of first use and compare names without regard to case. Here one, two and
// f3 to f254 take 1 to 254; late is the 255th name and later the 256th, and both get 255. Since
// that id can stand for several files, its name is only a question mark.
TEST_F(Changes_test, SourceIdsCountDistinctFilesUpTo255) {
    GV.sim_phase = 4;
    GV.run_pool = _blk_start(0);
    GV.file_sources = nullptr;
    EXPECT_EQ(_get_file_source_id("/a/one.cin"), 1);
    EXPECT_EQ(_get_file_source_id("/b/ONE.kdf"), 1);  // same name without folder and ending
    EXPECT_EQ(_get_file_source_id("two"), 2);
    for (int i = 3; i <= 254; i++) EXPECT_EQ(_get_file_source_id(("f" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(_get_file_source_id("late"), 255);
    EXPECT_EQ(_get_file_source_id("later"), 255);
    EXPECT_STREQ(file_source_name(255), "?");
    blk_clear(GV.run_pool);
    GV.run_pool = nullptr;
    GV.file_sources = nullptr;
    GV.sim_phase = 0;
    // Outside a run set-up there is no table to enter a name in, and the id is 0.
    EXPECT_EQ(_get_file_source_id("x"), 0);
}

TEST_F(Changes_test, AddedFilesChangeOnlyTheModificationLevel) {
    ASSERT_EQ(_setup_mod_level(), 1);
    std::string a = file("a.cin", "c = 7\n");
    EXPECT_EQ(add_changes_file(a.c_str()), 1);
    // The added file acts only on a run that asks for the level; the plain run after it still
    // starts y at 2.
    ASSERT_EQ(run_with("mod", [](RunRequest &rq) { rq.use_mod_level = 1; }), RUN_DONE);
    EXPECT_FLOAT_EQ(series("mod", "y")[0], 7.0f);
    ASSERT_EQ(run("own"), RUN_DONE);
    EXPECT_FLOAT_EQ(series("own", "y")[0], 2.0f);
    _reset_mod_level();
    EXPECT_EQ(GV.mod_values, nullptr);
}

}  // namespace

namespace {

TEST_F(Changes_test, ASensitivityRequestWithoutItsSaveListIsRefused) {
    // Refused, not run as a plain run and reported done.
    std::string control = file("s.vsc", "200,M,1234\nc = RANDOM_UNIFORM(1, 3)\n");
    Message_capture cap;
    EXPECT_EQ(run_with("sens",
                       [&](RunRequest &rq) {
                           // The request has a control file but names no save list.
                           rq.sensitivity = 1;
                           rq.sens_control = control.c_str();
                       }),
              RUN_SETUP_FAILED);
    EXPECT_TRUE(has_message(cap, MSG_SENS_NO_LISTS));
    EXPECT_FALSE(has_run("sens"));
}

}  // namespace

namespace {

TEST_F(Changes_test, TheModificationLevelIsWrittenAsAChangesFile) {
    ASSERT_EQ(_setup_mod_level(), 1);
    // k[r2] is set to 2, the value it already has in the model. It must therefore be absent from
    // the file of differences, yet appear when everything is written.
    std::string a = file("a.cin", "c = 5\nk[r] = 4, 2, 6\ntbl((0,1),(5,2),(10,4))\nlabel :IS: 'bye'\n");
    ASSERT_EQ(add_changes_file(a.c_str()), 1);
    std::string changes = dir_ + "/level.cin", all = dir_ + "/all.cin", own = dir_ + "/own.cin";
    ASSERT_EQ(_hold_cin_mod(changes.c_str(), 0), 1);
    // Only what differs from the model: constants, lookups, then texts.
    EXPECT_EQ(read_file_bytes(changes),
              "c = 5\nk[r1] = 4\nk[r3] = 6\ntbl(\n(0,1),(5,2),(10,4))\nlabel :IS: bye\n");
    // Mode 1 writes the unchanged values as well, where mode 0 above left them out.
    ASSERT_EQ(_hold_cin_mod(all.c_str(), 1), 1);
    EXPECT_NE(read_file_bytes(all).find("k[r2] = 2\n"), std::string::npos);
    // The level is dropped so that the two runs below get their changes from their files alone.
    _reset_mod_level();

    // The written file gives the run the changed values back.
    ASSERT_EQ(run_changes("from_level", changes), RUN_DONE);
    ASSERT_EQ(run_changes("from_original", a), RUN_DONE);
    for (const char *var : {"y", "z[r1]", "z[r2]", "z[r3]"})
        EXPECT_EQ(series("from_level", var), series("from_original", var)) << var;

    // Mode 2 writes the model's own values and drops the level.
    ASSERT_EQ(_setup_mod_level(), 1);
    ASSERT_EQ(_hold_cin_mod(own.c_str(), 2), 1);
    EXPECT_EQ(GV.mod_values, nullptr);
    EXPECT_NE(read_file_bytes(own).find("c = 2\n"), std::string::npos);
    EXPECT_NE(read_file_bytes(own).find("tbl(\n(0,0),(10,10))\n"), std::string::npos);
}

TEST_F(Changes_test, ALevelOfAnotherVersionOfTheModelIsDropped) {
    ASSERT_EQ(_setup_mod_level(), 1);
    // A reference, so the stamp of the loaded model is altered in place and can be put back
    // afterwards.
    char &first = st_extension(st_)->header.stamp[0];
    const char kept = first;
    first = kept == 'X' ? 'Y' : 'X';
    std::string path = dir_ + "/stale.cin";
    Message_capture cap;
    // Starting at 1 means that a 0 can come only from the call returning it, not from a call that
    // was abandoned.
    int r = 1;
    run_with_top_recovery([&] { r = _hold_cin_mod(path.c_str(), 0); });
    first = kept;
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(has_message(cap, 1016));
    EXPECT_EQ(GV.mod_values, nullptr);
    // The file is created all the same, but holds just this message and no assignments.
    EXPECT_EQ(read_file_bytes(path), "#1017");
}

}  // namespace
