// The bundle installer's helper run as a program (success, refused and
// hostile targets, a failed copy leaving the old bundle) and its front
// end's logic with a stand-in for pkexec.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>

#include "installer/bundle/bundle_files.h"
#include "installer/bundle/bundle_front.h"
#include "installer/bundle/bundle_helper.h"
#include "installer/run_program.h"
#include "tests/support/file_helpers.h"

namespace {

// Most tests here build a throwaway folder holding a small medium and a target with an older
// bundle, start a copy of the helper from that medium, and compare both its printed reply and what
// is then on disk. The reply is read as lines that begin with a status digit, 0 for success and 1
// for refusal or failure. One test calls the install routine inside the test process instead,
// because it has to act between the check and the copy. The front end is then driven with the same
// medium, and the last test covers the shared text and path functions without the fixture.
bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

class BundleTest : public ::testing::Test {
protected:
    // The folders must exist before the helper and the small files are put in them. old.txt is in
    // the target's bundle but not in the medium's, so later tests can tell from it whether the old
    // bundle was replaced or left alone.
    void SetUp() override {
        dir = make_temp_dir("kes_bundle");
        medium = dir + "/medium/";
        ASSERT_EQ(system(("mkdir -p '" + medium + "Kestro.app/lib' '" + dir + "/target/Kestro.app'").c_str()), 0);
        ASSERT_EQ(system(("cp '" KES_BUILD_DIR "/kesinst' '" + medium + "'").c_str()), 0);
        spit(medium + "Kestro.app/kestro", "new program");
        spit(medium + "Kestro.app/lib/data", "new data");
        spit(dir + "/target/Kestro.app/old.txt", "old");
    }
    void TearDown() override { system(("rm -rf '" + dir + "'").c_str()); }
    // The elevator, if given, goes first, so it receives the helper's whole command line as its
    // arguments. The words a, b and c only fill the three places before the target. The medium is
    // named nowhere but in the program's own path. The exit status is dropped, so callers judge by
    // the printed text alone.
    std::string helper(const std::string &target, const std::string &elevator = "") {
        std::vector<std::string> argv;
        if (!elevator.empty()) argv.push_back(elevator);
        argv.insert(argv.end(), {medium + "kesinst", "a", "b", "c", target});
        std::string out;
        run_program(argv, &out);
        return out;
    }
    // dir has no trailing '/', while medium ends in one, so names are appended to medium directly.
    std::string dir, medium;
};

TEST_F(BundleTest, ReplacesTheBundleAndAnswersZero) {
    EXPECT_EQ(helper(dir + "/target"), "0\n");
    EXPECT_EQ(slurp(dir + "/target/Kestro.app/kestro"), "new program");
    EXPECT_EQ(slurp(dir + "/target/Kestro.app/lib/data"), "new data");
    EXPECT_FALSE(exists(dir + "/target/Kestro.app/old.txt"));
    // nothing left beside it, with or without a trailing '/'
    EXPECT_EQ(helper(dir + "/target/"), "0\n");
    std::string listing;
    // The -A option lists dot names too, so a hidden working folder left in the target would also
    // show. By now the second run has replaced a bundle that the first one installed.
    run_program({"ls", "-A", dir + "/target"}, &listing);
    EXPECT_EQ(listing, "Kestro.app\n");
}

TEST_F(BundleTest, RefusedTargetsAnswerWithTheReasonThenFailure) {
    struct {
        std::string target;
        const char *reason;
    } cases[] = {
        {dir + "/missing", "is not an existing folder"},
        {"relative/folder", "must be a full folder path"},
        {"/", "is a system folder"},
        {"/usr/bin", "is a system folder"},
        {"/etc/", "is a system folder"},
        {dir + "/target/Kestro.app/old.txt", "is not an existing folder"},
    };
    for (const auto &c : cases) {
        std::string out = helper(c.target);
        EXPECT_EQ(out.substr(0, 1), "1") << c.target;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        // The reason fills the first line and the closing word the second. Without any newline,
        // npos + 1 wraps to 0 and the whole reply is compared, so a one-line answer fails here as
        // well.
        EXPECT_EQ(out.substr(out.find('\n') + 1), "1Failure\n") << out;
    }
    EXPECT_EQ(slurp(dir + "/target/Kestro.app/old.txt"), "old");
    // the wrong number of arguments is refused too
    std::string out;
    // One argument is passed where the other runs pass four.
    run_program({medium + "kesinst", dir + "/target"}, &out);
    EXPECT_EQ(out, "1The install helper was started with the wrong arguments\n1Failure\n");
}

TEST_F(BundleTest, NoSpecialBitsAndNoOtherOwnerReachTheInstalledBundle) {
    // a medium made by another user, with set-user-ID and set-group-ID
    // bits and a folder anyone may write
    chmod((medium + "Kestro.app/kestro").c_str(), 06755);
    chmod((medium + "Kestro.app/lib").c_str(), 02777);
    // Giving files away needs root. Under another user this step is skipped and the ownership
    // checks below compare with the test's own user and group.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((medium + "Kestro.app/kestro").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown((medium + "Kestro.app/lib").c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(helper(dir + "/target"), "0\n");
    struct {
        // The path is appended to the bundle's folder, so the empty one stands for that folder
        // itself. The modes show what is dropped: 06755 on kestro arrives as 0755, and 02777 on
        // lib also as 0755, without its group and world write bits.
        const char *path;
        unsigned mode;
    } cases[] = {{"", 0755}, {"/kestro", 0755}, {"/lib", 0755}, {"/lib/data", 0644}};
    for (const auto &c : cases) {
        struct stat st;
        ASSERT_EQ(lstat((dir + "/target/Kestro.app" + c.path).c_str(), &st), 0) << c.path;
        // The mask is 07777 rather than 0777, because the shorter one would hide a surviving
        // set-ID bit.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
        EXPECT_EQ(st.st_uid, geteuid()) << c.path;
        EXPECT_EQ(st.st_gid, geteuid() == 0 ? 0u : getegid()) << c.path;
    }
}

// The hook below captures nothing and reads the link and its new destination from here, so both
// are set before the install starts.
std::string Swap_link, Swap_to;

TEST_F(BundleTest, AFolderLinkSwappedAfterTheCheckDoesNotMoveTheInstall) {
    // The target is named through a link; between the check and the copy
    // the link is pointed at another folder.
    ASSERT_EQ(system(("mkdir -p '" + dir + "/checked' '" + dir + "/elsewhere'").c_str()), 0);
    Swap_link = dir + "/via";
    Swap_to = dir + "/elsewhere";
    ASSERT_EQ(symlink((dir + "/checked").c_str(), Swap_link.c_str()), 0);
    // The hook is set in this process, so write_bundle is called directly; a helper started as a
    // separate program would not see it. The link is removed first because symlink fails on a name
    // that exists.
    Bundle_check_hook saved = set_bundle_check_hook([] {
        unlink(Swap_link.c_str());
        symlink(Swap_to.c_str(), Swap_link.c_str());
    });
    char *reply = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&reply, &length);
    const int result = write_bundle(out, medium, Swap_link);
    // The stream's buffer is only sure to be complete once it is flushed or closed, so reply is
    // read after this and then freed by the test.
    fclose(out);
    set_bundle_check_hook(saved);
    EXPECT_EQ(result, 0) << reply;
    free(reply);
    EXPECT_EQ(slurp(dir + "/checked/Kestro.app/kestro"), "new program");
    std::string elsewhere, checked;
    run_program({"ls", "-A", dir + "/elsewhere"}, &elsewhere);
    EXPECT_EQ(elsewhere, "");
    run_program({"ls", "-A", dir + "/checked"}, &checked);
    EXPECT_EQ(checked, "Kestro.app\n");
}

