// The model settings section: a model saved with two loaded runs and a
// time axis reopens with both in order and the axis; the section is
// rewritten in place keeping the file's modification time; lines come back
// as written; changed lookups keep to their groups' room.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/builtins.h"
#include "engine/run_inputs.h"
#include "model/analysis/analysis.h"
#include "model/analysis/model_query.h"
#include "model/model.h"
#include "model/store/container.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "rundata/exchange/data_links.h"
#include "runtime/threads.h"
#include "shell/model_calendar.h"
#include "shell/model_settings.h"
#include "shell/plugin_queries.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "model/analysis/units_expr.h"
#include "model/store/symbol_types.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/settings_section.h"
#include "tools/graphic/custom_defs.h"

namespace {

std::string entry(const std::string &equation) { return equation + "\n\t~\t\n\t~\t\n\t|\n\n"; }

class Model_settings_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        dir = make_temp_dir("kes_settings");
        std::string text = "{UTF-8}\n" + entry("region : North, South") + entry("Stock = INTEG(inflow, 10)") + entry("inflow = c") + entry("c = 1") +
                           entry("tab(\n\t(0,0),(10,1))") + entry("effect = tab(Time)") +
                           entry("INITIAL TIME = 0") + entry("FINAL TIME = 10") + entry("TIME STEP = 1") +
                           entry("SAVEPER = 1");
        spit(dir + "/m.kmt", text);
        ASSERT_EQ(run_program("kmt2kmf", {dir + "/m.kmt", dir + "/m.kmf"}, dir), 0);
        ASSERT_EQ(run_program("kmt2kmf", {dir + "/m.kmt", dir + "/bare.kmf"}, dir), 0);
        ASSERT_TRUE(add_settings_section(dir + "/m.kmf"));
        for (const char *run : {"first", "second"})
            ASSERT_EQ(run_program("kesrun", {dir + "/m.kmf", "--out", dir, "--run", run}, dir), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

    Block_slot open_model() {
        Block_slot st = _read_st((dir + "/m.kmf").c_str(), READ_ST_MODEL);
        EXPECT_NE(st, nullptr);
        if (st) model_runs(st)->run_dir = dir + "/";
        return st;
    }
    void close_model(Block_slot st) {
        forget_model_runs(st);
        forget_model_settings(st);
        close_all_kdf(1);
        _free_st(st);
    }
    static std::string dir;
    Message_capture cap;
};
std::string Model_settings_test::dir;

TEST_F(Model_settings_test, two_runs_and_the_time_axis_come_back_and_the_file_keeps_its_time) {
    const std::string path = dir + "/m.kmf";
    Block_slot st = open_model();
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(_read_model_settings(st, dir.c_str(), path.c_str(), 1), 1);
    ASSERT_EQ(_load_run(st, -2, (dir + "/first.kdf").c_str(), 1, 0), 1);
    ASSERT_EQ(_load_run(st, -2, (dir + "/second.kdf").c_str(), 1, 0), 1);
    Model_runs *runs = model_runs(st);
    runs->axis_start = 2;
    runs->axis_end = 8;
    runs->axis_special = 5;
    // An old modification time, to see that it stays.
    struct timespec old_times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
    ASSERT_EQ(_write_model_settings(st, path.c_str()), 1);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000);
    const std::string section = settings_text(st, dir.c_str());
    EXPECT_EQ(section.rfind("1:first.kdf\n1:second.kdf\n", 0), 0u) << section;
    close_model(st);

