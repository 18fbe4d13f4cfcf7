// Every kind of file the program replaces, each by the road a user takes
// to it (a program's option, a command of a script, the settings), asks
// the one replace question: an old file keeps its permissions, a
// write-protected one is refused and left as it was, a name that is a link
// to a file in its folder is written through (the link stays), and a link
// out of the folder is refused with the file it leads to untouched. The
// user's own settings file alone follows a link anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "model/model.h"
#include "model/store/byte_order.h"
#include "model/store/container.h"
#include "runtime/settings.h"
#include "runtime/threads.h"
#include "shell/model_settings.h"
#include "shell/runs_list.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_folder_script.h"
#include "tests/support/run_program.h"
#include "tests/support/settings_section.h"
#include "tools/graphic/custom_defs.h"

namespace {

namespace fs = std::filesystem;

const char *const OLD = "the old file\n";

mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

enum Way { KEPT_MODE, WRITE_PROTECTED, LINK_IN, LINK_OUT };
const char *const WAY_NAMES[] = {"an old file", "a write-protected file", "a link within the folder",
                                 "a link out of the folder"};

class Replacing_writers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        base_ = make_temp_dir("kes_writers");
        spit(base_ + "/m.kmt", Outside_folder_script::Model);
        ASSERT_EQ(run_program("kmt2kmf", {base_ + "/m.kmt", base_ + "/m.kmf"}, base_), 0);
        ASSERT_EQ(run_program("kesrun", {base_ + "/m.kmf", "--out", base_, "--run", "base"}, base_), 0);
        native_ = slurp(base_ + "/m.kmf");
        foreign_ = native_;
        ASSERT_TRUE(reverse_container_bytes(&foreign_, false));
    }
    static void TearDownTestSuite() { fs::remove_all(base_); }

    // A fresh case: the model's folder app (the model, a file to copy, a
    // folder sub) and the folder beside it.
    void fresh() {
        fs::remove_all(base_ + "/case");
        app_ = base_ + "/case/app";
        outside_ = base_ + "/case/outside";
        fs::create_directories(app_ + "/sub");
        fs::create_directories(outside_);
        fs::copy_file(base_ + "/m.kmf", app_ + "/m.kmf");
        spit(app_ + "/source.txt", "copied\n");
    }
    // A command script run on the model in app; true when no command
    // string stopped.
    bool script(const std::string &text) {
        spit(base_ + "/case/script.txt", text);
        std::string out;
        run_program("kesrun", {app_ + "/m.kmf", "--commands", base_ + "/case/script.txt"}, base_ + "/case", &out);
        return out.find(" 0 stopped") != std::string::npos;
    }

    static std::string base_, native_, foreign_;
    std::string app_, outside_;
    Message_capture capture_;
};
std::string Replacing_writers::base_, Replacing_writers::native_, Replacing_writers::foreign_;