TEST_F(BundleTest, AHostileFolderNameIsTakenLiterally) {
    // The name holds spaces, double quotes and both forms of command substitution. Had a shell
    // expanded it, a file called pwned or pwned2 would appear. It is created with mkdir rather
    // than through system for the same reason.
    const std::string target = dir + "/odd \"$(touch pwned)\" `touch pwned2` name";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    const std::string cwd = dir + "/medium";
    EXPECT_EQ(helper(target), "0\n");
    EXPECT_EQ(slurp(target + "/Kestro.app/kestro"), "new program");
    // A stray command could have run in any of several working folders, so the test's folder, the
    // medium, the target and the current folder are all searched.
    for (const std::string &where : {dir, cwd, target, std::string(".")}) {
        EXPECT_FALSE(exists(where + "/pwned")) << where;
        EXPECT_FALSE(exists(where + "/pwned2")) << where;
    }
}

TEST_F(BundleTest, AFailedCopyLeavesTheOldBundle) {
    // The copy stops at a member of the medium that is not a plain file.
    struct {
        const char *what;
        std::function<int(const std::string &)> make;
    } cases[] = {
        {"a link", [](const std::string &p) { return symlink("/etc/shadow", p.c_str()); }},
        {"a pipe", [](const std::string &p) { return mkfifo(p.c_str(), 0644); }},
    };
    const std::string target = dir + "/target";
    for (const auto &c : cases) {
        const std::string member = medium + "Kestro.app/lib/odd";
        // Clears the previous case's member, since symlink and mkfifo both fail on an existing
        // name. On the first pass there is nothing to remove and the result is ignored.
        unlink(member.c_str());
        ASSERT_EQ(c.make(member), 0) << c.what;
        const std::string out = helper(target);
        // Position 0 means the reply starts with this text, not merely contains it. The target was
        // given without a trailing '/' but is reported with one.
        EXPECT_EQ(out.find("1Failed to write to " + target + "/. You might try"), 0u) << out;
        EXPECT_NE(out.find("Kestro.app/lib/odd is not a plain file"), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.find('\n') + 1), "1Failure\n");
        EXPECT_EQ(slurp(target + "/Kestro.app/old.txt"), "old") << c.what;
        std::string listing;
        run_program({"ls", "-A", target}, &listing);
        EXPECT_EQ(listing, "Kestro.app\n") << c.what << ": the partial copy is gone";
    }
}

