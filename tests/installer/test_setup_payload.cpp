// The installer the build makes (kestro-setup): its payload opens from the
// end of the program, its script reads without a fault, and every file the
// script names, the licence and the uninstaller are in it, the programs
// executable and without debug information; each component's size is that
// of its files; the models the user guide works with go into the models
// folder; the manual pages are in it and on the bundle medium, and the
// bundle holds the models beside its program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "installer/wizard/install_messages.h"
#include "installer/wizard/install_script.h"
#include "installer/wizard/payload.h"
#include "tests/installer/installer_test_support.h"
#include "tests/support/program_statuses.h"

namespace {

TEST(SetupPayload, EveryFileTheScriptNamesIsInThePayload) {
    Payload p;
    ASSERT_EQ(payload_open(&p, KES_BUILD_DIR "/kestro-setup", true), 0) << p.problem;
    std::string script, licence, uninstaller;
    ASSERT_TRUE(ExtractMemberToMemory(&p, "INSTALL.SRC", &script));
    EXPECT_TRUE(ExtractMemberToMemory(&p, "LICENSE.TXT", &licence));
    EXPECT_GE(payload_find(&p, "kestro-uninstall"), 0);
    CInstallApp app;
    Box_collector boxes;
    set_message_app(&app);
    ParseInstallScript(app, script.data(), script.size());
    set_message_app(nullptr);
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes()[0];
    EXPECT_EQ(app.exe, "kestro");
    EXPECT_EQ(app.component_count, 4);  // the program, its help, the models, the manual pages
    std::string uninstaller_bytes;
    ASSERT_TRUE(ExtractMemberToMemory(&p, "kestro-uninstall", &uninstaller_bytes));
    for (int c = 0; c < app.component_count; c++) {
        // the uninstaller goes in with the program
        int64_t bytes = c == 0 ? (int64_t)uninstaller_bytes.size() : 0;
        for (const std::string &line : app.components[c].files) {
            std::string member;
            EXPECT_TRUE(ExtractMemberToMemory(&p, line.substr(line.find('|') + 1).c_str(), &member)) << line;
            bytes += (int64_t)member.size();
        }
        EXPECT_EQ(app.components[c].size, (bytes + 1023) / 1024 * 1024) << "component " << c;
    }
    const Install_component &models = app.components[2];
    EXPECT_EQ(models.files, (std::vector<std::string>{"1|kesread.kmf", "1|kesread.kmt", "1|kesread.kcd", "1|kesread.bmp"}));
    EXPECT_EQ(models.folder_base, 1);  // the models folder
    EXPECT_TRUE(models.path_add.empty());
    EXPECT_EQ(models.check_id, 129);
    // programs are recorded executable and carry no debug information
    struct {
        const char *member;
        int mode;
    } cases[] = {{"kestro", 0755}, {"kestro-uninstall", 0755}, {"kesread.kmf", 0644}, {"help/readme.txt", 0644},
                 {"man1/kesrun.1", 0644}};
    for (const auto &c : cases) EXPECT_EQ(payload_member_mode(&p, payload_find(&p, c.member)), c.mode) << c.member;
    for (const char *program : {"kestro", "kestro-uninstall"}) {
        std::string bytes;
        ASSERT_TRUE(ExtractMemberToMemory(&p, program, &bytes)) << program;
        EXPECT_EQ(bytes.compare(0, 4, "\x7f" "ELF"), 0) << program;
        EXPECT_EQ(bytes.find(".debug_info"), std::string::npos) << program;
    }
    payload_close(&p);
}

// Both installers carry the manual pages of the programs, the wizard also
// the uninstaller's, which it installs; the installers' own pages and the
// payload maker's stay in the source folder, as those programs are not
// installed. Every page in man/ is placed here. The bundle holds the models
// beside its program.
TEST(SetupPayload, BothInstallersCarryTheManualPages) {
    const std::map<std::string, std::pair<bool, bool>> placed = {
        // page: in the wizard's payload, in the bundle
        {"kestro", {true, true}},          {"kesrun", {true, true}},           {"kmt2kmf", {true, true}},
        {"kesdata", {true, true}},         {"kespack", {true, true}},          {"kesdump", {true, true}},
        {"kestro-uninstall", {true, false}}, {"kestro-setup", {false, false}}, {"kesfront", {false, false}},
        {"kestro-mkpayload", {false, false}},
    };
    EXPECT_EQ(manual_pages().size(), placed.size());
    Payload p;
    ASSERT_EQ(payload_open(&p, KES_BUILD_DIR "/kestro-setup", true), 0) << p.problem;
    for (const std::string &program : manual_pages()) {
        SCOPED_TRACE(program);
        const auto where = placed.find(program);
        if (where == placed.end()) {
            ADD_FAILURE() << "a page the installers are not told about";
            continue;
        }
        const std::string page = program + ".1";
        std::string bytes;
        EXPECT_EQ(ExtractMemberToMemory(&p, ("man1/" + page).c_str(), &bytes), where->second.first);
        if (where->second.first) { EXPECT_EQ(bytes, slurp(std::string(KES_TEST_DATA) + "/../../man/" + page)); }
        EXPECT_EQ(access((std::string(KES_BUILD_DIR) + "/bundle-medium/Kestro.app/man/man1/" + page).c_str(), R_OK) == 0,
                  where->second.second);
    }
    for (const char *model : {"kesread.kmf", "kesread.kmt", "kesread.kcd", "kesread.bmp"})
        EXPECT_EQ(access((std::string(KES_BUILD_DIR) + "/bundle-medium/Kestro.app/" + model).c_str(), R_OK), 0) << model;
    payload_close(&p);
}

}  // namespace
