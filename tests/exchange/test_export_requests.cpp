// The export commands given their arguments by a command string, with the
// questions they ask answered by stand-ins for the dialogs (the first file
// chosen fixing the working folder, as in a program started on no model): a
// run or output asked for under the title the argument gives, and an output
// of the run's own name that exists already (Yes replaces it, No chooses
// another name, Cancel writes nothing).
#include "tests/exchange/small_run.h"

#include <deque>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "rundata/exchange/exchange.h"
#include "shell/data_commands.h"
#include "tests/support/file_helpers.h"

namespace {

// What the stand-in dialogs answer, in turn, the titles they were shown
// and the names the file dialogs offered.
std::deque<std::string> Files;
std::deque<int> Buttons;
std::vector<std::string> Titles, Offered;

bool choose_file(const File_dialog_request &request, File_dialog_answer *answer) {
    Titles.push_back(request.title);
    Offered.push_back(request.name);
    if (Files.empty() || Files.front().empty()) {
        if (!Files.empty()) Files.pop_front();
        return false;
    }
    answer->paths = {Files.front()};
    Files.pop_front();
    return true;
}
int message_box(const char *text, const char *, unsigned) {
    Titles.push_back(text);
    int b = Buttons.empty() ? 2 : Buttons.front();
    if (!Buttons.empty()) Buttons.pop_front();
    return b;
}

class Export_requests : public Small_run_test {
protected:
    void SetUp() override {
        Small_run_test::SetUp();
        Dialog_hooks hooks{};
        hooks.choose_file = choose_file;
        hooks.message_box = message_box;
        saved = set_dialog_hooks(hooks);
        Files.clear();
        Buttons.clear();
        Titles.clear();
        Offered.clear();
        // As the program starts on no model: no working folder yet, and the
        // current folder above the one the files are chosen in, so that a
        // chosen name relative to it names a folder below it.
        was_ = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(dir).parent_path());
        memcpy(work_was_, EV.work_dir, sizeof work_was_);
        EV.work_dir[0] = 0;
    }
    void TearDown() override {
        set_dialog_hooks(saved);
        std::filesystem::current_path(was_);
        memcpy(EV.work_dir, work_was_, sizeof work_was_);
        Small_run_test::TearDown();
    }
    // A command's options as the command layer publishes them; then the
    // command, waited for.
    void request(int (*command)(int), int format, std::vector<std::string> args) {
        args_ = args;
        texts_.clear();
        for (std::string &a : args_) texts_.push_back(&a[0]);
        EV.open_args = texts_.data();
        EV.open_arg_count = (uint8_t)texts_.size();
        command(format);
        ASSERT_TRUE(data_commands_idle(20000));
        EXPECT_EQ(EV.open_arg_count, 0);  // the arguments serve one request only
    }
    Dialog_hooks saved{};
    std::filesystem::path was_;
    char work_was_[sizeof EV.work_dir];
    std::vector<std::string> args_;
    std::vector<char *> texts_;
};

int sens_command(int) { return export_sensitivity_command(); }
int game_decisions(int) { return game_decisions_command(); }

// Whether a level-8 message said that an output is one of the work's inputs.
bool refused_over_input(const Message_capture &cap) {
    for (auto &m : cap.numbers())
        if (m.first == 8 && m.second == 4800) return true;
    return false;
}

}  // namespace