TEST_F(BundleTest, FrontEndConfirmsThroughTheHelper) {
    ASSERT_EQ(system(("cp '" + medium + "kesinst' '" + dir + "/'").c_str()), 0);
    // the stand-in for pkexec notes its arguments and runs the rest
    const std::string elevator = dir + "/fake-pkexec";
    // The script writes its arguments one to a line into a file beside itself, then uses exec, so
    // the helper's output and exit status reach the caller unchanged.
    spit(elevator, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/elevated\"\nexec \"$@\"\n");
    chmod(elevator.c_str(), 0755);
    std::string message;
    EXPECT_EQ(run_helper(elevator, medium + "kesinst", dir + "/target", &message), 0);
    // Checked before the next run, which overwrites the file. The front end fills the three places
    // before the target with install and two dashes.
    EXPECT_EQ(slurp(dir + "/elevated"), medium + "kesinst\ninstall\n-\n-\n" + dir + "/target\n");
    EXPECT_EQ(run_helper(elevator, medium + "kesinst", dir + "/nowhere", &message), 1);
    // The message comes back without the status digit and without the closing Failure line.
    EXPECT_EQ(message, "The target " + dir + "/nowhere is not an existing folder.");
    // a helper that ends without a word gives no answer (and no stale text)
    spit(dir + "/silent", "#!/bin/sh\nexit 3\n");
    chmod((dir + "/silent").c_str(), 0755);
    // The script's exit status 3 does not come through: with no reply the result is -1. The
    // message still held the previous refusal, so the empty text shows that it was cleared.
    EXPECT_EQ(run_helper("", dir + "/silent", dir + "/target", &message), -1);
    EXPECT_EQ(message, "");

    // text is the target as typed, and folder is where the helper is looked for. In the third case
    // the target is good but the folder holds no kesinst, which gives the installer alert. The
    // /usr/bin alert carries the helper's own reason.
    struct {
        std::string text, folder;
        bool done;
        std::string alert;
    } cases[] = {
        {"", medium, false, "You must fill in the software installation target"},
        {dir + "/none", medium, false,
         "The target you specified -" + dir + "/none- does not exist. Please enter an existing directory."},
        {dir + "/target", dir + "/target/", false, "Bad or corrupted installer"},
        {"/usr/bin", medium, false, "The target /usr/bin is a system folder."},
        {dir + "/target", medium, true, "Kestro has successfully been installed to " + dir + "/target"},
    };
    for (const auto &c : cases) {
        Confirm_result r = confirm_target(c.text, c.folder, elevator);
        EXPECT_EQ(r.done, c.done) << c.text;
        EXPECT_EQ(r.alert, c.alert) << c.text;
    }
    // a helper others could change, or one in a folder others could change, is not run
    struct Untrusted {
        const char *what;
        // Each change alters one property of the helper or its folder, and undo puts it back for
        // the next case.
        std::function<void()> change, undo;
    };
    std::vector<Untrusted> untrusted = {
        {"writable by all", [&] { chmod((medium + "kesinst").c_str(), 0777); },
         [&] { chmod((medium + "kesinst").c_str(), 0755); }},
        {"in a folder writable by all", [&] { chmod(medium.c_str(), 0777); }, [&] { chmod(medium.c_str(), 0755); }},
        {"a link", [&] { rename((medium + "kesinst").c_str(), (dir + "/real-kesinst").c_str());
                         // The link leads to the very same program, so being a link is the only
                         // difference.
                         symlink((dir + "/real-kesinst").c_str(), (medium + "kesinst").c_str()); },
         [&] { unlink((medium + "kesinst").c_str());
               rename((dir + "/real-kesinst").c_str(), (medium + "kesinst").c_str()); }},
    };
    if (geteuid() == 0)  // only root can give the helper to another user
        untrusted.push_back({"another user's", [&] { chown((medium + "kesinst").c_str(), 65534, 65534); },
                             [&] { chown((medium + "kesinst").c_str(), 0, 0); }});
    for (const auto &u : untrusted) {
        u.change();
        const bool refused = confirm_target(dir + "/target", medium, elevator).alert == "Bad or corrupted installer";
        // Undone before the result is judged, so that the install below can succeed. That success
        // shows the refusal came from the change alone.
        u.undo();
        EXPECT_TRUE(refused) << u.what;
        EXPECT_EQ(confirm_target(dir + "/target", medium, elevator).done, true) << "after " << u.what;
    }
}

