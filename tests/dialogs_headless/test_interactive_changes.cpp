// Interactive changes in the modification level: a lookup point dragged in
// the editor's graph changes the next run that starts from the level (and
// not the model), a constant taken into the level likewise, and the
// pending-changes set-up loads the stored changes files and asks before
// going on without one that fails.
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/questions.h"
#include "runtime/errors.h"
#include "dialogs/interactive_changes.h"
#include "dialogs/lookup_graph.h"
#include "model/model.h"
#include "shell/sim_dispatch.h"
#include "tests/engine/run_inputs_fixture.h"

namespace {

std::string model_text() {
    return "{UTF-8}\n" + entry("c = 2") + entry("tbl( [(0,0)-(10,10)],(0,0),(10,10) )") + entry("y = tbl(Time) + c") +
           control_text(0, 4, 1, "1");
}

class Pending_changes_test : public Inputs_test {
protected:
    void SetUp() override {
        Inputs_test::SetUp();
        ASSERT_TRUE(load(model_text()));
        current_run_setup() = Model_run_setup{};
    }
    void TearDown() override {
        current_run_setup() = Model_run_setup{};
        _reset_mod_level();
        Inputs_test::TearDown();
    }
    uint32_t slot_of(const char *name) {
        uint32_t offset = 0;
        EXPECT_NE(var_type_off(st_, name, nullptr, &offset, 0, 2), 0) << name;
        return offset;
    }
    int run_from_level(const std::string &name) {
        return run_with(name, [](RunRequest &rq) { rq.use_mod_level = 1; });
    }
};

TEST_F(Pending_changes_test, ADraggedPointChangesTheNextRunFromTheLevel) {
    ASSERT_EQ(ready_interactive_changes(0, 1), 1);
    const int record = (int)slot_of("tbl");
    std::vector<float> x, y;
    ASSERT_TRUE(level_lookup_points(record, &x, &y));
    ASSERT_EQ(x, std::vector<float>({0, 10}));

    // The editor's graph, 100 pixels for 10 units: the point (10, 10) is
    // dragged up to (10, 20) after the scale is widened.
    Lookup_edit_state s;
    s.x = x, s.y = y;
    s.xmin = 0, s.xmax = 10, s.ymin = 0, s.ymax = 20;
    const Plot_rect r{0, 0, 100, 100};
    ASSERT_TRUE(lookup_press(&s, r, lookup_px(s, r, 10), lookup_py(s, r, 10), false, false));
    ASSERT_EQ(s.selected, 1);
    lookup_move(&s, r, lookup_px(s, r, 10), lookup_py(s, r, 15));
    lookup_move(&s, r, lookup_px(s, r, 10), lookup_py(s, r, 20));
    Lookup_mouse m = lookup_release(&s, r, lookup_px(s, r, 10), lookup_py(s, r, 20));
    EXPECT_EQ(s.y, std::vector<float>({0, 20}));
    int columns = 0;
    ASSERT_TRUE(write_level_lookup(record, s.x, s.y, s.count(), &columns));
    (void)m;

    ASSERT_EQ(run_from_level("dragged"), RUN_DONE);
    std::vector<float> got = series("dragged", "y");
    ASSERT_GE(got.size(), 3u);
    EXPECT_FLOAT_EQ(got[2], 2 * 2 + 2);  // tbl(2) = 4 now
    ASSERT_EQ(run("own"), RUN_DONE);
    EXPECT_FLOAT_EQ(series("own", "y")[2], 2 + 2);  // the model keeps its own points
}

TEST_F(Pending_changes_test, MorePointsGetNewColumnsAndTheLevelKeepsXAscending) {
    ASSERT_EQ(ready_interactive_changes(0, 1), 1);
    const int record = (int)slot_of("tbl");
    // A point dragged past its neighbour: the engine gets the points in x order.
    const std::vector<float> x{0, 6, 2, 10}, y{0, 6, 4, 10};
    int columns = 0;
    ASSERT_TRUE(write_level_lookup(record, x, y, 14, &columns));
    EXPECT_EQ(columns, 14);
    EXPECT_TRUE(level_lookup_fits(record, 14, columns));
    std::vector<float> lx, ly;
    ASSERT_TRUE(level_lookup_points(record, &lx, &ly));
    EXPECT_EQ(lx, std::vector<float>({0, 2, 6, 10}));
    EXPECT_EQ(ly, std::vector<float>({0, 4, 6, 10}));
    ASSERT_EQ(run_from_level("four"), RUN_DONE);
    EXPECT_FLOAT_EQ(series("four", "y")[2], 4 + 2);
    EXPECT_FALSE(write_level_lookup(record + 99, x, y, 4, &columns));
}

TEST_F(Pending_changes_test, AConstantTakenIntoTheLevelIsUsedByTheNextRun) {
    ASSERT_EQ(ready_interactive_changes(0, 1), 1);
    // The model's constants (the time controls among them), in name order.
    std::vector<Change_element> all = constant_elements(st_, 0);
    std::vector<std::string> names;
    for (const Change_element &e : all) names.push_back(e.name);
    EXPECT_EQ(names, std::vector<std::string>({"c", "FINAL TIME", "INITIAL TIME", "SAVEPER", "TIME STEP"}));
    std::string c_name = "c";
    std::vector<Change_element> list = constant_elements(st_, _hfind(st_, &c_name[0]));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "c");
    float v = 0;
    ASSERT_TRUE(level_value(list[0].offset, &v));
    EXPECT_EQ(constant_entry(list[0].name, v), "c=2");
    ASSERT_TRUE(set_level_value(list[0].offset, 2.5f));
    ASSERT_EQ(run_from_level("typed"), RUN_DONE);
    EXPECT_FLOAT_EQ(series("typed", "y")[0], 2.5f);
    EXPECT_EQ(lookup_elements(st_, 0).size(), 1u);
    EXPECT_EQ(entry_symbol_name("k[r1]=3"), "k");
    EXPECT_EQ(entry_symbol_name("c =2"), "c");
}

