// The files a model's equations name (direct data, workbooks, stored runs)
// lie beside the model: every data-reading function gives the same values
// whether the model runs in its own folder, from another working folder, as
// a package run from another folder, or by a command script, a sensitivity
// run or a conversion started elsewhere.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "model/store/container.h"
#include "rundata/exchange/data_links.h"
#include "runtime/trust.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

const std::string FIXTURES = std::string(KES_TEST_DATA) + "/fixtures/";

// The model that stores the run the other one reads.
std::string base_text() {
    return "{UTF-8}\n" + entry("stock = INTEG(flow, 1)") + entry("flow = 1") + entry("k = 3") +
           entry("x = 2 + 2 * stock") + control_text(0, 4, 1, "1");
}

// One equation for every function that reads a file named in the model.
std::string reader_text() {
    return "{UTF-8}\n"
           "plant : GET DIRECT SUBSCRIPT('plants.tab', '\\t', 'A1', 'A', 'p')\n\t~\t\n\t~\t\n\t|\n\n"
           "row : r1, r2\n\t~\t\n\t~\t\n\t|\n\ncol : c1, c2, c3\n\t~\t\n\t~\t\n\t|\n\n"
           "e : e1, e2\n\t~\t\n\t~\t\n\t|\n\n" +
           entry("dd := GET DIRECT DATA('dat.tab', '', 'A', 'B1')") +
           entry("dc = GET DIRECT CONSTANTS('dat.tab', '', 'D1')") +
           entry("dl(GET DIRECT LOOKUPS('dat.tab', '', 'A', 'B1'))") + entry("dlv = dl(Time)") +
           entry("cap[plant] = 5") + entry("caps = SUM(cap[plant!])") +
           entry("xc[row, col] = GET XLS CONSTANTS('named.xls', 'Values', 'valuev')") +
           entry("xd[e] := GET XLS DATA('named.xls', 'Values', 'times_down', 'sales_down')") +
           entry("xl(GET XLS LOOKUPS('named.xls', 'Values', 'times_across', 'price_across'))") +
           entry("xlv = xl(Time * 5)") + entry("rc = GET RUN CONSTANTS('base.kdf', 'k', 0)") +
           entry("rd := GET RUN DATA('base.kdf', 'stock', 0, 0)") +
           entry("rl(GET RUN LOOKUPS('base.kdf', 'x', 0, 0))") + entry("rlv = rl(Time)") +
           entry("total = dd + dc + dlv + caps + xc[r2, c3] + xd[e2] + xlv + rc + rd + rlv") +
           entry("vary = 1") + control_text(0, 3, 1, "1");
}

class Model_named_files : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_temp_dir("kes_named");
        ASSERT_FALSE(root.empty());
        model = root + "/m";
        std::filesystem::create_directories(model);
        std::filesystem::create_directories(root + "/p");
        std::filesystem::create_directories(root + "/elsewhere");
        spit(model + "/dat.tab", "0\t10\t\t2.5\n1\t11\n2\t12\n3\t13\n");
        spit(model + "/plants.tab", "1\n2\n3\n");
        spit(model + "/named.xls", slurp(FIXTURES + "named_biff8.xls"));
        spit(model + "/base.kmt", base_text());
        spit(model + "/x.kmt", reader_text());
        ASSERT_EQ(run_in(model, "kmt2kmf", {"base.kmt", "base.kmf"}), 0);
        ASSERT_EQ(run_in(model, "kesrun", {"base.kmf", "--run", "base"}), 0);
        // Converted from another folder: the subscript file is read beside the text.
        ASSERT_EQ(run_in(root + "/elsewhere", "kmt2kmf", {"../m/x.kmt", "../m/x.kmf"}, &said), 0) << said;
        ASSERT_EQ(run_in(model, "kespack",
                         {"../p/x.kpm", "x.kmf", "dat.tab", "plants.tab", "named.xls", "base.kdf"}, &said),
                  0)
            << said;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    int run_in(const std::string &folder, const char *program, const std::vector<std::string> &args,
               std::string *out = nullptr) {
        std::string text;
        const int status = run_program(program, args, folder, &text, true, true);
        if (out) *out = text;
        return status;
    }
    std::string root, model, said;
};

}  // namespace