TEST(BundleFiles, SharedHelpers) {
    char folder[4096];
    ASSERT_EQ(get_exe_path(folder, sizeof folder), 0);
    EXPECT_EQ(folder[strlen(folder) - 1], '/');
    const std::string name = "kes_bundle_text.txt";
    // The file goes into the running program's folder because read_file_content is given a bare
    // name. Either order of the pair becomes a space and a newline: "a\r\nb" gives "a \nb" and
    // "b\n\rc" gives "b \nc". The lone \r before d stays.
    spit(std::string(folder) + name, "a\r\nb\n\rc\rd");
    char *text = read_file_content(name.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "a \nb \nc\rd");
    free(text);
    unlink((std::string(folder) + name).c_str());
    // Cleared so that a value left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(read_file_content("no-such-file.txt"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // a folder in a text's place is no text (it read as an empty one)
    ASSERT_EQ(mkdir((std::string(folder) + name).c_str(), 0755), 0);
    errno = 0;
    EXPECT_EQ(read_file_content(name.c_str()), nullptr);
    EXPECT_EQ(errno, EISDIR);
    rmdir((std::string(folder) + name).c_str());
    // Case is ignored and the first text's length decides how much is compared: "abc" matches the
    // start of "ABCdef", while "abcd" runs past the end of "ABC" and differs.
    EXPECT_EQ(str_nc_pcmp("abc", "ABCdef"), 0);
    EXPECT_GT(str_nc_pcmp("abd", "ABC"), 0);
    EXPECT_LT(str_nc_pcmp("abc", "ABD"), 0);
    EXPECT_NE(str_nc_pcmp("abcd", "ABC"), 0);
}

}  // namespace