    // Reopened: both runs in load order and the axis.
    st = open_model();
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(_read_model_settings(st, dir.c_str(), path.c_str(), 1), 1);
    runs = model_runs(st);
    ASSERT_EQ(runs->entries.size(), 2u);
    EXPECT_EQ(runs->entries[0].name, "first");
    EXPECT_EQ(runs->entries[1].name, "second");
    EXPECT_EQ(runs->axis_start, 2);
    EXPECT_EQ(runs->axis_end, 8);
    EXPECT_EQ(runs->axis_special, 5);
    // Written twice, the section is replaced, not added to.
    ASSERT_EQ(_write_model_settings(st, path.c_str()), 1);
    ASSERT_EQ(_write_model_settings(st, path.c_str()), 1);
    std::string bytes = slurp(path);
    EXPECT_EQ(bytes.substr(bytes.size() - section.size()), section);
    // A second set-up of the same model is refused.
    cap.clear();
    EXPECT_EQ(_read_model_settings(st, dir.c_str(), path.c_str(), 1), 0);
    EXPECT_EQ(cap.messages().size(), 1u);
    // An entry left by an earlier model in the same slot (a sketch frees
    // its model without telling) does not count as set up.
    static int earlier;
    model_settings(st)->extension = &earlier;
    EXPECT_EQ(_read_model_settings(st, dir.c_str(), path.c_str(), 0), 1);
    close_model(st);
}

