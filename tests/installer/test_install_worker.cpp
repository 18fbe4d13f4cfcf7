// The install thread's work into a temporary home with the XDG folders
// pointed inside it: every file in place, desktop entries valid, the program
// the default for its documents, markers and disks, hostile names refused,
// and the uninstaller leaving the home as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "installer/run_program.h"
#include "installer/wizard/desktop_entries.h"
#include "installer/wizard/install_log.h"
#include "installer/wizard/install_script.h"
#include "installer/wizard/install_worker.h"
#include "installer/wizard/uninstall.h"
#include "installer/wizard/payload_maker.h"
#include "tests/installer/installer_test_support.h"
#include "tests/support/file_helpers.h"

namespace {

class InstallWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_temp_dir("kes_install");
        home = root + "/home";
        mkdir(home.c_str(), 0755);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        unsetenv("DESKTOP_SESSION");
        unsetenv("KDE_FULL_SESSION");
        unsetenv("GNOME_DESKTOP_SESSION_ID");
        set_message_app(&app);
        app.installer_file = root + "/setup";
    }
    void TearDown() override {
        WriteInstallLog(app, nullptr, 0);
        payload_close(&app.payload);
        set_message_app(nullptr);
        system(("chmod -R u+w '" + root + "'; rm -rf '" + root + "'").c_str());
    }
    // Disk n of the members (disk 1 opened as the payload), with the modes
    // recorded for the members named in modes, and the archive's byte
    // damage_at changed when it is not negative.
    void make_disk(int n, const std::vector<std::pair<std::string, std::string>> &members,
                   const std::map<std::string, unsigned> &modes = {}, long damage_at = -1) {
        std::string problem, path = n == 1 ? app.installer_file : root + "/disk" + std::to_string(n) + ".kip";
        ASSERT_EQ(make_zip_of(members, root + "/m.zip", &problem, modes), 0) << problem;
        if (damage_at >= 0) {
            std::string bytes = slurp(root + "/m.zip");
            bytes[(size_t)damage_at] ^= 0x55;
            spit(root + "/m.zip", bytes);
        }
        ASSERT_EQ(write_payload(root + "/m.zip", "", path, &problem), 0) << problem;
        if (n == 1) {
            ASSERT_EQ(payload_open(&app.payload, path.c_str(), false), 0) << app.payload.problem;
        }
    }
    void read_script(const std::string &text) {
        ParseInstallScript(app, text.data(), text.size());
        ComputeDefaultFolders(app);
    }
    std::string root, home;
    CInstallApp app;
    Worker_hooks hooks;
};

