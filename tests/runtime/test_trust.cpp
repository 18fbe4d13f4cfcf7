// The questions of trust: which libraries may be loaded (their file and
// folder kept by the user or root), which addresses the desktop's opener
// may be given, and whether an output would write over an input.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/trust.h"
#include "runtime/work_inputs.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;

TEST(Trust, ALibraryMayLoadOnlyWhenNoOtherUserCouldChangeIt) {
    const std::string dir = make_temp_dir("kes_trust");
    ASSERT_FALSE(dir.empty());
    auto file = [&](const std::string &name, mode_t mode) {
        const std::string path = dir + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        spit(path, "library");
        chmod(path.c_str(), mode);
        return path;
    };
    file("good.so", 0755);
    file("read_only.so", 0444);
    file("group.so", 0775);
    file("world.so", 0757);
    file("open/lib.so", 0755);
    file("sticky/lib.so", 0755);
    file("ok/lib.so", 0700);
    chmod((dir + "/open").c_str(), 0777);
    chmod((dir + "/sticky").c_str(), 01777);
    fs::create_directory(dir + "/folder.so");
    fs::create_symlink(dir + "/open/lib.so", dir + "/link.so");  // a good name for a bad file
    fs::create_symlink(dir + "/good.so", dir + "/open/to_good.so");  // a bad folder's link to a good file
    const struct {
        const char *name;
        bool may;
    } cases[] = {
        {"good.so", true},       {"read_only.so", true},   {"ok/lib.so", true},     {"group.so", false},
        {"world.so", false},     {"open/lib.so", false},   {"sticky/lib.so", false}, {"folder.so", false},
        {"missing.so", false},   {"link.so", false},       {"open/to_good.so", true},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_EQ(library_may_load((dir + "/" + c.name).c_str(), &why), c.may) << c.name;
        EXPECT_EQ(why.empty(), c.may) << c.name << ": " << why;
    }
    if (geteuid() == 0) {
        ASSERT_EQ(chown((dir + "/good.so").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(library_may_load((dir + "/good.so").c_str()));
        ASSERT_EQ(chown((dir + "/ok").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(library_may_load((dir + "/ok/lib.so").c_str()));
    }
    EXPECT_FALSE(library_may_load(nullptr));
    EXPECT_FALSE(library_may_load(""));
    fs::remove_all(dir);
}

// What the loader opens is the file that was checked: another put in its
// place after the question is not what loads.
TEST(Trust, TheLibraryLoadedIsTheOneChecked) {
    const std::string dir = make_temp_dir("kes_trust_act");
    ASSERT_FALSE(dir.empty());
    const std::string plugins = std::string(KES_BUILD_DIR) + "/test_plugins/";
    fs::copy_file(plugins + "ext_good.so", dir + "/m.so");
    fs::copy_file(plugins + "ext_version.so", dir + "/other.so");
    Checked_library checked = check_library((dir + "/m.so").c_str());
    ASSERT_TRUE(checked.ok());
    fs::rename(dir + "/other.so", dir + "/m.so");
    void *lib = load_checked_library(std::move(checked), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto version = (int (*)())dlsym(lib, "version_info");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 5860);  // ext_version.so answers 5861
    // The file now under the name, checked and loaded while the first stays
    // loaded, is the other library, not the first again.
    void *other = load_checked_library(check_library((dir + "/m.so").c_str()), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(other, nullptr) << dlerror();
    EXPECT_NE(other, lib);
    EXPECT_EQ(((int (*)())dlsym(other, "version_info"))(), 5861);
    EXPECT_EQ(unload_checked_library(other), 0);
    EXPECT_EQ(unload_checked_library(lib), 0);
    fs::remove_all(dir);
}

TEST(Trust, OnlyPagesMailAddressesAndDocumentsMayBeOpened) {
    const struct {
        const char *target;
        bool may;
    } cases[] = {
        {"https://example.org/a?b=c", true},
        {"HTTP://example.org", true},
        {"mailto:someone@example.org", true},
        {"/usr/share/doc/kestro/help/kesread.htm", true},
        {"help/Guide.PDF", true},
        {"/home/user/a page; rm -rf x.htm", true},
        {"notes.txt", true},
        {"file:///home/user/manual.html", false},
        {"anyscheme://x", false},
        {"javascript:alert(1)", false},
        {"smb://server/share/x.pdf", false},
        {"https://example.org/a b", false},
        {"https://example.org/\na", false},
        {"/usr/share/applications/editor.desktop", false},
        {"run.sh", false},
        {"/usr/bin/xterm", false},
        {"folder.pdf/program", false},
        {"-v.html", false},
        {"--help", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(address_may_open(c.target), c.may) << c.target;
}

// An output is one of the inputs when both lead to one file, whatever the
// names: the same name, another spelling of it, a link or a hard link. A
// file that merely has the same bytes is not, nor is an output that does
// not exist yet, nor an input that does not exist.
TEST(Trust, AnOutputIsAnInputWhenBothLeadToOneFile) {
    const std::string dir = make_temp_dir("kes_trust_same");
    ASSERT_FALSE(dir.empty());
    spit(dir + "/in.kdf", "the run");
    spit(dir + "/copy.kdf", "the run");
    fs::create_symlink("in.kdf", dir + "/link.kdf");
    fs::create_hard_link(dir + "/in.kdf", dir + "/hard.kdf");
    fs::create_symlink("nowhere.kdf", dir + "/dangling.kdf");
    const struct {
        std::string output;
        std::vector<std::string> inputs;
        const char *which;  // the input it is, or null for none
    } cases[] = {
        {dir + "/in.kdf", {dir + "/in.kdf"}, "in.kdf"},
        {dir + "/./sub/../in.kdf", {dir + "/in.kdf"}, "in.kdf"},
        {dir + "/link.kdf", {dir + "/other.kdf", dir + "/in.kdf"}, "in.kdf"},
        {dir + "/in.kdf", {dir + "/link.kdf"}, "link.kdf"},
        {dir + "/hard.kdf", {dir + "/copy.kdf", dir + "/in.kdf"}, "in.kdf"},
        {dir + "/copy.kdf", {dir + "/in.kdf"}, nullptr},
        {dir + "/new.kdf", {dir + "/in.kdf", dir + "/new.kdf"}, nullptr},
        {dir + "/dangling.kdf", {dir + "/nowhere.kdf"}, nullptr},
        {dir + "/in.kdf", {"", dir + "/missing.kdf"}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        std::string which = "untouched";
        EXPECT_EQ(output_is_input(c.output, c.inputs, &which), c.which != nullptr);
        if (c.which) EXPECT_EQ(which, dir + "/" + c.which);
        else EXPECT_EQ(which, "untouched");
    }
    fs::remove_all(dir);
}

// The work's inputs are asked with those a call names: the model's set and
// a held script are inputs by any name while they are held, a script by
// the folder it was named from, and none once let go.
TEST(Trust, TheWorksInputsAreInputsOfEveryQuestionWhileHeld) {
    const std::string dir = make_temp_dir("kes_trust_work");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir + "/elsewhere");
    for (const char *name : {"m.kmf", "dat.tab", "script.txt", "elsewhere/script.txt", "other.txt"}) spit(dir + "/" + name, name);
    fs::create_symlink("dat.tab", dir + "/dat-link.tab");
    fs::create_hard_link(dir + "/script.txt", dir + "/script-hard.txt");
    const fs::path was = fs::current_path();
    fs::current_path(dir);
    set_work_inputs(WORK_MODEL, {dir + "/m.kmf", "dat.tab"});
    std::string which;
    {
        const Work_input_hold script("script.txt");
        // The folder changes while the script runs: the name held stays
        // the file it named.
        fs::current_path(dir + "/elsewhere");
        const struct {
            std::string output;
            const char *which;
        } cases[] = {
            {dir + "/m.kmf", "m.kmf"},
            {dir + "/dat-link.tab", "dat.tab"},
            {dir + "/script-hard.txt", "script.txt"},
            {dir + "/elsewhere/script.txt", nullptr},
            {dir + "/other.txt", nullptr},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.output);
            which = "untouched";
            EXPECT_EQ(output_is_input(c.output, {}, &which), c.which != nullptr);
            EXPECT_EQ(which, c.which ? dir + "/" + c.which : std::string("untouched"));
        }
        // The inputs a call names come first.
        EXPECT_TRUE(output_is_input(dir + "/dat.tab", {dir + "/dat-link.tab"}, &which));
        EXPECT_EQ(which, dir + "/dat-link.tab");
    }
    EXPECT_FALSE(output_is_input(dir + "/script.txt", {}));
    EXPECT_TRUE(output_is_input(dir + "/dat.tab", {}));
    set_work_inputs(WORK_MODEL, {});
    EXPECT_FALSE(output_is_input(dir + "/dat.tab", {}));
    EXPECT_FALSE(output_is_input(dir + "/m.kmf", {}));
    fs::current_path(was);
    fs::remove_all(dir);
}

}  // namespace