TEST_F(Model_named_files, EveryReaderGivesTheSameValuesFromEveryFolder) {
    // In the model's own folder: the values the files hold.
    ASSERT_EQ(run_in(model, "kesrun", {"x.kmf", "--tab", "here.tab"}, &said), 0) << said;
    const std::string here = slurp(model + "/here.tab");
    for (const char *row : {"dd\t10\t11\t12\t13\t\n", "dc\t2.5\n", "dlv\t10\t11\t12\t13\n", "caps\t15\t15\t15\t15\n",
                            "xc[r2,c3]\t6\n", "xd[e2]\t20\t21\t22\t23\t\n", "xlv\t1\t2\t3\t4\n", "rc\t3\n",
                            "rd\t1\t2\t3\t4\t5\n", "rlv\t4\t6\t8\t10\n"})
        EXPECT_NE(here.find(row), std::string::npos) << row << "\n" << here;

    const std::string elsewhere = root + "/elsewhere";
    spit(model + "/cmds.txt", "SIMULATE>RUNNAME|bycmd\nMENU>RUN1\nMENU>KDF2TAB|bycmd.kdf|bycmd.tab\n");
    spit(model + "/vary.ksc", "3,M,1\nvary = RANDOM_UNIFORM(0, 1)\n");
    spit(model + "/keep.lst", "total\n");
    struct Road {
        const char *name;
        std::vector<std::string> args;
        std::string table;  // "" when the road writes none
    } roads[] = {
        {"from another folder", {"../m/x.kmf", "--tab", "other.tab"}, elsewhere + "/other.tab"},
        {"a package from another folder", {"../p/x.kpm", "--tab", "package.tab"}, elsewhere + "/package.tab"},
        {"a command script from another folder", {"../m/x.kmf", "--commands", "../m/cmds.txt"}, model + "/bycmd.tab"},
        {"sensitivity from another folder",
         {"../m/x.kmf", "--sensitivity", "../m/vary.ksc", "--save", "../m/keep.lst", "--run", "sens"},
         ""},
    };
    for (const Road &r : roads) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(run_in(elsewhere, "kesrun", r.args, &said), 0) << said;
        EXPECT_EQ(said.find("cannot be read"), std::string::npos) << said;
        if (!r.table.empty()) { EXPECT_EQ(slurp(r.table), here); }
    }

    // A command script of another model that loads this one: the files are
    // still taken beside it, not beside the first model, whose folder holds
    // files of the same names with other values.
    spit(root + "/first.kmt", "{UTF-8}\n" + entry("a = 1") + control_text(0, 3, 1, "1"));
    ASSERT_EQ(run_in(root, "kmt2kmf", {"first.kmt", "first.kmf"}), 0);
    spit(root + "/plants.tab", "1\n2\n3\n4\n5\n6\n7\n");
    spit(root + "/dat.tab", "0\t90\t\t7.5\n1\t91\n2\t92\n3\t93\n");
    spit(root + "/load.txt", "SPECIAL>LOADMODEL|m/x.kmf\nSIMULATE>RUNNAME|loaded\nMENU>RUN1\n"
                             "MENU>KDF2TAB|loaded.kdf|loaded.tab\n");
    ASSERT_EQ(run_in(root, "kesrun", {"first.kmf", "--commands", "load.txt"}, &said), 0) << said;
    EXPECT_EQ(slurp(model + "/loaded.tab"), here);
}

// Every file the equations name is found in the model as read, each by the
// name its reader opens, and is one of the work's inputs while the model
// is: no output takes its place. A "?name" file counts once a choice is
// recorded for it.
TEST_F(Model_named_files, EveryFileTheEquationsNameIsAnInputOfTheWork) {
    setup_mutex();
    setup_model_strings();
    assign_toklist();
    Block_slot st = _read_st((model + "/x.kmf").c_str(), READ_ST_MODEL);
    ASSERT_TRUE(st);
    set_model_folder((model + "/").c_str());
    std::vector<std::string> files = model_data_files(st);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{model + "/base.kdf", model + "/dat.tab", model + "/named.xls",
                                               model + "/plants.tab"}));
    set_model_inputs(st, (model + "/x.kmf").c_str());
    for (const char *name : {"x.kmf", "dat.tab", "plants.tab", "named.xls", "base.kdf"})
        EXPECT_TRUE(output_is_input(model + "/" + name, {})) << name;
    EXPECT_FALSE(output_is_input(model + "/x.kmt", {}));
    set_model_inputs(nullptr, nullptr);
    EXPECT_FALSE(output_is_input(model + "/dat.tab", {}));
    _free_st(st);
    set_model_folder("");
    EXPECT_EQ(data_file_named("?sales"), "");
    record_xls_redirect("?sales", (model + "/dat.tab").c_str());
    EXPECT_EQ(data_file_named("?sales"), model + "/dat.tab");
    record_xls_redirect("?sales", "");
}
