// The headless driver and the package tool as a user runs them: a packaged
// model and a model of the other byte order run like the loose native
// model, a protected package needs its password, a library beside the model
// is loaded, a package's library that cannot go beside the package is
// loaded from a private copy with the user's files left as they were, and
// --units prints the units report.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "model/store/byte_order.h"
#include "runtime/package.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/private_home.h"
#include "tests/support/run_program.h"

namespace {

// The driver keeps its settings in the home: one of the run's own.
const auto *Home = ::testing::AddGlobalTestEnvironment(new Private_home("kes_kesrun_home"));

std::string plugin(const char *name) { return std::string(KES_BUILD_DIR) + "/test_plugins/" + name + ".so"; }

class Kesrun_packages : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("kes_kesrun");
        ASSERT_FALSE(dir_.empty());
        model_ = dir_ + "/m.kmf";
        ASSERT_EQ(run_program("kmt2kmf", {std::string(KES_TEST_DATA) + "/fixtures/growth.kmt", model_}, dir_), 0);
        ASSERT_EQ(run_program("kesrun", {model_, "--run", "loose", "--out", dir_, "--tab", dir_ + "/loose.tab"}, dir_), 0);
        loose_ = slurp(dir_ + "/loose.tab");
        ASSERT_FALSE(loose_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A folder of its own holding a copy of the model, to be packed, and
    // another to start kesrun in; the first's name.
    std::string pack_folder() {
        const std::string pack = dir_ + "/pack";
        std::filesystem::create_directories(pack);
        std::filesystem::create_directories(dir_ + "/work");
        std::filesystem::copy_file(model_, pack + "/m.kmf");
        return pack;
    }
    std::string dir_, model_, loose_;
};

TEST_F(Kesrun_packages, PackagedModelRunsLikeTheLooseOne) {
    spit(dir_ + "/m.ini", "[kestro]\nUnits1=widget,gadget\n");
    std::string pkg = dir_ + "/m.kpm";
    ASSERT_EQ(run_program("kespack", {pkg, model_, dir_ + "/m.ini"}, dir_), 0);
    std::string listing;
    ASSERT_EQ(run_program("kespack", {"--list", pkg}, dir_, &listing, true), 0);
    EXPECT_NE(listing.find("2 members"), std::string::npos) << listing;
    EXPECT_NE(listing.find("kind 1  m.ini"), std::string::npos) << listing;
    EXPECT_NE(listing.find("kind 0  m.kmf"), std::string::npos) << listing;
    // The loose model is not what runs: move it away.
    std::filesystem::rename(model_, dir_ + "/elsewhere.kmf");
    ASSERT_EQ(run_program("kesrun", {pkg, "--run", "packed", "--out", dir_, "--tab", dir_ + "/packed.tab"}, dir_), 0);
    EXPECT_EQ(slurp(dir_ + "/packed.tab"), loose_);
    EXPECT_FALSE(std::filesystem::exists(model_)) << "the package was unpacked";

    ASSERT_EQ(run_program("kespack", {pkg, dir_ + "/elsewhere.kmf", "--password", "secret"}, dir_), 0);
    // A model packed alone comes second, after an empty member.
    ASSERT_EQ(run_program("kespack", {"--list", pkg}, dir_, &listing, true), 0);
    EXPECT_NE(listing.find("2 members\n         0  kind 0  .placeholder\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("kind 0  elsewhere.kmf\n"), std::string::npos) << listing;
    std::string out;
    EXPECT_EQ(run_program("kesrun", {pkg, "--password", "wrong", "--out", dir_}, dir_, &out, true), 1);
    EXPECT_NE(out.find("wrong password"), std::string::npos) << out;
    EXPECT_EQ(run_program("kesrun", {pkg, "--password", "secret", "--out", dir_}, dir_), 0);
    EXPECT_EQ(run_program("kespack", {dir_ + "/x.kpm"}, dir_), 2);
}

// Only files of the model's folder are packed: a name that leads out of
// it, by "..", by a link at its end or by a linked folder on the way, is
// refused with no package written; a link that stays inside is packed
// under its own name with the bytes of the file it leads to.
TEST_F(Kesrun_packages, FilesOutsideTheModelsFolderAreNotPacked) {
    namespace fs = std::filesystem;
    const std::string outside = make_temp_dir("kes_kespack_outside");
    ASSERT_FALSE(outside.empty());
    spit(outside + "/secret.txt", "not the model's\n");
    spit(dir_ + "/notes.txt", "the model's notes\n");
    fs::create_symlink(outside + "/secret.txt", dir_ + "/leak.txt");
    fs::create_symlink("/etc/hostname", dir_ + "/host.txt");
    fs::create_symlink(outside, dir_ + "/away");
    fs::create_symlink("notes.txt", dir_ + "/notes-link.txt");
    const struct {
        const char *what, *file;
    } refused[] = {
        {"a name above the folder", "../secret.txt"},
        {"a link to a file outside", "leak.txt"},
        {"a link to a system file", "host.txt"},
        {"a file in a linked folder outside", "away/secret.txt"},
    };
    const std::string pkg = dir_ + "/p.kpm";
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(run_program("kespack", {pkg, model_, dir_ + "/" + c.file}, dir_, &out, true), 1);
        EXPECT_NE(out.find("is not in the model's folder"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(pkg));
    }
    ASSERT_EQ(run_program("kespack", {pkg, model_, dir_ + "/notes-link.txt"}, dir_), 0);
    std::string listing;
    ASSERT_EQ(run_program("kespack", {"--list", pkg}, dir_, &listing, true), 0);
    EXPECT_NE(listing.find(" 18  kind 0  notes-link.txt"), std::string::npos) << listing;  // the notes' bytes
    fs::remove_all(outside);
}

// The access level asked for is the one the package opens with; a level a
// package cannot hold is a usage error, and no package is written.
TEST_F(Kesrun_packages, TheAccessLevelAskedForIsKeptAndNoOtherIsTaken) {
    const struct {
        const char *asked;
        int status, level;
    } cases[] = {{"0", 0, 0}, {"1", 0, 1}, {"3", 0, 3}, {"5", 0, 5},
                 {"2", 2, -1}, {"4", 2, -1}, {"9", 2, -1}, {"high", 2, -1}, {"", 2, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("--access ") + c.asked);
        const std::string pkg = dir_ + "/a.kpm";
        std::filesystem::remove(pkg);
        std::string err;
        EXPECT_EQ(run_program("kespack", {pkg, model_, "--access", c.asked}, dir_, nullptr, false, false, &err), c.status);
        if (c.status != 0) {
            EXPECT_NE(err.find("usage: "), std::string::npos) << err;
            EXPECT_FALSE(std::filesystem::exists(pkg));
            continue;
        }
        int level = -1;
        ASSERT_NE(_open_file_package(pkg.c_str(), nullptr, &level, nullptr), nullptr);
        EXPECT_EQ(level, c.level);
        _close_open_package(0);
    }
}

TEST_F(Kesrun_packages, ForeignOrderModelRunsLikeTheNativeOne) {
    std::string bytes = slurp(model_);
    ASSERT_TRUE(reverse_container_bytes(&bytes, false));
    std::string foreign = dir_ + "/foreign.kmf";
    spit(foreign, bytes);
    ASSERT_EQ(run_program("kesrun", {foreign, "--run", "f", "--out", dir_, "--tab", dir_ + "/f.tab"}, dir_), 0);
    EXPECT_EQ(slurp(dir_ + "/f.tab"), loose_);
    EXPECT_TRUE(slurp(foreign) == slurp(model_));
}

TEST_F(Kesrun_packages, LibraryBesideTheModelIsLoaded) {
    std::string out;
    std::filesystem::copy_file(plugin("ext_version"), dir_ + "/m.so");
    // The refused library is named; the model calls none of its functions,
    // so the run goes on.
    ASSERT_EQ(run_program("kesrun", {model_, "--out", dir_}, dir_, &out, true), 0);
    EXPECT_NE(out.find("5860 expected, 5861 found"), std::string::npos) << out;
    std::filesystem::remove(dir_ + "/m.so");
    std::filesystem::copy_file(plugin("ext_good"), dir_ + "/m.so");
    ASSERT_EQ(run_program("kesrun", {model_, "--out", dir_}, dir_, &out, true), 0);
    EXPECT_EQ(out.find("external-function library"), std::string::npos) << out;
    // One that others may write is not loaded.
    std::filesystem::remove(dir_ + "/m.so");
    std::filesystem::copy_file(plugin("ext_version"), dir_ + "/m.so");
    std::filesystem::permissions(dir_ + "/m.so", std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    ASSERT_EQ(run_program("kesrun", {model_, "--out", dir_}, dir_, &out, true), 0);
    EXPECT_EQ(out.find("external-function library"), std::string::npos) << out;
}

// Runs kesrun with args in dir, with env as its whole environment, as the
// user uid when the test runs as root (so that permissions hold), else as
// the test's own user; its exit status, -1 when it did not exit.
int run_kesrun_as(uid_t uid, const std::string &dir, std::vector<std::string> args, std::vector<std::string> env) {
    const std::string path = std::string(KES_BUILD_DIR) + "/kesrun";
    args.insert(args.begin(), path);
    std::vector<char *> argv, envp;
    for (std::string &a : args) argv.push_back(&a[0]);
    for (std::string &e : env) envp.push_back(&e[0]);
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid((gid_t)uid) != 0 || setuid(uid) != 0)) _exit(127);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// kesrun run from the home on a package whose library member (named like
// the user's .bashrc) cannot be written beside the package: the package's
// folder cannot be written, the place beside it is a link leading out of
// the folder, or a file of the member's name lies there and nobody can be
// asked whether to replace it. Each time the library is loaded from a
// private copy, gone when kesrun ends, and the home, the package's folder
// and the folder the link leads to are as they were, byte for byte.
TEST_F(Kesrun_packages, APackagesLibraryThatCannotGoBesideItLeavesTheUsersFilesAlone) {
    namespace fs = std::filesystem;
    const uid_t user = getuid() == 0 ? 65534 : getuid();
    fs::permissions(dir_, fs::perms(0755));
    const std::string home = dir_ + "/home", packages = dir_ + "/packages", elsewhere = dir_ + "/elsewhere",
                      out = dir_ + "/out", tmp = dir_ + "/tmp", mark = out + "/loaded";
    for (const std::string &folder : {home, packages, elsewhere, out, tmp}) fs::create_directory(folder);
    fs::permissions(tmp, fs::perms(0700));
    spit(home + "/.bashrc", "the user's own settings\n");
    spit(elsewhere + "/.bashrc", "a file the link leads to\n");
    Package_options o;
    o.flags = PACKAGE_LOAD_LIBRARY;
    const std::vector<Package_member> members = {
        {"a.txt", 0, "x"}, {"m.kmf", 0, slurp(model_)}, {".bashrc", PACKAGE_MEMBER_LIBRARY, slurp(plugin("ext_good"))}};
    const struct {
        const char *way;
        std::function<void(const std::string &folder)> arrange;
    } ways[] = {
        {"a folder that cannot be written", [](const std::string &folder) { chmod(folder.c_str(), 0555); }},
        {"a link leading out",
         [&](const std::string &folder) { fs::create_symlink(elsewhere + "/.bashrc", folder + "/.bashrc"); }},
        {"a file of its name, nobody to ask",
         [](const std::string &folder) {
             spit(folder + "/.bashrc", "the user's file beside the package\n");
             spit(folder + "/.bashrc.bak", "the user's older backup\n");
         }},
    };
    int n = 0;
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        const std::string folder = packages + "/" + std::to_string(++n), pkg = folder + "/m.kpm";
        fs::create_directory(folder);
        ASSERT_EQ(write_file_package(pkg.c_str(), members, o), "");
        w.arrange(folder);
        for (auto it = fs::recursive_directory_iterator(dir_); it != fs::recursive_directory_iterator(); ++it)
            lchown(it->path().c_str(), user, user);
        const auto home_before = folder_listing(home), package_before = folder_listing(folder),
                   elsewhere_before = folder_listing(elsewhere);
        fs::remove(mark);
        EXPECT_EQ(run_kesrun_as(user, home, {pkg, "--run", "r" + std::to_string(n), "--out", out},
                                {"HOME=" + home, "TMPDIR=" + tmp, "KES_PLUGIN_LOADED=" + mark}),
                  0);
        EXPECT_EQ(slurp(mark), "loaded\n");
        EXPECT_TRUE(fs::exists(out + "/r" + std::to_string(n) + ".kdf"));
        EXPECT_EQ(listing_changes(home_before, folder_listing(home)), std::vector<std::string>{});
        EXPECT_EQ(listing_changes(package_before, folder_listing(folder)), std::vector<std::string>{});
        EXPECT_EQ(listing_changes(elsewhere_before, folder_listing(elsewhere)), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(tmp)) << "the private copy stayed";
        chmod(folder.c_str(), 0755);
    }
}

// A run the package holds is found by its name, as the program offers it,
// wherever kesrun runs: shown with --load, resumed with --resume, read as
// data with --data, and loaded by a command string. A file of that name in
// the working folder (no run: reading it would fail) is not the one meant.
TEST_F(Kesrun_packages, RunsThePackageHoldsAreFoundByTheirNames) {
    namespace fs = std::filesystem;
    const std::string pack = pack_folder(), work = dir_ + "/work";
    ASSERT_EQ(run_program("kesrun", {pack + "/m.kmf", "--run", "packedrun", "--out", pack}, pack), 0);
    const std::string pkg = pack + "/m.kpm";
    ASSERT_EQ(run_program("kespack", {pkg, pack + "/m.kmf", pack + "/packedrun.kdf"}, pack), 0);
    fs::remove(pack + "/packedrun.kdf");
    fs::remove(pack + "/m.kmf");
    // Something else of that name where kesrun runs.
    spit(work + "/packedrun.kdf", "no run");
    spit(work + "/script.txt", "SPECIAL>LOADRUN|packedrun\n");
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *said;
    } roads[] = {
        {"load", {pkg, "--tool", "Graph", "Level", "--png", work + "/g.png", "--load", "packedrun"}, ""},
        {"resume", {pkg, "--resume", "packedrun", "--from", "50", "--run", "resumed", "--out", work}, "run written"},
        {"data", {pkg, "--data", "packedrun", "--run", "with_data", "--out", work}, "run written"},
        {"command", {pkg, "--commands", work + "/script.txt"}, "1 command strings run, 0 stopped"},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.what);
        std::string out;
        EXPECT_EQ(run_program("kesrun", road.args, work, &out, true), 0) << out;
        EXPECT_NE(out.find(road.said), std::string::npos) << out;
    }
    EXPECT_TRUE(fs::exists(work + "/g.png"));
    EXPECT_EQ(slurp(work + "/packedrun.kdf"), "no run");
    EXPECT_FALSE(fs::exists(pack + "/packedrun.kdf")) << "the run was unpacked";
}