TEST_F(Model_settings_test, a_model_file_without_a_section_is_left_as_it_is) {
    const std::string path = dir + "/bare.kmf";
    const std::string before = slurp(path);
    Block_slot st = _read_st(path.c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(_read_model_settings(st, dir.c_str(), path.c_str(), 1), 1);
    model_runs(st)->axis_start = 3;
    EXPECT_EQ(_write_model_settings(st, path.c_str()), 0);
    EXPECT_EQ(slurp(path), before);
    close_model(st);
}

TEST_F(Model_settings_test, lines_come_back_as_written) {
    Block_slot st = open_model();
    ASSERT_NE(st, nullptr);
    const std::string lines =
        "9:base\n21:a comment\n22:year=12*month\n30:alias one\n31:1,group\n32:3,tab\n33:(0,1),(1,2),(2,4),\n"
        "10:changes.cin\n11:opt.koc\n12:pay.kpd\n13:data.kdf\n28:post\n29:pre\n14:based\n23:4.5\n17:save.lst\n"
        "18:sens.ksc\n20:senssave.lst\n15:0,1,0,2,0,0\n19:3,4\n27:1,\n34:2,\n4:Time\n5:Stock\n35:Year\n36:%Y\n37:2000\n"
        "38:1\n39:1\n40:2\n41:1\n24:0\n25:10\n26:10\n6:North\n";
    apply_settings_text(st, lines, dir.c_str());
    // The files are kept with the endings their uses give them.
    std::string expected = lines;
    const std::pair<std::string, std::string> endings[] = {
        {"28:post\n", "28:post.cmd\n"}, {"29:pre\n", "29:pre.cmd\n"}, {"14:based\n", "14:based.kdf\n"}};
    for (const auto &e : endings) expected.replace(expected.find(e.first), e.first.size(), e.second);
    EXPECT_EQ(settings_text(st, dir.c_str()), expected);
    // Codes that are not written, and unknown ones, are ignored.
    Block_slot other = _read_st((dir + "/m.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(other, nullptr);
    apply_settings_text(other, "2:x\n3:y\n7:z\n16:w\n42:v\nnot a line\n9:name\n", dir.c_str());
    EXPECT_EQ(model_settings(other)->texts.size(), 1u);
    close_model(other);
    close_model(st);
}

// A file the section names outside the model's folder is refused with the
// commands' message, and neither used nor written back: every code that
// names a file, by "..", a full path, or a link out of the folder.
TEST_F(Model_settings_test, files_named_outside_the_models_folder_are_refused_and_dropped) {
    const Scratch_folder outside_folder("kes_settings_out");
    const std::string &outside = outside_folder.path;
    std::filesystem::create_directory_symlink(outside, dir + "/out");
    const std::string ways[] = {"../elsewhere", outside, "out"};
    const char *const named[] = {"1:", "8:", "9:", "10:changes.cin,", "11:", "12:", "13:", "14:",
                                 "17:", "18:", "20:", "28:", "29:", "30:?people="};
    for (const std::string &way : ways) {
        std::string lines;
        for (const char *n : named) lines += std::string(n) + way + "/x\n";
        Block_slot st = open_model();
        ASSERT_NE(st, nullptr);
        cap.clear();
        apply_settings_text(st, lines, dir.c_str());
        int refusals = 0;
        for (const auto &m : cap.numbers()) refusals += m == std::make_pair(8, MSG_SETTING_OUTSIDE_FOLDER);
        EXPECT_EQ(refusals, (int)(sizeof named / sizeof *named)) << way;
        const std::string kept = settings_text(st, dir.c_str());
        EXPECT_EQ(kept.find("/x"), std::string::npos) << kept;
        close_model(st);
    }
    std::filesystem::remove(dir + "/out");
}

// What the section gives is put where the model keeps it: the units
// equivalences, the option bytes, the selected subscript elements and the
// run set-up; written back and read into the model opened again, it is
// there again.
TEST_F(Model_settings_test, settings_are_applied_and_come_back_after_reopening) {
    const std::string path = dir + "/m.kmf";
    auto selected = [](Block_slot st, const char *name) {
        char text[32];
        snprintf(text, sizeof text, "%s", name);
        uint32_t p = _hfind(st, text);
        return p && symbol_at(st, p)->type == SYM_ELEMENT && (symbol_at(st, p)->flags & 0x02) != 0;
    };
    auto check = [&](Block_slot st, const char *when) {
        const char *groups = units_equivs_of(st_extension(st));
        ASSERT_NE(groups, nullptr) << when;
        EXPECT_STREQ(_uequiv2str(groups, nullptr), "person,people") << when;
        EXPECT_EQ(model_header(st)->check_options, 9) << when;
        EXPECT_EQ(model_header(st)->write_options, 1) << when;
        EXPECT_FALSE(selected(st, "North")) << when;
        EXPECT_TRUE(selected(st, "South")) << when;
        Model_run_setup setup;
        run_setup_from_settings(*model_settings(st), &setup);
        EXPECT_EQ(setup.run_name, "base") << when;
        EXPECT_EQ(setup.changes_files, "changes.cin") << when;
        EXPECT_EQ(setup.method, 2) << when;
        EXPECT_TRUE(setup.kalman) << when;
        EXPECT_TRUE(setup.resume_at_time) << when;
        EXPECT_FLOAT_EQ(setup.resume_time, 4.5f) << when;
    };
    Block_slot st = open_model();
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(_read_model_settings(st, dir.c_str(), path.c_str(), 1), 1);
    apply_settings_text(st, "9:base\n22:person,people\n10:changes.cin\n23:4.5\n15:0,0,1,2,0,0\n27:9,\n34:1,\n6:South\n",
                        dir.c_str());
    check(st, "applied");
    ASSERT_EQ(_write_model_settings(st, path.c_str()), 1);
    close_model(st);

    st = open_model();
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(_read_model_settings(st, dir.c_str(), path.c_str(), 1), 1);
    check(st, "reopened");
    close_model(st);
}

TEST_F(Model_settings_test, changed_lookups_keep_to_their_groups) {
    Block_slot st = open_model();
    ASSERT_NE(st, nullptr);
    std::string lines = "31:3,g\n";
    for (int i = 0; i < 11; i++) lines += "32:2,tab\n";
    lines += "33:(1,2),(3,x),(5,6),(7,8),\n31:0,bad\n32:1,lost\n";
    cap.clear();
    apply_settings_text(st, lines, dir.c_str());
    const Model_settings *s = model_settings(st);
    ASSERT_EQ(s->lookup_groups.size(), 1u);
    EXPECT_EQ(s->lookup_groups[0].capacity, 10);
    ASSERT_EQ(s->lookup_groups[0].lookups.size(), 10u);
    // The eleventh lookup has no room; the points go to the tenth: a pair
    // that cannot be read is left out, and no more than declared are kept.
    const Changed_lookup &last = s->lookup_groups[0].lookups.back();
    EXPECT_EQ(last.x, (std::vector<float>{1, 5}));
    EXPECT_EQ(cap.numbers(),
              (std::vector<std::pair<int, int>>{{5, MSG_SETTINGS_GROUP_FULL}, {5, MSG_SETTINGS_GROUP_COUNT}}));
    // Seventeen groups: the last is refused.
    Block_slot other = _read_st((dir + "/m.kmf").c_str(), READ_ST_MODEL);
    std::string many;
    for (int i = 0; i < 17; i++) many += "31:1,g" + std::to_string(i) + "\n";
    cap.clear();
    apply_settings_text(other, many, dir.c_str());
    EXPECT_EQ(model_settings(other)->lookup_groups.size(), 16u);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, MSG_SETTINGS_GROUPS_FULL}}));
    close_model(other);
    close_model(st);
}

