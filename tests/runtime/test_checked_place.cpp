// Acting on exactly what the folder rule checked: a name it let through is
// opened, created, replaced, deleted, renamed and copied from the checked
// folder's descriptor, so that a folder on its way that is swapped for a
// link out after the check is never followed, whatever the file layer is
// asked to do with the name (and with the files it writes beside it).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "runtime/file_replace.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;

// root/model/in is a folder of the model; root/model/swap a link to
// root/outside, which holds files of the same names as in. swap() trades
// the two places (a rename that exchanges them), as the owner of the
// model's folder can at any moment.
class Checked_place_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_mutex(); }
    void SetUp() override {
        root_ = fs::canonical(make_temp_dir("kes_place")).string();
        model_ = root_ + "/model";
        outside_ = root_ + "/outside";
        fs::create_directories(model_ + "/in");
        fs::create_directories(outside_);
        fs::create_directory_symlink("../outside", model_ + "/swap");
        for (const std::string &folder : {model_ + "/in", outside_}) {
            const std::string whose = folder == outside_ ? "victim" : "inside";
            spit(folder + "/v.txt", whose);
            spit(folder + "/x.log", whose + " log\n");
        }
        spit(model_ + "/keep.txt", "kept");
    }
    void TearDown() override {
        if (swapped_) swap();
        fs::remove_all(root_);
    }
    void swap() {
        ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, (model_ + "/in").c_str(), AT_FDCWD, (model_ + "/swap").c_str(),
                          RENAME_EXCHANGE),
                  0);
        swapped_ = !swapped_;
    }
    std::string root_, model_, outside_;
    bool swapped_ = false;
};

// What each act does between its check and itself (nothing, or the swap).
std::function<void()> Swap_on_act;
void swap_now() {
    if (Swap_on_act) Swap_on_act();
}

bool append(const char *path) {
    FILE *f = _v_fopen(path, "a");
    return f && fputs("appended\n", f) >= 0 && _v_fclose(f) == 0;
}

bool write_new(const char *path, const char *mode) {
    FILE *f = _v_fopen(path, mode);
    return f && fputs("written\n", f) >= 0 && _v_fclose(f) == 0;
}

bool create_id(const char *path) {
    const int id = _v_create(path, 0, 0);
    return id >= 0 && _v_write(id, "made", 4) == 4 && _v_close(id) == 1;
}

std::string read_back(const char *path) {
    const int id = _v_open(path, O_RDONLY);
    if (id < 0) return "(not opened)";
    char buffer[64];
    const int n = _v_read(id, buffer, sizeof buffer);
    _v_close(id);
    return std::string(buffer, n > 0 ? (size_t)n : 0);
}

bool beside_then_in_place(const char *path) {
    std::string temp;
    const int id = _v_create_beside(path, &temp, 0);
    if (id < 0) return false;
    const bool written = _v_write(id, "beside", 6) == 6 && _v_close(id) == 1;
    if (written && _v_put_in_place(temp.c_str(), path) == 1) return true;
    _v_delete_file(temp.c_str(), -1);
    return false;
}

TEST_F(Checked_place_test, AFolderSwappedForALinkAfterTheCheckIsNeverFollowed) {
    // Each act on names the rule let through (checked before the swap):
    // true when it was done.
    const struct {
        const char *what;
        std::function<bool(const std::string &model)> act;
    } cases[] = {
        {"append to a log", [](const std::string &m) { auto p = path_inside(m, "in/x.log"); return !p.empty() && (swap_now(), append(p.c_str())); }},
        {"write a new file", [](const std::string &m) { auto p = path_inside(m, "in/new.txt"); return !p.empty() && (swap_now(), write_new(p.c_str(), "w")); }},
        {"write over a file", [](const std::string &m) { auto p = path_inside(m, "in/v.txt"); return !p.empty() && (swap_now(), write_new(p.c_str(), "w")); }},
        {"create by id", [](const std::string &m) { auto p = path_inside(m, "in/v.txt"); return !p.empty() && (swap_now(), create_id(p.c_str())); }},
        {"replace whole", [](const std::string &m) { auto p = path_inside(m, "in/v.txt"); return !p.empty() && (swap_now(), replace_with_bytes(std::string(p.c_str()), "new", 3)); }},
        {"write beside, then in place", [](const std::string &m) { auto p = path_inside(m, "in/v.txt"); return !p.empty() && (swap_now(), beside_then_in_place(p.c_str())); }},
        {"delete", [](const std::string &m) { auto p = entry_inside(m, "in/v.txt"); return !p.empty() && (swap_now(), _v_delete_file(p.c_str(), 0) == 1); }},
        {"rename within", [](const std::string &m) {
             auto from = entry_inside(m, "in/v.txt");
             auto to = path_inside(m, "in/moved.txt");
             return !from.empty() && !to.empty() && (swap_now(), _v_rename(from.c_str(), to.c_str()) == 1);
         }},
        {"rename over", [](const std::string &m) {
             auto from = entry_inside(m, "keep.txt");
             auto to = path_inside(m, "in/v.txt");
             return !from.empty() && !to.empty() && (swap_now(), _v_rename(from.c_str(), to.c_str()) == 1);
         }},
        {"copy over", [](const std::string &m) {
             auto from = path_inside(m, "keep.txt");
             auto to = path_inside(m, "in/v.txt");
             return !from.empty() && !to.empty() && (swap_now(), _v_copy(from.c_str(), to.c_str(), -1) == 1);
         }},
        {"read", [](const std::string &m) {
             auto p = path_inside(m, "in/v.txt");
             if (p.empty()) return false;
             swap_now();
             const std::string got = read_back(p.c_str());
             EXPECT_NE(got, "victim");
             return got != "(not opened)";
         }},
        {"tell it is there", [](const std::string &m) { auto p = path_inside(m, "in/v.txt"); return !p.empty() && (swap_now(), _v_access(p.c_str(), 1) == 1); }},
    };
    // Each act starts from the same files.
    auto fresh = [this] {
        fs::remove_all(model_ + "/in");
        fs::create_directories(model_ + "/in");
        spit(model_ + "/in/v.txt", "inside");
        spit(model_ + "/in/x.log", "inside log\n");
        spit(model_ + "/keep.txt", "kept");
    };
    const auto outside_before = folder_listing(outside_);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // With nothing swapped the act is done, in the model's folder.
        fresh();
        Swap_on_act = nullptr;
        EXPECT_TRUE(c.act(model_));
        // Swapped between the check and the act: refused, nothing outside
        // changed.
        fresh();
        Swap_on_act = [this] { swap(); };
        EXPECT_FALSE(c.act(model_));
        EXPECT_TRUE(swapped_);
        if (swapped_) swap();
        EXPECT_EQ(listing_changes(outside_before, folder_listing(outside_)), std::vector<std::string>());
    }
    Swap_on_act = nullptr;
}

}  // namespace