// The run inputs the package holds (changes, payoff, sensitivity control
// and save list) are found by their names wherever kesrun runs, the
// ending added as the run adds it.
TEST_F(Kesrun_packages, RunInputsThePackageHoldsAreFoundByTheirNames) {
    namespace fs = std::filesystem;
    const std::string pack = pack_folder(), work = dir_ + "/work";
    spit(pack + "/fast.cin", "g = 0.05\n");
    spit(pack + "/cal.kpd", "*P\nLevel 1\n");
    spit(pack + "/s.ksc", "20,M,3\ng = RANDOM_UNIFORM(0.02, 0.04)\n");
    spit(pack + "/s.lst", "Level\n");
    spit(pack + "/o.koc", ":OUT = 0\n0.01 <= g = 0.02 <= 0.04\n");
    const std::string pkg = pack + "/m.kpm";
    const std::vector<std::string> members = {"m.kmf", "fast.cin", "cal.kpd", "s.ksc", "s.lst", "o.koc"};
    std::vector<std::string> args = {pkg};
    for (const std::string &member : members) args.push_back(pack + "/" + member);
    ASSERT_EQ(run_program("kespack", args, pack), 0);
    for (const std::string &member : members) fs::remove(pack + "/" + member);
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *said;
    } roads[] = {
        {"changes", {pkg, "--changes", "fast", "--run", "fast", "--out", work}, "run written"},
        {"payoff", {pkg, "--payoff", "cal.kpd", "--run", "paid", "--out", work}, "payoff"},
        {"sensitivity", {pkg, "--sensitivity", "s", "--save", "s.lst", "--run", "sens", "--out", work}, "run written"},
        {"optimisation", {pkg, "--optimize", "o", "--payoff", "cal", "--run", "opt", "--out", work}, "payoff"},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.what);
        std::string out;
        EXPECT_EQ(run_program("kesrun", road.args, work, &out, true, true), 0) << out;
        EXPECT_NE(out.find(road.said), std::string::npos) << out;
    }
    EXPECT_TRUE(fs::exists(work + "/fast.kdf"));
    EXPECT_TRUE(fs::exists(work + "/sens.kdf"));
    for (const std::string &member : members) EXPECT_FALSE(fs::exists(pack + "/" + member)) << member << " was unpacked";
}