// A changed lookup becomes the model's own (its points sorted by x, more
// than the lookup had before); a name the model has no lookup of is
// dropped; the points are written back as the model holds them.
TEST_F(Model_settings_test, changed_lookups_go_into_the_model_and_are_written_back) {
    Block_slot st = open_model();
    ASSERT_NE(st, nullptr);
    _analyze_eq(st, 1, 1);  // as a model is opened: its lookups are made before the settings are read
    uint32_t record = 0;
    ASSERT_EQ(var_type_off(st, "tab", nullptr, &record, 0, 2), SYM_LOOKUP);
    std::vector<float> x, y;
    ASSERT_TRUE(model_lookup_points(st, (int)record, &x, &y));
    EXPECT_EQ(x, (std::vector<float>{0, 10}));
    apply_settings_text(st, "31:2,changed\n32:3,tab\n33:(10,5),(0,1),(5,3),\n32:1,c\n33:(1,1),\n", dir.c_str());
    ASSERT_TRUE(model_lookup_points(st, (int)record, &x, &y));
    EXPECT_EQ(x, (std::vector<float>{0, 5, 10}));
    EXPECT_EQ(y, (std::vector<float>{1, 3, 5}));
    const Model_settings *s = model_settings(st);
    ASSERT_EQ(s->lookup_groups.size(), 1u);
    ASSERT_EQ(s->lookup_groups[0].lookups.size(), 1u);  // "c" is a constant, not a lookup
    // Fewer points later: written in place; the text carries what the model holds.
    ASSERT_TRUE(put_model_lookup(st, (int)record, {2, 1}, {4, 2}));
    const std::string text = settings_text(st, dir.c_str());
    EXPECT_NE(text.find("31:1,changed\n32:2,tab\n33:(1,2),(2,4),\n"), std::string::npos) << text;
    // A record the model does not have takes nothing.
    EXPECT_FALSE(put_model_lookup(st, (int)model_header(st)->n_lookups, {1}, {1}));
    close_model(st);
}

TEST_F(Model_settings_test, the_custom_graph_file_is_read_and_named_again) {
    spit(dir + "/graphs.kgd", ":GRAPH stock\n:VAR Stock\n");
    Block_slot st = open_model();
    ASSERT_NE(st, nullptr);
    apply_settings_text(st, "8:graphs\n", dir.c_str());
    Custom_set *set = custom_set(model_header(st)->tool_set_index);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->defs.size(), 1u);
    EXPECT_EQ(set->defs[0].name, "stock");
    EXPECT_NE(settings_text(st, dir.c_str()).find("8:graphs.kgd\n"), std::string::npos);
    // Plug-ins ask for the set's file and the names of its graphs.
    install_plugin_queries();
    void *model_before = GV.model;
    GV.model = st;
    char buf[512];
    const int need = kestro_intern_get_info(8, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), set->file);
    EXPECT_EQ(need, (int)set->file.size() + 2);
    EXPECT_EQ(kestro_intern_get_info(9, buf, sizeof buf), 7);
    EXPECT_EQ(std::string(buf, 7), std::string("stock\0\0", 7));
    GV.model = model_before;
    close_model(st);
}