TEST_F(Export_requests, AskingFormsAndTheReplaceQuestion) {
    const std::string own = path("run.tab"), other = path("other.tab");
    // Without a language file a numbered text reads "#number".
    const std::string replace = "#1996", export_as = "#1994";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::deque<std::string> files;
        std::deque<int> buttons;
        std::vector<std::string> titles;
        const char *written;  // the file written ("" none); run.tab starts as "old"
    } cases[] = {
        {"the run's name, free", {run}, {}, {}, {}, "run.tab"},
        {"Yes replaces", {run, ""}, {}, {6}, {replace}, "run.tab"},
        {"No chooses another", {run}, {other}, {7}, {replace, export_as}, "other.tab"},
        {"Cancel writes nothing", {run}, {}, {2}, {replace}, ""},
        {"the run asked for", {"?Pick the run", other}, {run}, {}, {"Pick the run"}, "other.tab"},
        {"the output asked for", {run, "?Where to"}, {other}, {}, {"Where to"}, "other.tab"},
        {"a cancelled output", {run, "?Where to"}, {""}, {}, {"Where to"}, ""},
        {"! the run's name without asking", {run, "!"}, {}, {}, {}, "run.tab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) != "the run's name, free") spit(own, "old");
        else std::filesystem::remove(own);
        std::filesystem::remove(other);
        Files = c.files;
        Buttons = c.buttons;
        Titles.clear();
        request(export_runs_command, EXPORT_TAB, c.args);
        EXPECT_EQ(Titles, c.titles);
        const std::string written = *c.written ? path(c.written) : std::string();
        if (written.empty() || written != own) { EXPECT_TRUE(!std::filesystem::exists(own) || slurp(own) == "old"); }
        if (!written.empty()) { EXPECT_EQ(slurp(written).rfind("Time\t0\t1\t2", 0), 0u) << slurp(written); }
        if (written != other) { EXPECT_FALSE(std::filesystem::exists(other)); }
    }
}

// The sensitivity export of a run that holds no sensitivity simulations
// says so and leaves the file of its name as it was.
TEST_F(Export_requests, SensitivityExportOfAnOrdinaryRun) {
    const std::string out = path("s.tab");
    spit(out, "old");
    cap.clear();
    request(sens_command, 0, {run, out});
    EXPECT_EQ(slurp(out), "old");
    bool said = false;
    for (auto &m : cap.numbers()) said |= m.first == 6 && m.second == 2153;
    EXPECT_TRUE(said);
}

// An output that is one of the files the command reads (the run, or the
// data list a command names) is refused at once: the only question asked
// is the one of the file to write, never whether to replace it, and the
// input stays as it was. From the menu the run and the output are chosen
// in dialogs; from a command its arguments give them.
TEST_F(Export_requests, AnOutputThatIsAnInputIsRefusedWithoutTheReplaceQuestion) {
    const std::string list = path("run.tab");
    spit(list, "Level\n");
    const std::string export_as = "#1994";
    struct Case {
        const char *what;
        int (*command)(int);
        int format;
        std::vector<std::string> args;  // none: the menu's dialogs
        std::deque<std::string> files;
        size_t titles;                  // dialogs shown
    } cases[] = {
        {"menu export", export_runs_command, EXPORT_TAB, {}, {run, run}, 2},
        {"asked output", export_runs_command, EXPORT_TAB, {run, "?Where to"}, {run}, 1},
        {"the list as the default output", export_runs_command, EXPORT_TAB, {run, "", list}, {}, 0},
        {"sensitivity export", sens_command, 0, {}, {run, run}, 2},
        {"game decisions", game_decisions, 0, {}, {run, run}, 2},
    };
    const std::string run_bytes = slurp(run), list_bytes = slurp(list);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Files = c.files;
        Buttons = {6};  // a replace question, were one asked, would be answered Yes
        Titles.clear();
        cap.clear();
        request(c.command, c.format, c.args);
        EXPECT_EQ(Titles.size(), c.titles);
        EXPECT_EQ(Buttons.size(), 1u) << "a question was asked";
        EXPECT_TRUE(refused_over_input(cap));
        EXPECT_EQ(slurp(run), run_bytes);
        EXPECT_EQ(slurp(list), list_bytes);
    }
}

// The game decisions are offered under a name of their own: the run's
// name with the decisions' ending, or the first numbered one no file has.
TEST_F(Export_requests, GameDecisionsAreOfferedANameNoFileHas) {
    for (const char *taken : {"", "run.gin", "run-2.gin"}) {
        SCOPED_TRACE(taken);
        if (*taken) spit(path(taken), "taken");
        Files = {run, ""};  // the run, then the output dialog cancelled
        Offered.clear();
        request(game_decisions, 0, {});
        ASSERT_EQ(Offered.size(), 2u);
        const std::string expected = !*taken ? "run.gin" : std::string(taken) == "run.gin" ? "run-2.gin" : "run-3.gin";
        EXPECT_EQ(Offered[1], expected);
    }
}