TEST_F(Kesrun_packages, UnitsOptionPrintsTheReport) {
    std::string text = "{UTF-8}\n";
    for (const char *e : {"INITIAL TIME = 0\n\t~\tMonth", "FINAL TIME = 4\n\t~\tMonth", "TIME STEP = 1\n\t~\tMonth",
                          "SAVEPER = 1\n\t~\tMonth", "a = 2\n\t~\tm", "t0 = 1\n\t~\tMonth", "y = a + t0\n\t~\tm"})
        text += std::string(e) + "\n\t~\t\n\t|\n\n";
    spit(dir_ + "/u.kmt", text);
    ASSERT_EQ(run_program("kmt2kmf", {dir_ + "/u.kmt", dir_ + "/u.kmf"}, dir_), 0);
    std::string out;
    EXPECT_EQ(run_program("kesrun", {"--units", dir_ + "/u.kmf"}, dir_, &out, true), 1);
    EXPECT_NE(out.find("y = a + t0"), std::string::npos) << out;
    EXPECT_NE(out.find("t0 : Month"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/u.kdf")) << "--units runs nothing";
    spit(dir_ + "/u.kmt", text.substr(0, text.find("y = a + t0")));
    ASSERT_EQ(run_program("kmt2kmf", {dir_ + "/u.kmt", dir_ + "/u.kmf"}, dir_), 0);
    EXPECT_EQ(run_program("kesrun", {"--units", dir_ + "/u.kmf"}, dir_, &out, true), 0);
}

}  // namespace