TEST_F(Replacing_writers, EveryWriterKeepsTheModeRefusesAProtectedFileAndFollowsOnlyLinksWithin) {
    struct Writer {
        const char *kind;
        const char *name;  // the file written, in the model's folder
        // What the old file holds; the writer must put something else there.
        std::function<std::string()> old_bytes;
        // Writes the file at path; true when the writer says it did.
        std::function<bool(const std::string &path)> write;
        bool links_anywhere;
    };
    auto plain = [] { return std::string(OLD); };
    const Writer writers[] = {
        {"run file", "target.kdf", plain,
         [&](const std::string &) {
             return run_program("kesrun", {app_ + "/m.kmf", "--out", app_, "--run", "target"}, app_) == 0;
         }, false},
        {"exported table", "target.tab", plain,
         [&](const std::string &path) {
             return run_program("kesdata", {"export", base_ + "/base.kdf", "--as", "tab", "-o", path}, app_) == 0;
         }, false},
        {"changes file", "target.cin", plain,
         [&](const std::string &) { return script("SIMULATE>SETVAL|rate=3\nSIMULATE>WRITECIN|target.cin\n"); }, false},
        {"model text", "target.kmt", plain,
         [&](const std::string &path) { return run_program("kesdump", {"--text", app_ + "/m.kmf", "-o", path}, app_) == 0; },
         false},
        {"model file", "target.kmf", plain,
         [&](const std::string &path) { return run_program("kmt2kmf", {base_ + "/m.kmt", path}, app_) == 0; }, false},
        // Opening a model of the other byte order repairs it in its place.
        {"repaired model", "target.kmf", [&] { return foreign_; },
         [&](const std::string &path) {
             return run_program("kesrun", {path, "--out", app_, "--run", "repaired"}, app_) == 0;
         }, false},
        {"package", "target.kpm", plain,
         [&](const std::string &path) { return run_program("kespack", {path, app_ + "/m.kmf"}, app_) == 0; }, false},
        {"model's settings", "target.kmf",
         [&] {
             spit(base_ + "/sectioned.kmf", native_);
             EXPECT_TRUE(add_settings_section(base_ + "/sectioned.kmf"));
             return slurp(base_ + "/sectioned.kmf") + "24:1\n";
         },
         [&](const std::string &path) {
             Block_slot st = _read_st(path.c_str(), READ_ST_MODEL);
             if (!st) return false;
             _read_model_settings(st, app_.c_str(), path.c_str(), 1);
             model_runs(st)->axis_start = 7;
             const bool written = _write_model_settings(st, path.c_str()) == 1;
             forget_model_runs(st);
             forget_model_settings(st);
             _free_st(st);
             return written;
         }, false},
        // The user's own file, which the user may link where they like.
        {"settings", "target.ini", [] { return std::string("[kestro]\nKey=old\n"); },
         [&](const std::string &path) {
             _close_ini_file(0);
             const char *named = path.c_str();  // the settings file the program is started with
             if (_read_ini_file(nullptr, &named, 1) != 1) return false;
             _write_profile_string("Key", "new");
             return _close_ini_file(1) == 1;
         }, true},
        // The old file is kept as the backup first.
        {"custom graph file", "target.kgd", plain,
         [&](const std::string &path) {
             const int set = _allocate_user_cntrl(0, nullptr, nullptr);
             custom_set(set)->changed = 1;
             const bool written = _write_user_graphs(set, path.c_str()) == 1;
             _free_user_cntrl(set);
             return written;
         }, false},
        {"created file", "target.txt", plain, [&](const std::string &) { return script("FILE>CREATE|target.txt\n"); },
         false},
        {"copied file", "target.txt", plain,
         [&](const std::string &) { return script("FILE>COPY|source.txt|target.txt\n"); }, false},
        {"log", "target.log", plain, [&](const std::string &) { return script("LOG>CREATE|target.log\n"); }, false},
    };
    for (const Writer &w : writers) {
        for (Way way : {KEPT_MODE, WRITE_PROTECTED, LINK_IN, LINK_OUT}) {
            SCOPED_TRACE(std::string(w.kind) + ", " + WAY_NAMES[way]);
            fresh();
            const std::string name = app_ + "/" + w.name;
            const std::string real = way == LINK_IN    ? app_ + "/sub/real-" + w.name
                                     : way == LINK_OUT ? outside_ + "/victim-" + w.name
                                                       : name;
            const std::string old = w.old_bytes();
            spit(real, old);
            chmod(real.c_str(), way == WRITE_PROTECTED ? 0444 : 0640);
            if (way == LINK_IN) fs::create_symlink(std::string("sub/real-") + w.name, name);
            if (way == LINK_OUT) fs::create_symlink("../outside/victim-" + std::string(w.name), name);

            const bool written = w.write(name);
            const bool may = way != WRITE_PROTECTED && (way != LINK_OUT || w.links_anywhere);
            EXPECT_EQ(written, may);
            if (may) EXPECT_NE(slurp(real), old);
            else EXPECT_EQ(slurp(real), old);
            EXPECT_EQ(mode_of(real), way == WRITE_PROTECTED ? 0444u : 0640u);
            if (way == LINK_IN || way == LINK_OUT) { EXPECT_TRUE(fs::is_symlink(name)); }
            // Nothing is left beside the files.
            for (const auto &e : fs::recursive_directory_iterator(base_ + "/case"))
                EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
        }
    }
    _close_ini_file(0);
}

}  // namespace
