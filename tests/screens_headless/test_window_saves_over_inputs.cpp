// The window program's own roads to a file the user names in the file
// dialog (the model written as text, the pending changes written, a
// printout, a text window's Save as) never write over a file the work
// reads: the model made current from its file, or a file its equations
// name (a data file, also by a link or a hard link, a run it reads, the
// file of a range's elements). Each is refused with message 4800 before
// anything is written, and the file keeps its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "rundata/exchange/data_links.h"
#include "screens/dispatcher.h"
#include "shell/data_commands.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/sim_dispatch.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"
#include "tools/graphic/text_window.h"

namespace {

namespace fs = std::filesystem;

std::string Chosen;
bool choose_chosen(const File_dialog_request &, File_dialog_answer *answer) {
    answer->paths = {Chosen};
    return true;
}

std::string reader_text() {
    return "{UTF-8}\nplant : GET DIRECT SUBSCRIPT('plants.tab', '\\t', 'A1', 'A', 'p')\n\t~\t\n\t~\t\n\t|\n\n" +
           entry("dd := GET DIRECT DATA('dat.tab', '', 'A', 'B1')") +
           entry("rd := GET RUN DATA('base.kdf', 'stock', 0, 0)") + entry("c = 2") +
           entry("cap[plant] = dd + rd + c") + entry("total = SUM(cap[plant!])") + control_text(0, 2, 1, "1");
}

class Window_saves_test : public Inputs_test {
protected:
    void SetUp() override {
        Inputs_test::SetUp();
        register_data_link_hooks();
        file("dat.tab", "0\t10\n1\t11\n2\t12\n");
        file("plants.tab", "1\n2\n3\n");
        file("base.kmt", "{UTF-8}\n" + entry("stock = INTEG(1, 1)") + control_text(0, 2, 1, "1"));
        file("m.kmt", reader_text());
        ASSERT_EQ(run_program("kmt2kmf", {"base.kmt", "base.kmf"}, dir_, nullptr, false, true), 0);
        ASSERT_EQ(run_program("kesrun", {"base.kmf", "--run", "base"}, dir_, nullptr, false, true), 0);
        ASSERT_EQ(run_program("kmt2kmf", {"m.kmt", "m.kmf"}, dir_, nullptr, false, true), 0);
        fs::create_symlink("dat.tab", dir_ + "/dat-link.tab");
        fs::create_hard_link(dir_ + "/dat.tab", dir_ + "/dat-hard.tab");
        current_run_setup() = Model_run_setup{};
        // Read in its folder, as the program reads a model it opens.
        before_ = fs::current_path();
        fs::current_path(dir_);
        ASSERT_NE(_activate_offline_model(0, (dir_ + "/m.kmf").c_str(), nullptr), nullptr);
        ASSERT_TRUE(model_header((Block_slot)GV.model)->ordered) << "the model did not analyse";
        saved_hooks_ = dialog_hooks();
        Dialog_hooks hooks = saved_hooks_;
        hooks.choose_file = choose_chosen;
        set_dialog_hooks(hooks);
    }
    void TearDown() override {
        set_dialog_hooks(saved_hooks_);
        release_current_model();
        fs::current_path(before_);
        current_run_setup() = Model_run_setup{};
        _reset_mod_level();
        EV.work_dir[0] = 0;
        Inputs_test::TearDown();
    }
    Dialog_hooks saved_hooks_;
    fs::path before_;
};

TEST_F(Window_saves_test, NoSaveOrPrintoutTakesThePlaceOfAFileTheWorkReads) {
    // The changes are written only when some are pending.
    ASSERT_EQ(_do_screen_command(nullptr, nullptr, "SIMULATE>SETVAL|c=5", 0, 0, nullptr), 1);
    const struct {
        const char *what;
        std::function<void()> save;
    } roads[] = {
        {"the model written as text", [] { write_model_text_command(); }},
        {"the changes written", [] { write_changes_file_command(); }},
        {"a printout", [] { EXPECT_EQ(ask_print_file("view"), ""); }},
        {"a text window's Save as", [] { EXPECT_FALSE(save_text_as("a table\n", TABLE_FILE_KIND)); }},
    };
    const struct {
        const char *what, *name, *file;  // the name chosen, the input it leads to
    } inputs[] = {
        {"the model", "m.kmf", "m.kmf"},
        {"a data file the model reads", "dat.tab", "dat.tab"},
        {"that file by a link", "dat-link.tab", "dat.tab"},
        {"that file by a hard link", "dat-hard.tab", "dat.tab"},
        {"a run the model reads", "base.kdf", "base.kdf"},
        {"the file of a range's elements", "plants.tab", "plants.tab"},
    };
    for (const auto &road : roads)
        for (const auto &input : inputs) {
            SCOPED_TRACE(std::string(road.what) + " over " + input.what);
            const std::string bytes = slurp(dir_ + "/" + input.file);
            Chosen = dir_ + "/" + input.name;
            Message_capture cap({{4800, "#4800 %s is %s"}});
            road.save();
            EXPECT_TRUE(has_message(cap, 4800));
            EXPECT_EQ(slurp(dir_ + "/" + input.file), bytes);
            EXPECT_TRUE(fs::is_symlink(dir_ + "/dat-link.tab"));
        }
}

}  // namespace
