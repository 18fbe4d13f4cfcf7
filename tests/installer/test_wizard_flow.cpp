// The page loop's rules apart from the windows: skipped pages by product
// kind and component count, where Back, Next, Cancel and the finish page's
// buttons lead, the Cancel clean-up, the folder the program starts in, and
// the sizes the pages show.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "installer/wizard/install_worker.h"
#include "installer/wizard/page_texts.h"
#include "installer/wizard/wizard_flow.h"
#include "tests/support/file_helpers.h"

namespace {

TEST(WizardFlow, PagesFollowTheProductKind) {
    struct {
        int kind, components;
        std::vector<int> forward;  // pages shown going forward from the welcome page
    } cases[] = {
        {2, 1, {0, 1, 2, 3, 5, 6, 7}},    {2, 3, {0, 1, 2, 3, 4, 5, 6, 7}}, {5, 1, {0, 1, 2, 5, 6, 7}},
        {9, 2, {0, 1, 2, 4, 5, 6, 7}},    {10, 1, {0, 1, 2, 5, 6, 7}},    {12, 2, {0, 1, 2, 4, 6, 7}},
        {13, 1, {0, 1, 2, 6, 7}},
    };
    for (const auto &c : cases) {
        CInstallApp app;
        app.kind = c.kind;
        app.component_count = c.components;
        std::vector<int> shown;
        int step = 1, i = 0;
        bool leave = false;
        while (i >= 0 && i < PAGE_COUNT) {
            shown.push_back(i);
            i = next_page(app, i, RESULT_NEXT, &step, &leave);
        }
        EXPECT_EQ(shown, c.forward) << "kind " << c.kind;
        EXPECT_EQ(i, PAGE_COUNT);  // Start on the finish page
        // Back walks the same pages the other way
        std::vector<int> back;
        for (i = PAGE_GROUP; i >= 0; i = next_page(app, i, RESULT_BACK, &step, &leave))
            if (!page_skipped(app, i)) back.push_back(i);
        std::vector<int> expected;
        for (int p : c.forward)
            if (p <= PAGE_GROUP) expected.insert(expected.begin(), p);
        EXPECT_EQ(back, expected) << "kind " << c.kind;
    }
}

TEST(WizardFlow, ButtonsLeadWhereTheyShould) {
    CInstallApp app;
    app.component_count = 1;
    int step = 1;
    bool leave = false;
    EXPECT_EQ(next_page(app, PAGE_GROUP, RESULT_BACK, &step, &leave), PAGE_SUPPORT_DIR);  // the component page is skipped
    EXPECT_EQ(next_page(app, PAGE_PROGRESS, RESULT_AGAIN, &step, &leave), PAGE_PROGRAM_DIR);
    EXPECT_EQ(step, 0);
    EXPECT_EQ(next_page(app, PAGE_AGREEMENT, RESULT_CANCEL, &step, &leave), -1);
    EXPECT_EQ(next_page(app, PAGE_PROGRESS, RESULT_FAILED, &step, &leave), -1);  // a failure ends it too
    EXPECT_EQ(next_page(app, PAGE_FINISH, RESULT_CLOSE, &step, &leave), -1);
    EXPECT_EQ(next_page(app, PAGE_FINISH, RESULT_README, &step, &leave), PAGE_FINISH);
    EXPECT_TRUE(leave);
    EXPECT_EQ(next_page(app, PAGE_FINISH, RESULT_NEXT, &step, &leave), PAGE_COUNT);
    app.program_folder = "/opt/Kes/";
    app.exe = "kestro";
    EXPECT_EQ(readme_path(app), "/opt/Kes/help/readme.txt");
    EXPECT_EQ(start_command(app), (std::vector<std::string>{"/opt/Kes/kestro"}));
    app.kind = KIND_APP;
    app.run_argument = "my app.kcf";
    EXPECT_EQ(start_command(app), (std::vector<std::string>{"/opt/Kes/kestro", "my app.kcf"}));
}

TEST(WizardFlow, CancelRemovesOnlyEmptyFoldersTheInstallMade) {
    const std::string dir = make_temp_dir("kes_cancel");
    CInstallApp app;
    app.program_folder = dir + "/prog/";
    app.support_folder = dir + "/support/";
    app.settings_folder = dir + "/settings/";
    for (const std::string *f : {&app.program_folder, &app.support_folder, &app.settings_folder})
        mkdir(f->c_str(), 0755);
    spit(app.support_folder + "file", "x");
    app.created_program = app.created_support = true;  // settings existed before
    // a folder page made two levels to check a typed folder
    std::string typed = dir + "/typed/deeper";
    ASSERT_EQ(CreateFolderPath(app, typed, -1), 1);
    EXPECT_EQ(app.made_folders, (std::vector<std::string>{dir + "/typed/", dir + "/typed/deeper/"}));
    cancel_cleanup(app);
    EXPECT_NE(access((dir + "/typed").c_str(), F_OK), 0);
    EXPECT_TRUE(app.made_folders.empty());
    EXPECT_NE(access(app.program_folder.c_str(), F_OK), 0);
    EXPECT_EQ(access(app.support_folder.c_str(), F_OK), 0);
    EXPECT_EQ(access(app.settings_folder.c_str(), F_OK), 0);
    EXPECT_FALSE(app.created_program || app.created_support || app.created_settings);
    system(("rm -rf '" + dir + "'").c_str());
}

TEST(WizardFlow, TheLicenceIsReflowedIntoParagraphs) {
    struct {
        const char *text, *shown;
    } cases[] = {
        {"Kestro licence\n\nYou may install\nKestro anywhere.\n", "Kestro licence\n\nYou may install Kestro anywhere."},
        {"one\r\ntwo\n\rthree\rfour", "one two three four"},
        {"\n\n  \nfirst   \n\n\n\nsecond\n\n \t\n", "first\n\nsecond"},
        {"Terms:\n- use it\n- share it\n1. keep this\n2) and that\nto the end", "Terms:\n- use it\n- share it\n1. keep this\n2) and that to the end"},
        {"Heading\n    indented line\n\ttabbed", "Heading\n    indented line\n\ttabbed"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(reflow_licence(c.text), c.shown) << c.text;
}

// The program starts where the bundled model is: in the models folder once
// it exists, else in the program folder.
TEST(WizardFlow, TheProgramStartsInTheModelsFolder) {
    const std::string root = make_temp_dir("kes_flow");
    CInstallApp app;
    app.program_folder = root + "/program/";
    app.support_folder = root + "/models/";
    EXPECT_EQ(working_folder(app), app.program_folder);
    mkdir(app.support_folder.c_str(), 0755);
    EXPECT_EQ(working_folder(app), app.support_folder);
    app.support_folder.clear();
    EXPECT_EQ(working_folder(app), app.program_folder);
    system(("rm -rf '" + root + "'").c_str());
}

// A component's box carries its own size in place of the template's, as the
// desktop writes sizes (a no-break space before a unit other than bytes); a
// component of no size shows none.
#define NBSP "\xC2\xA0"
TEST(PageTexts, LabelsCarryTheComponentsOwnSize) {
    struct {
        const char *label;
        int64_t bytes;
        const char *shown;
    } cases[] = {
        {"Kestro Program (2 Meg)", 8711 * 1024, "Kestro Program (8.9" NBSP "MB)"},
        {"Help files (8 Meg)", 4096, "Help files (4.1" NBSP "kB)"},
        {"Modeling Guide Models (.3 Meg)", 1, "Modeling Guide Models (1 byte)"},
        {"Reset Initialization Settings", 900, "Reset Initialization Settings (900 bytes)"},
        {"Help files (8 Meg)", 0, "Help files"},
        {"(double precision)", 0, "(double precision)"},
    };
    for (const auto &c : cases) EXPECT_EQ(sized_label(c.label, c.bytes), c.shown) << c.label;
    CInstallApp app;
    app.component_count = 3;
    app.components[0].size = 2048 * 1024;
    app.components[1].size = 8000 * 1024;
    app.components[2].size = 1 << 30;
    app.components[2].selection = -1;  // not offered: not counted
    EXPECT_EQ(required_space_text(app), "10.3" NBSP "MB");
    const std::string free_space = available_space_text("/no/such/folder/below/root/");
    EXPECT_NE(free_space.find("B"), std::string::npos) << free_space;  // the root's
    EXPECT_EQ(free_space.find('/'), std::string::npos) << free_space;
}

}  // namespace