TEST_F(InstallWorkerTest, InstallsIntoTheHomeAndUninstallsToTheHomeAsItWas) {
    // a file of the user's that the install replaces must survive the uninstall
    ASSERT_EQ(system(("mkdir -p '" + home + "/.local/share/Kestro' '" + home + "/.config'").c_str()), 0);
    spit(home + "/.local/share/Kestro/notes.txt", "mine");
    spit(home + "/.config/other.conf", "x=1\n");
    // the desktop's association list gets the program's id, and loses it again
    spit(home + "/.config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop;\n");
    std::map<std::string, std::string> before;
    snapshot_tree(home, &before);

    const std::string uninstaller = slurp(std::string(KES_BUILD_DIR) + "/kestro-uninstall");
    ASSERT_FALSE(uninstaller.empty());
    make_disk(1, {{"kestro", "#!/bin/sh\nexit 0\n"},
                  {"kestro-uninstall", uninstaller},
                  {"notes.txt", "theirs"},
                  {"help/readme.txt", "read me"},
                  {"models/a.kmf", "model"}});
    make_disk(2, {{"data/big.dat", std::string(100000, 'd')}});
    read_script(":USERINSTALL\n:APP=PRO\n:EXE=kestro\n:APPDESC=Kestro Test\n:GROUP=Kestro\n"
                ":FILES\n1|kestro\n1|notes.txt\n1|help\\readme.txt\n2|data/big.dat\n"
                ":NEWCOMPON\n:COMPONTYPE=1\n:PATHADD=Samples\n:FILES\n1|models/a.kmf\n");
    Box_collector boxes;
    int64_t last_number = -1;
    hooks.progress_changed = [&] { last_number = app.progress.file_number; };
    ASSERT_EQ(InstallWorker(app, hooks), WORKER_DONE) << (boxes.boxes().empty() ? "" : boxes.boxes()[0]);
    WriteInstallLog(app, nullptr, 0);
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes()[0];
    EXPECT_EQ(app.progress.total_files, 5);
    EXPECT_EQ(last_number, 5);

    const std::string program = home + "/.local/share/Kestro/";
    EXPECT_EQ(app.program_folder, program);
    EXPECT_EQ(slurp(program + "kestro"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(slurp(program + "notes.txt"), "theirs");
    EXPECT_EQ(slurp(program + "help/readme.txt"), "read me");
    EXPECT_EQ(slurp(program + "data/big.dat"), std::string(100000, 'd'));
    EXPECT_EQ(slurp(home + "/Kestro/Samples/models/a.kmf"), "model");
    struct stat st;
    EXPECT_EQ(lstat((home + "/.local/bin/kestro").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    const std::string apps = home + "/.local/share/applications/Kestro/";
    for (const std::string &entry : {apps + "kestro-kestro-test.desktop", apps + "kestro-kestro-test-uninstall.desktop",
                                     home + "/Desktop/kestro-kestro-test.desktop"}) {
        ASSERT_EQ(access(entry.c_str(), F_OK), 0) << entry;
        if (program_available("desktop-file-validate")) {
            std::string out;
            EXPECT_EQ(run_program({"desktop-file-validate", entry}, &out), 0) << out;
        }
    }
    EXPECT_NE(slurp(apps + "kestro-kestro-test.desktop").find("MimeType=application/x-kestro-kmfmodel;application/x-kestro-packagedmodel;"), std::string::npos);
    EXPECT_EQ(access((home + "/.local/share/mime/packages/x-kestro-kmfmodel.xml").c_str(), F_OK), 0);
    if (program_available("xdg-mime")) {
        std::string id;
        run_program({"xdg-mime", "query", "default", "application/x-kestro-kmfmodel"}, &id);
        EXPECT_EQ(id, desktop_entry_id(app) + "\n");
        // the shared MIME database knows the ending
        EXPECT_NE(slurp(home + "/.local/share/mime/globs2").find("application/x-kestro-kmfmodel:*.kmf"),
                  std::string::npos);
    }

    // the uninstaller named in its desktop entry, with the log as its argument
    const std::string log = program + "kestro.ilg";
    ASSERT_EQ(access(log.c_str(), F_OK), 0);
    EXPECT_EQ(slurp(log).find("!Kestro Test\n!Kestro\n!2\n!Halcorn\n!kestro\n"), 0u);
    std::string out;
    EXPECT_EQ(run_program({program + "kestro-uninstall", log}, &out), 0) << out;
    std::map<std::string, std::string> after;
    snapshot_tree(home, &after);
    before[".local/share/Kestro/notes.txt"] = "644 theirs";  // replaced, not removed
    EXPECT_EQ(after, before);
}

TEST_F(InstallWorkerTest, MarkersAppendReadOnlyAndSettingsFolder) {
    ASSERT_EQ(system(("mkdir -p '" + home + "/prog'").c_str()), 0);
    spit(home + "/prog/notes.txt", "old;");
    make_disk(1, {{"notes.txt", "new"}, {"ro.txt", "r"}, {"cfg.ini", "c"}, {"lib.so", "l"}, {"both.txt", "b1"},
                  {"both2.txt", "b2"}});
    read_script(":USERINSTALL\n:DIRECTORY=" + home + "/prog\n:EXE=kestro\n:APP=DSS\n:APPDESC=T\n:GROUP=G\n"
                ":FILES\n1|both.txt\n1|both2.txt\n1|notes.txt>\n1|ro.txt+R\n1|cfg.ini+S\n1|lib.so+X\n");
    app.double_precision = true;  // kind 1: line 0 skipped, line 1 taken
    app.desktop_shortcut = false;
    Box_collector boxes;
    ASSERT_EQ(InstallWorker(app, hooks), WORKER_DONE);
    WriteInstallLog(app, nullptr, 0);
    const std::string prog = home + "/prog/";
    EXPECT_EQ(slurp(prog + "notes.txt"), "old;new");
    EXPECT_NE(access((prog + "both.txt").c_str(), F_OK), 0);
    EXPECT_EQ(slurp(prog + "both2.txt"), "b2");
    struct stat st;
    ASSERT_EQ(stat((prog + "ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(slurp(home + "/.config/prog/cfg.ini"), "c");
    EXPECT_EQ(slurp(prog + "lib.so"), "l");
    ASSERT_EQ(boxes.boxes().size(), 1u);  // the one-time warning about the library
    EXPECT_NE(boxes.boxes()[0].find("lib.so and other .so files"), std::string::npos);
    const std::string log = slurp(prog + "kestro.ilg");
    EXPECT_EQ(log.find(prog + "notes.txt\n"), std::string::npos) << "appended files are not logged";
    EXPECT_NE(log.find(prog + "ro.txt\t1\tcrc32:"), std::string::npos);
}

TEST_F(InstallWorkerTest, ProgramsAreInstalledExecutableAndNoMemberGetsSpecialBits) {
    make_disk(1, {{"kestro", "#!/bin/sh\necho started\n"}, {"tool.sh", "t"}, {"setuid", "s"}, {"data.txt", "d"},
                  {"private", "p"}, {"shared", "g"}, {"plain", "n"}, {"ro", "r"}},
              {{"tool.sh", 0755}, {"setuid", 06755}, {"data.txt", 0644}, {"private", 0600}, {"shared", 02775},
               {"ro", 0755}});
    read_script(":USERINSTALL\n:DIRECTORY=" + home + "/prog\n:EXE=kestro\n:APPDESC=T\n:FILES\n1|kestro\n1|tool.sh\n"
                "1|setuid\n1|data.txt\n1|private\n1|shared\n1|plain\n1|ro+R\n");
    Box_collector boxes;
    ASSERT_EQ(InstallWorker(app, hooks), WORKER_DONE);
    struct {
        const char *name;
        unsigned mode;
    } cases[] = {
        {"kestro", 0755},  // the program, whatever the payload recorded
        {"tool.sh", 0755}, {"setuid", 0755}, {"data.txt", 0644}, {"private", 0600},
        {"shared", 0755},  // no group or other write, no set-group-ID
        {"plain", 0644},   // libzip's default mode, less the write bits of group and others
        {"ro", 0555},      // the read-only marker keeps the execute bits
    };
    for (const auto &c : cases) {
        struct stat st;
        ASSERT_EQ(stat((home + "/prog/" + c.name).c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
    std::string out;
    EXPECT_EQ(run_program({home + "/prog/kestro"}, &out), 0);
    EXPECT_EQ(out, "started\n");
}

TEST_F(InstallWorkerTest, ADamagedMemberLeavesTheFileItWouldReplace) {
    for (const char *line : {"1|notes.txt", "1|notes.txt>"}) {
        ASSERT_EQ(system(("rm -rf '" + home + "/prog' && mkdir -p '" + home + "/prog'").c_str()), 0);
        spit(home + "/prog/notes.txt", "mine");
        chmod((home + "/prog/notes.txt").c_str(), 0600);
        // byte 45 lies inside the member's deflated data
        make_disk(1, {{"notes.txt", std::string(5000, 'n')}}, {}, 45);
        read_script(":USERINSTALL\n:DIRECTORY=" + home + "/prog\n:EXE=kestro\n:FILES\n" + std::string(line) + "\n");
        Box_collector boxes;
        EXPECT_EQ(InstallWorker(app, hooks), WORKER_FAILED) << line;
        WriteInstallLog(app, nullptr, 0);
        payload_close(&app.payload);
        EXPECT_EQ(slurp(home + "/prog/notes.txt"), "mine") << line;
        struct stat st;
        ASSERT_EQ(stat((home + "/prog/notes.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << line;
        std::map<std::string, std::string> left;
        snapshot_tree(home + "/prog", &left);
        left.erase("kestro.ilg");
        EXPECT_EQ(left.size(), 1u) << line << ": nothing is left beside it";
    }
}

TEST_F(InstallWorkerTest, HostileNamesAreRefusedAndNothingLeavesTheFolder) {
    make_disk(1, {{"../escape.txt", "x"}, {"/tmp/abs.txt", "x"}, {"ok/../../up.txt", "x"}});
    for (const char *member : {"../escape.txt", "/tmp/abs.txt", "ok/../../up.txt"}) {
        CInstallApp fresh;
        read_script(":USERINSTALL\n:DIRECTORY=" + home + "/p\n:EXE=k\n:FILES\n1|" + member + "\n");
        Box_collector boxes;
        EXPECT_EQ(InstallWorker(app, hooks), WORKER_FAILED) << member;
        ASSERT_GE(boxes.boxes().size(), 1u);
        EXPECT_NE(boxes.boxes().back().find("Failed to extract file"), std::string::npos);
    }
    EXPECT_NE(access((home + "/escape.txt").c_str(), F_OK), 0);
    EXPECT_NE(access((root + "/up.txt").c_str(), F_OK), 0);
    // a script folder that climbs out is refused before anything is made
    read_script(":USERINSTALL\n:DIRECTORY=" + home + "/q\n:NEWCOMPON\n:PATHADD=../../out\n:FILES\n1|x\n");
    Box_collector boxes;
    EXPECT_EQ(InstallWorker(app, hooks), WORKER_BACK);
    EXPECT_NE(access((root + "/out").c_str(), F_OK), 0);
}

// A disk file the user gives up looking for cancels the install; one
// that is there but damaged stops it as a failure.
TEST_F(InstallWorkerTest, AMissingDiskCancelsADamagedOneFailsAndOneFoundBesideIsUsed) {
    make_disk(1, {{"a", "1"}});
    read_script(":USERINSTALL\n:DIRECTORY=" + home + "/p\n:EXE=k\n:FILES\n1|a\n3|c\n");
    int asked = 0;
    hooks.find_disk = [&](int n, const std::string &expected) {
        asked = n;
        EXPECT_EQ(expected, root + "/disk3.kip");
        return std::string();
    };
    Box_collector boxes;
    EXPECT_EQ(OpenDiskFile(app, 3, true, hooks), -1);
    EXPECT_EQ(InstallWorker(app, hooks), WORKER_CANCEL);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(boxes.boxes().empty());
    spit(root + "/disk3.kip", "not a disk file");
    make_disk(1, {{"a", "1"}});
    EXPECT_EQ(InstallWorker(app, hooks), WORKER_FAILED);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_NE(boxes.boxes()[0].find("Error opening " + root + "/disk3.kip"), std::string::npos) << boxes.boxes()[0];
    // now the disk lies beside the installer
    make_disk(3, {{"c", "3"}});
    EXPECT_EQ(OpenDiskFile(app, 3, true, hooks), 1);
    make_disk(1, {{"a", "1"}});
    EXPECT_EQ(InstallWorker(app, hooks), WORKER_DONE);
    EXPECT_EQ(slurp(home + "/p/c"), "3");
}

TEST_F(InstallWorkerTest, AnAddInWritesItsKeyIntoTheHostsSettingsAndGroupsAreListed) {
    ASSERT_EQ(system(("mkdir -p '" + home + "/.config/Kestro' '" + home +
                      "/.local/share/applications/Models' '" + home + "/.local/share/applications/.hidden'").c_str()),
              0);
    spit(home + "/.config/Kestro/kestro.ini", "[kestro]\nPlexonAddin=/old/\nOther=1\n[view]\nZoom=2\n");
    spit(home + "/.config/Kestro/kesmin.ini", "[view]\nZoom=3\n");
    make_disk(1, {{"addin.so", "a"}, {"kestro-uninstall", "u"}});
    // the host's settings are looked for under the add-in's base folder name
    read_script(":USERINSTALL\n:APP=ADDIN\n:EXE=addin.so\n:FILES\n1|addin.so\n");
    ListStartMenuGroups(app);
    EXPECT_EQ(app.existing_groups, "Models\n");
    Box_collector boxes;
    ASSERT_EQ(InstallWorker(app, hooks), WORKER_DONE);
    WriteInstallLog(app, nullptr, 0);
    const std::string folder = home + "/.local/share/Kestro/";
    EXPECT_EQ(slurp(home + "/.config/Kestro/kestro.ini"),
              "[kestro]\nPlexonAddin=" + folder + "\nOther=1\n[view]\nZoom=2\n");
    EXPECT_EQ(slurp(home + "/.config/Kestro/kesmin.ini"), "[view]\nZoom=3\n[kestro]\nPlexonAddin=" + folder + "\n");
    EXPECT_NE(access((home + "/.config/Kestro/kesminx.ini").c_str(), F_OK), 0);  // only files that exist
    EXPECT_EQ(access((folder + "install.ilg").c_str(), F_OK), 0);
    EXPECT_NE(access((home + "/.local/share/applications/Kestro").c_str(), F_OK), 0);  // no menu entries
}

TEST_F(InstallWorkerTest, TheUninstallerTakesAwayOnlyWhatTheInstallMadeAsItMadeIt) {
    make_disk(1, {{"kestro", "#!/bin/sh\n"}, {"notes.txt", "n"}, {"models/a.kmf", "model"}});
    read_script(":USERINSTALL\n:APP=PRO\n:EXE=kestro\n:APPDESC=T\n:GROUP=G\n:FILES\n1|kestro\n1|notes.txt\n"
                ":NEWCOMPON\n:COMPONTYPE=1\n:PATHADD=Models\n:FILES\n1|models/a.kmf\n");
    Box_collector boxes;
    ASSERT_EQ(InstallWorker(app, hooks), WORKER_DONE);
    WriteInstallLog(app, nullptr, 0);
    const std::string program = app.program_folder, log = program + "kestro.ilg";
    // the user's own files, and changes since the install
    spit(home + "/.profile", "export PATH=$HOME/bin:$PATH\nalias=export;\n");
    spit(home + "/.bashrc", "set -o vi\n");
    spit(root + "/elsewhere.txt", "keep");
    spit(program + "notes.txt", "changed by the user");
    spit(program + "mine.kmf", "the user's model");
    const std::string profile = slurp(home + "/.profile");
    // lines no install of ours writes, with the identities the files have now
    const std::vector<std::string> crafted = {
        home + "/.profile\t" + file_identity(home + "/.profile"),
        home + "/.bashrc",  // a line as older logs wrote them, without size and checksum
        root + "/elsewhere.txt\t" + file_identity(root + "/elsewhere.txt"),
        program + "../../../.profile\t" + file_identity(home + "/.profile"),
        "~" + home + "/.profile|export",
        "~" + home + "/.config/mimeapps.list|other.desktop",
        "*" + home + "/",
    };
    std::string text = slurp(log);
    for (const std::string &line : crafted) text += line + "\n";
    spit(log, text);

    const std::string written = slurp(log);
    Uninstall_report r = uninstall_from_log(log);
    EXPECT_EQ(slurp(home + "/.profile"), profile) << written;
    EXPECT_EQ(slurp(home + "/.bashrc"), "set -o vi\n");
    EXPECT_EQ(slurp(root + "/elsewhere.txt"), "keep");
    EXPECT_EQ(r.outside.size(), crafted.size()) << uninstall_summary(r) << "\n" << written;
    EXPECT_EQ(slurp(program + "notes.txt"), "changed by the user");
    EXPECT_EQ(r.changed, (std::vector<std::string>{program + "notes.txt"}));
    EXPECT_EQ(slurp(program + "mine.kmf"), "the user's model");
    // the program folder and the folders made on the way to it
    EXPECT_EQ(r.kept_folders, (std::vector<std::string>{program, home + "/.local/share/", home + "/.local/"}));
    for (const std::string &gone : {program + "kestro", home + "/Kestro/Models/models/a.kmf", home + "/Kestro/",
                                    home + "/.local/share/applications/G/", home + "/.local/bin/kestro", log})
        EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone;
    EXPECT_NE(uninstall_summary(r).find("T has been removed: "), std::string::npos);
    EXPECT_TRUE(r.problems.empty()) << r.problems[0];
}

// A log's header names the install's folders, and a line gives a file's
// size and checksum, which anyone who knows the file computes: neither
// makes the uninstaller take away a file outside the places it knows
// itself, nor does a second header of a later install.
TEST_F(InstallWorkerTest, ACraftedHeaderWidensNothing) {
    make_disk(1, {{"kestro", "#!/bin/sh\n"}, {"notes.txt", "n"}});
    read_script(":USERINSTALL\n:APP=PRO\n:EXE=kestro\n:APPDESC=T\n:GROUP=G\n:FILES\n1|kestro\n1|notes.txt\n");
    Box_collector boxes;
    ASSERT_EQ(InstallWorker(app, hooks), WORKER_DONE);
    WriteInstallLog(app, nullptr, 0);
    const std::string program = app.program_folder, log = program + "kestro.ilg";
    ASSERT_EQ(system(("mkdir -p '" + home + "/.ssh' '" + home + "/.config/autostart'").c_str()), 0);
    const std::string keys = home + "/.ssh/authorized_keys", ini = home + "/.config/autostart/victim.ini";
    spit(keys, "ssh-ed25519 AAAA user@host\n");
    spit(ini, "[x]\nPath=/usr/bin/other\n");
    std::string text = slurp(log);
    // The first header's maker, support and settings folders made the
    // victims' folders; a second header and the victims' lines follow.
    const std::pair<std::string, std::string> swaps[] = {
        {"\n!Halcorn\n", "\n!autostart\n"},
        {"\n!" + app.support_folder + "\n", "\n!" + home + "/.ssh/\n"},
        {"\n!" + app.settings_folder + "\n", "\n!" + home + "/.ssh/\n"},
    };
    for (const auto &swap : swaps) {
        const size_t at = text.find(swap.first);
        ASSERT_NE(at, std::string::npos) << swap.first;
        text.replace(at, swap.first.size(), swap.second);
    }
    text += "!T\n!G\n!2\n!autostart\n!kestro\n!per-user\n!" + home + "/.ssh/\n!" + home + "/.ssh/\n!" + home + "/.ssh/\n";
    text += keys + "\t" + file_identity(keys) + "\n" + ini + "\t" + file_identity(ini) + "\n*" + home + "/.ssh/\n";
    spit(log, text);
    const Uninstall_report r = uninstall_from_log(log);
    EXPECT_EQ(slurp(keys), "ssh-ed25519 AAAA user@host\n");
    EXPECT_EQ(slurp(ini), "[x]\nPath=/usr/bin/other\n");
    for (const std::string &left : {keys, ini, home + "/.ssh/"})
        EXPECT_NE(std::find(r.outside.begin(), r.outside.end(), left), r.outside.end()) << left << "\n" << uninstall_summary(r);
    // The install's own files went as before.
    EXPECT_NE(access((program + "kestro").c_str(), F_OK), 0);
    EXPECT_TRUE(r.problems.empty()) << r.problems[0];
}

// A log that is a link, that others may change or that another user owns
// is not believed: nothing is taken away. Nor is a log given to an
// uninstaller of another folder.
TEST_F(InstallWorkerTest, ALogOthersCouldHaveWrittenIsRefused) {
    make_disk(1, {{"kestro", "#!/bin/sh\n"}, {"kestro-uninstall", slurp(std::string(KES_BUILD_DIR) + "/kestro-uninstall")}},
              {{"kestro-uninstall", 0755}});
    read_script(":USERINSTALL\n:APP=PRO\n:EXE=kestro\n:APPDESC=T\n:FILES\n1|kestro\n1|kestro-uninstall\n");
    Box_collector boxes;
    ASSERT_EQ(InstallWorker(app, hooks), WORKER_DONE);
    WriteInstallLog(app, nullptr, 0);
    const std::string program = app.program_folder, log = program + "kestro.ilg";
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 022, 0u);  // the installer writes it so
    const std::string text = slurp(log);
    const struct {
        const char *name;
        std::function<bool()> spoil;
    } cases[] = {
        {"group may write", [&] { return chmod(log.c_str(), 0664) == 0; }},
        {"others may write", [&] { return chmod(log.c_str(), 0646) == 0; }},
        {"another user's", [&] { return getuid() == 0 && chown(log.c_str(), 4321, (gid_t)-1) == 0; }},
        {"a link", [&] { return rename(log.c_str(), (root + "/real.ilg").c_str()) == 0 && symlink((root + "/real.ilg").c_str(), log.c_str()) == 0; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(log.c_str());
        spit(log, text);
        chmod(log.c_str(), 0644);
        if (!c.spoil()) continue;  // not to be had for this user
        const Uninstall_report r = uninstall_from_log(log);
        EXPECT_EQ(r.problems.size(), 1u);
        EXPECT_TRUE(r.removed.empty());
        EXPECT_EQ(access((program + "kestro").c_str(), F_OK), 0);
    }
    // The uninstaller of the build folder, given the install's log.
    unlink(log.c_str());
    spit(log, text);
    chmod(log.c_str(), 0644);
    std::string out;
    EXPECT_EQ(run_program({std::string(KES_BUILD_DIR) + "/kestro-uninstall", log}, &out), 1) << out;
    EXPECT_EQ(access((program + "kestro").c_str(), F_OK), 0);
    // Its own uninstaller takes it away.
    EXPECT_EQ(run_program({program + "kestro-uninstall", log}, &out), 0) << out;
    EXPECT_NE(access((program + "kestro").c_str(), F_OK), 0);
}

}  // namespace

namespace {

// A file's identity in the log: size and checksum of a regular file or of
// a link's text; nothing for what the uninstaller must never take (a pipe,
// which is never waited on, a folder, nothing there).
TEST_F(InstallWorkerTest, AFilesIdentityIsItsSizeAndChecksumAndOnlyFilesAndLinksHaveOne) {
    spit(root + "/file", "abc");
    ASSERT_EQ(symlink("file", (root + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0644), 0);
    const struct {
        const char *name, *identity;
    } cases[] = {
        {"file", "3\tcrc32:352441c2"},
        {"link", "4\tlink:8c9f3610"},
        {"pipe", ""},
        {"home", ""},
        {"missing", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(file_identity(root + "/" + c.name), c.identity) << c.name;
}

TEST(DesktopEntries, ExecArgumentsAreQuotedForTheDesktop) {
    struct {
        const char *argument, *written;
    } cases[] = {
        {"/opt/Kestro/kestro", "\"/opt/Kestro/kestro\""},
        {"/home/a b/kestro", "\"/home/a b/kestro\""},
        {"/x/\"$(rm -rf ~)\"/`id`", "\"/x/\\\\\"\\\\$(rm -rf ~)\\\\\"/\\\\`id\\\\`\""},
        {"/x/100%/k", "\"/x/100%%/k\""},
        {"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
        {"/x/line\nbreak", "\"/x/linebreak\""},
    };
    for (const auto &c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.written) << c.argument;
    // an entry with such a program passes the desktop's own check
    if (!program_available("desktop-file-validate")) return;
    const std::string dir = make_temp_dir("kes_entry");
    spit(dir + "/k.desktop", "[Desktop Entry]\nType=Application\nName=K\nExec=" +
                                 desktop_exec_argument("/x/\"$(rm)\" `id` 100%/back\\slash") + " %f\n");
    std::string out;
    EXPECT_EQ(run_program({"desktop-file-validate", dir + "/k.desktop"}, &out), 0) << out;
    system(("rm -rf '" + dir + "'").c_str());
}

TEST(DesktopEntries, DocumentTypesByProductKind) {
    struct {
        int kind;
        const char *endings;
    } cases[] = {{1, ".kmf.kcd.kcf.kpm.kpa"}, {2, ".kmf.kpm"}, {6, ".kmf.kpm"}, {5, ".kpa"},
                 {7, ".kmf.kpm.kpa"},           {9, ""},             {12, ""}};
    for (const auto &c : cases) {
        std::string endings;
        for (int bit = 0; bit < 6; bit++)
            if (document_type_mask(c.kind) & (1 << bit)) endings += Document_types[bit].ending;
        EXPECT_EQ(endings, c.endings) << c.kind;
    }
}

}  // namespace