TEST_F(Pending_changes_test, StoredChangesFilesAreAppliedUnlessLeftOut) {
    current_run_setup().changes_files = file("a.cin", "c = 5\n");
    const uint32_t c = slot_of("c");
    ASSERT_EQ(ready_interactive_changes(0, 1), 1);
    float v = 0;
    ASSERT_TRUE(level_value(c, &v));
    EXPECT_FLOAT_EQ(v, 5);
    // A fresh level each time: left out, the model's value.
    ASSERT_EQ(ready_interactive_changes(0, 0), 1);
    ASSERT_TRUE(level_value(c, &v));
    EXPECT_FLOAT_EQ(v, 2);
    // The engine's own pointers are left as they were.
    EXPECT_NE(GV.values, GV.mod_values);
}

int Answer = 0;
std::vector<std::string> Asked;
int answer_box(const char *text, const char *, unsigned) {
    Asked.push_back(text ? text : "");
    return Answer;
}

TEST_F(Pending_changes_test, AFailingChangesFileAsksWhetherToGoOnWithoutIt) {
    Dialog_hooks hooks{};
    hooks.message_box = answer_box;
    Dialog_hooks saved = set_dialog_hooks(hooks);
    const bool auto_answer = GGV.auto_answer;
    GGV.auto_answer = 0;
    const std::string missing = dir_ + "/missing.cin";
    struct Case {
        int answer;
        int result;
        bool list_kept;
    } cases[] = {{7, 0, true}, {6, 1, false}};  // No, Yes
    for (const Case &k : cases) {
        SCOPED_TRACE(k.answer);
        current_run_setup().changes_files = missing;
        Answer = k.answer;
        Asked.clear();
        Message_capture cap({{MSG_PENDING_CHANGES_FAILED, "%s"}});
        EXPECT_EQ(ready_interactive_changes(0, 1), k.result);
        ASSERT_EQ(Asked.size(), 1u);  // asked once (Yes builds the level again without asking)
        EXPECT_NE(Asked[0].find("missing.cin"), std::string::npos) << Asked[0];
        EXPECT_EQ(current_run_setup().changes_files.empty(), !k.list_kept);
        EXPECT_NE(GV.mod_values, nullptr);  // the level stands either way
    }
    // Read without the changes files: no question.
    current_run_setup().changes_files = missing;
    Asked.clear();
    EXPECT_EQ(ready_interactive_changes(0, 0), 1);
    EXPECT_TRUE(Asked.empty());
    GGV.auto_answer = auto_answer;
    set_dialog_hooks(saved);
}

TEST_F(Pending_changes_test, ARunThatCannotBeResumedFromIsReported) {
    current_run_setup().resume_run = dir_ + "/nothing";
    Message_capture cap;
    EXPECT_EQ(ready_interactive_changes(0, 1), 0);
    EXPECT_TRUE(has_message(cap, MSG_PENDING_RESUME_FAILED));
    EXPECT_NE(GV.mod_values, nullptr);
    // No model: no level.
    GV.model = nullptr;
    current_run_setup().resume_run.clear();
    EXPECT_EQ(ready_interactive_changes(0, 1), 0);
    EXPECT_FALSE(have_interactive_level());
    GV.model = st_;
}

std::vector<std::string> Listed;
void list_line(int, const char *, const char *text) { Listed.push_back(text ? text : ""); }

TEST_F(Pending_changes_test, MessagesAfterTheSetUpDoNotGoToItsErrorList) {
    Dialog_hooks hooks = dialog_hooks();
    hooks.error_line = list_line;
    Dialog_hooks saved = set_dialog_hooks(hooks);
    const int no_err_file = GV.no_err_file, log_only = GV.log_only;
    struct Case {
        const char *resume;  // a base run that is not there fails the set-up
        int result;
    } cases[] = {{"", 1}, {"/nothing", 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.resume);
        GV.no_err_file = 0;
        GV.log_only = 0;
        current_run_setup().resume_run = *k.resume ? dir_ + k.resume : std::string();
        {
            Message_capture cap;
            EXPECT_EQ(ready_interactive_changes(0, 1), k.result);
        }
        EXPECT_EQ(GV.no_err_file, 0);
        EXPECT_EQ(GV.log_only, 0);
        // A low-level note shown as the program shows it: not in a list.
        Listed.clear();
        Message_sink sink = set_message_sink(display_error);
        v_error(2, "%s", "a later note");
        set_message_sink(sink);
        EXPECT_TRUE(Listed.empty()) << Listed[0];
    }
    current_run_setup().resume_run.clear();
    GV.no_err_file = no_err_file;
    GV.log_only = log_only;
    set_dialog_hooks(saved);
}

}  // namespace