// A model whose settings give a date basis reads model time as dates of
// that calendar (the run made by kesrun, and the built-in in the program);
// without one the readings are NA. Plug-ins get the time axis and the
// spreadsheet aliases of the settings.
TEST_F(Model_settings_test, model_time_reads_as_dates_of_the_settings_calendar) {
    const std::string text = "{UTF-8}\n" + entry("day = GET TIME VALUE(0, 0, 4)") +
                             entry("month = GET TIME VALUE(0, 0, 3)") + entry("year = GET TIME VALUE(0, 0, 1)") +
                             entry("shifted = GET TIME VALUE(0, 0.5, 0)") + entry("INITIAL TIME = 30") +
                             entry("FINAL TIME = 33") + entry("TIME STEP = 1") + entry("SAVEPER = 1");
    spit(dir + "/dated.kmt", text);
    ASSERT_EQ(run_program("kmt2kmf", {dir + "/dated.kmt", dir + "/dated.kmf"}, dir), 0);
    ASSERT_EQ(run_program("kmt2kmf", {dir + "/dated.kmt", dir + "/undated.kmf"}, dir), 0);
    ASSERT_TRUE(add_settings_section(dir + "/dated.kmf"));
    {
        // Day 30 after 1 January 2000, counted in days.
        FILE *f = fopen((dir + "/dated.kmf").c_str(), "ab");
        ASSERT_NE(f, nullptr);
        fputs("35:Date\n37:2000\n38:1\n39:1\n40:4\n24:30\n25:33\n26:31\n30:?people=people.tab\n", f);
        fclose(f);
    }
    for (const char *model : {"dated", "undated"})
        ASSERT_EQ(run_program("kesrun", {dir + "/" + model + ".kmf", "--out", dir, "--run", model, "--tab",
                                         dir + "/" + model + ".tab"}, dir), 0);
    const std::string dated = slurp(dir + "/dated.tab");
    EXPECT_NE(dated.find("day\t31\t1\t2\t3"), std::string::npos) << dated;
    EXPECT_NE(dated.find("month\t1\t2\t2\t2"), std::string::npos) << dated;
    EXPECT_NE(dated.find("year\t2000\t2000\t2000\t2000"), std::string::npos) << dated;
    EXPECT_NE(dated.find("shifted\t30.5\t31.5\t32.5\t33.5"), std::string::npos) << dated;
    const std::string undated = slurp(dir + "/undated.tab");
    EXPECT_EQ(undated.find("day\t31"), std::string::npos) << undated;
    EXPECT_NE(undated.find("shifted\t30.5"), std::string::npos) << undated;

    // In the program: the calendar of the current model's settings.
    install_plugin_queries();
    Block_slot st = _read_st((dir + "/dated.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr);
    void *model_before = GV.model;
    const float time_before = GV.time;
    GV.model = st;
    GV.time = 59;  // 29 February 2000
    EXPECT_EQ(_GET_TIME_VALUE(0, 0, 1), (double)NA);  // no settings read yet
    ASSERT_EQ(_read_model_settings(st, dir.c_str(), "dated.kmf", 1), 1);
    EXPECT_EQ(_GET_TIME_VALUE(0, 0, 3), 2);
    EXPECT_EQ(_GET_TIME_VALUE(0, 0, 4), 29);
    EXPECT_EQ(_GET_TIME_VALUE(0, 1, 4), 1);
    EXPECT_EQ(_GET_TIME_VALUE(0, 0, 6), date2days(2000, 2, 29));
    char buf[64];
    EXPECT_EQ(kestro_intern_get_info(23, buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), std::string("30\0" "33\0" "31\0\0", 10));
    // The workbook read in its place, resolved in the model's folder.
    const std::string alias = "?people=" + std::filesystem::canonical(dir).string() + "/people.tab";
    EXPECT_EQ(kestro_intern_get_info(24, buf, sizeof buf), (int)alias.size() + 2);
    EXPECT_EQ(std::string(buf), alias);
    EXPECT_EQ(kestro_intern_get_info(8, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "?");
    GV.model = model_before;
    GV.time = time_before;
    record_xls_redirect("?people", "");
    close_model(st);
}

}  // namespace
