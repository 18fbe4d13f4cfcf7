// The one check of names from models, screens and commands: a name is
// resolved as the system will open it (every link followed, ".." taken
// up from where the links led, nothing after a missing folder climbing
// back), and only a name that then lies inside the folder is given back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/filenames.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;

// root/model is the folder; root/outside holds what no name may reach.
class Path_inside_test : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::canonical(make_temp_dir("kes_inside")).string();
        model_ = root_ + "/model";
        fs::create_directories(model_ + "/sub/deep");
        fs::create_directories(root_ + "/outside");
        spit(root_ + "/outside/victim.txt", "victim");
        spit(model_ + "/file.txt", "file");
        spit(model_ + "/sub/f.txt", "f");
        link("../outside", "out");
        link(root_ + "/outside", "abs_out");
        link("sub", "in");
        link(model_ + "/sub", "abs_in");
        link("sub/deep", "deep_in");
        link("..", "up");
        link("../../outside", "sub/escape");
        link("sub/new.txt", "dangling_in");
        link("../outside/new.txt", "dangling_out");
        link("loop2", "loop1");
        link("loop1", "loop2");
        fs::create_directory_symlink(model_, root_ + "/model_link");
    }
    void TearDown() override { fs::remove_all(root_); }
    void link(const std::string &target, const std::string &name) { fs::create_symlink(target, model_ + "/" + name); }
    std::string root_, model_;
};

TEST_F(Path_inside_test, ANameIsResolvedAsItWillBeOpenedAndKeptInsideTheFolder) {
    // The expected name below root ("" refused).
    const struct {
        std::string name, expected;
    } cases[] = {
        {"file.txt", "/model/file.txt"},
        {"sub/f.txt", "/model/sub/f.txt"},
        {"./sub//f.txt", "/model/sub/f.txt"},
        {"sub/./deep/../f.txt", "/model/sub/f.txt"},
        {"sub/../file.txt", "/model/file.txt"},
        {"sub/", "/model/sub"},
        {"../model/file.txt", "/model/file.txt"},
        {"nonexist/x", "/model/nonexist/x"},
        {"nonexist/./missing/x", "/model/nonexist/missing/x"},
        // ".." followed by a separator goes with the text before the disk
        // is looked at, as the file layer opens the name.
        {"nonexist/../out/victim.txt", ""},
        {"nonexist/../file.txt", "/model/file.txt"},
        {"nonexist/../../outside/victim.txt", ""},
        {"../outside/victim.txt", ""},
        // Links at the start, in the middle, at the end, and in a link's target.
        {"out/victim.txt", ""},
        {"out", ""},
        {"abs_out/victim.txt", ""},
        {"sub/../out/victim.txt", ""},
        {"sub/escape/victim.txt", ""},
        {"in/f.txt", "/model/sub/f.txt"},
        {"abs_in/f.txt", "/model/sub/f.txt"},
        {"in/../file.txt", "/model/file.txt"},
        {"in/../out/victim.txt", ""},
        {"deep_in/../f.txt", "/model/f.txt"},
        {"up/model/file.txt", "/model/file.txt"},
        {"up/outside/victim.txt", ""},
        {"up/model/out/victim.txt", ""},
        {"dangling_in", "/model/sub/new.txt"},
        {"dangling_out", ""},
        {"loop1", ""},
        {"loop2/x", ""},
        // A file is no folder.
        {"file.txt/x", ""},
        {"file.txt/..", ""},
        {"file.txt/.", ""},
        {"", ""},
        {".", ""},
        {"sub/..", ""},
        // A ".." left at the end is the kernel's: taken from the folder reached.
        {"in/..", ""},
        {"deep_in/..", "/model/sub"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = path_inside(model_, c.name.c_str()).name();
        EXPECT_EQ(got, c.expected.empty() ? std::string() : root_ + c.expected);
        // The name given back is the one the file layer opens.
        if (!got.empty()) { EXPECT_EQ(parsed_name(nullptr, got.c_str()), got); }
    }
    // Full names go the same way; the folder itself may be reached through a link.
    EXPECT_EQ(path_inside(model_, (model_ + "/in/f.txt").c_str()).name(), model_ + "/sub/f.txt");
    EXPECT_EQ(path_inside(model_, (root_ + "/outside/victim.txt").c_str()).name(), "");
    EXPECT_EQ(path_inside(model_, (model_ + "/nonexist/../out/x").c_str()).name(), "");
    EXPECT_EQ(path_inside(root_ + "/model_link", "sub/f.txt").name(), model_ + "/sub/f.txt");
    EXPECT_EQ(path_inside(root_ + "/no_such_folder", "x").name(), "");
    // Outside the folder the name is still resolved, for callers that only need that.
    EXPECT_EQ(resolved_name(model_, "out/victim.txt"), root_ + "/outside/victim.txt");
    EXPECT_EQ(resolved_name(model_, "dangling_out"), root_ + "/outside/new.txt");
}

// A name is parsed once, as the file layer opens it ('\' a separator,
// "%VAR%/" the variable's folder, ".." and "." dropped with the text), and
// checked as parsed; a name that a later parse would read as another (a
// '\' met in a link's target or a folder's name, a name below the folder
// that starts "%VAR%/") is refused.
TEST_F(Path_inside_test, NamesAreCheckedAsTheFileLayerReadsThem) {
    fs::create_directories(model_ + "/back\\slash");
    spit(model_ + "/back\\slash/f.txt", "f");
    link("back\\slash", "to_back");
    link("..\\outside", "bs_out");
    fs::create_directories(model_ + "/%HOME%");
    const char *home = getenv("HOME");
    const std::string saved_home = home ? home : "";
    const struct {
        std::string home, name, expected;
    } cases[] = {
        {"", "sub\\f.txt", "/model/sub/f.txt"},
        {"", ".\\sub/.\\\\f.txt", "/model/sub/f.txt"},
        {"", "in\\..\\file.txt", "/model/file.txt"},
        {"", "sub\\deep\\..\\f.txt", "/model/sub/f.txt"},
        {"", "..\\model\\file.txt", "/model/file.txt"},
        {"", "..\\outside\\victim.txt", ""},
        {"", "..\\outside/victim.txt", ""},
        {"", "nonexist\\..\\..\\outside\\victim.txt", ""},
        {"", "sub\\..\\..\\outside\\new.txt", ""},
        {"", "out\\victim.txt", ""},
        {"", "in\\..\\out\\new.txt", ""},
        // A leading '\' is no root: the name is put under the folder first.
        {"", "\\..\\outside\\victim.txt", ""},
        {"", "\\sub\\f.txt", "/model/sub/f.txt"},
        // A '\' that is part of a name on disk would be read as a separator.
        {"", "to_back/f.txt", ""},
        {"", "bs_out/victim.txt", ""},
        // The home folder's variable, where it leads; not before a '\'.
        {"/model", "%HOME%/file.txt", "/model/file.txt"},
        {"/outside", "%HOME%/victim.txt", ""},
        {"/outside", "%HOME%/../model/file.txt", "/model/file.txt"},
        {"/model", "%HOME%\\file.txt", ""},
        {"/model", "./%HOME%/x", ""},
        {"/model", "%NO_SUCH_VARIABLE_SET%/x", "/model/%NO_SUCH_VARIABLE_SET%/x"},
        // "~" is a name like any other.
        {"/outside", "~/victim.txt", "/model/~/victim.txt"},
        {"/outside", "~\\..\\file.txt", "/model/file.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.home.empty()) setenv("HOME", (root_ + c.home).c_str(), 1);
        const std::string got = path_inside(model_, c.name.c_str()).name();
        setenv("HOME", saved_home.c_str(), 1);
        EXPECT_EQ(got, c.expected.empty() ? std::string() : root_ + c.expected);
    }
    // Whatever the check gives back, the file layer opens as it is.
    EXPECT_EQ(std::string(_full_path(nullptr, (model_ + "/sub/f.txt").c_str())), model_ + "/sub/f.txt");
}

// Deleting and renaming act on the name itself: the folder holding it is
// resolved and held to the folder, a link at its end is not followed.
TEST_F(Path_inside_test, AnEntryIsTheNameItselfInAFolderInside) {
    link("file.txt", "to_file");
    link("../outside/victim.txt", "to_victim");
    const struct {
        std::string name, expected;
    } cases[] = {
        {"file.txt", "/model/file.txt"},
        {"to_file", "/model/to_file"},
        {"to_victim", "/model/to_victim"},
        {"out", "/model/out"},
        {"dangling_out", "/model/dangling_out"},
        {"loop1", "/model/loop1"},
        {"up", "/model/up"},
        {"sub/escape", "/model/sub/escape"},
        {"in/f.txt", "/model/sub/f.txt"},
        {"in\\f.txt", "/model/sub/f.txt"},
        {"sub\\..\\to_file", "/model/to_file"},
        {"out/victim.txt", ""},
        {"sub/escape/victim.txt", ""},
        {"up/outside/victim.txt", ""},
        {"..\\outside\\victim.txt", ""},
        {"../outside/victim.txt", ""},
        {"../model", ""},
        {"", ""},
        {".", ""},
        {"sub/", ""},
        {"sub/..", ""},
        {"sub\\", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry_inside(model_, c.name.c_str()).name(), c.expected.empty() ? std::string() : root_ + c.expected);
    }
    // A use that acts on the name itself asks the same through its ending rule.
    Use_ending itself;
    itself.entry = true;
    EXPECT_EQ(path_inside_for(model_, "to_victim", itself).name(), model_ + "/to_victim");
    EXPECT_EQ(path_inside_for(model_, "to_victim").name(), "");
}

// Relative names with no folder given are taken from the current folder.
TEST_F(Path_inside_test, WithNoFolderTheCurrentOneHolds) {
    const fs::path before = fs::current_path();
    fs::current_path(model_);
    EXPECT_EQ(path_inside("", "in/f.txt").name(), model_ + "/sub/f.txt");
    EXPECT_EQ(path_inside("", "nonexist/../out/victim.txt").name(), "");
    fs::current_path(before);
}

}  // namespace
