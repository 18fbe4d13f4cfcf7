// The window-class table and the map from wx windows to handles.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include "fake_window.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"

namespace {

// Checks class registration, lookup by name and kind, and the adding, finding and removing of wx
// window entries. The class table is shared by the whole process, so the kinds expected below
// depend on what was registered before, and the test that fills the table runs in a child process.
// The two procedures differ so that their addresses show which registration a class kept.
LRESULT first_proc(HWND, UINT, WPARAM, LPARAM) { return 1; }
LRESULT second_proc(HWND, UINT, WPARAM, LPARAM) { return 2; }

// The result borrows the name, so the string must outlive it; the fields not set here are zero.
tagKestroWNDCLASS class_named(const char *name, WNDPROC proc) {
    tagKestroWNDCLASS c{};
    c.lpszClassName = name;
    c.lpfnWndProc = proc;
    return c;
}

TEST(WindowClasses, BuiltInClassesAreFoundWhateverTheCase) {
    const struct {
        const char *name;
        uint32_t kind;
    } cases[] = {{"BUTTON", CLASS_BUTTON}, {"edit", CLASS_EDIT}, {"Vtab_Control", CLASS_TAB}, {"bitmap", CLASS_BITMAP}};
    for (const auto &c : cases) {
        tagKestroWNDCLASS *found = mw_find_class(c.name, nullptr);
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->class_kind, c.kind) << c.name;
    }
    EXPECT_EQ(mw_find_class("Nothing", nullptr), nullptr);
    EXPECT_EQ(mw_find_class(nullptr, nullptr), nullptr);
}

TEST(WindowClasses, RegisteredClassesTakeTheNextKindsAndKeepTheirFirstRegistration) {
    tagKestroWNDCLASS a = class_named("Kestro_workbench", first_proc), b = class_named("Kestro_container", first_proc);
    ASSERT_EQ(KestroRegisterClass(&a), 1);
    ASSERT_EQ(KestroRegisterClass(&b), 1);
    // Kinds follow on from the eight built-in ones, so these exact values need a process in which
    // nothing else was registered first.
    EXPECT_EQ(mw_find_class("Kestro_workbench", nullptr)->class_kind, 9u);
    EXPECT_EQ(mw_find_class("Kestro_container", nullptr)->class_kind, 10u);

    // A name that differs only in case is the same class: the call still returns 1, but first_proc
    // stays.
    tagKestroWNDCLASS again = class_named("KESTRO_WORKBENCH", second_proc);
    EXPECT_EQ(KestroRegisterClass(&again), 1);
    tagKestroWNDCLASS info{};
    ASSERT_EQ(KestroGetClassInfo(nullptr, "kestro_workbench", &info), 1);
    EXPECT_EQ(info.lpfnWndProc, first_proc);
    EXPECT_EQ(KestroGetClassInfo(nullptr, "Unknown", &info), 0);
    EXPECT_EQ(KestroUnregisterClass("Kestro_workbench", nullptr), 1);
    EXPECT_EQ(KestroUnregisterClass("Unknown", nullptr), 0);

    HWND w = fake_window();
    // Kind 9 is the workbench class, whose name is still found after the unregistering above.
    window_record(w)->class_kind = 9;
    char name[64];
    EXPECT_EQ(get_class_name(w, name, sizeof name), 16);
    EXPECT_STREQ(name, "Kestro_workbench");
    EXPECT_EQ(get_class_name(w, name, 7), 6);  // cut to the buffer, NUL included
    EXPECT_STREQ(name, "Kestro");
    v_handle_release(w);
}

// Classes stay registered for the process's life: the table is filled in a
// process of its own, so that the tests after this one can still register.
TEST(WindowClasses, TheFiftyFirstClassEndsTheJob) {
    // This style starts the test binary afresh for the child, so classes registered by earlier
    // tests are not in its table.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto fill_the_table = [] {
        char names[50][32];
        int registered = 0;
        // The names and the count live outside this call because the checks below need them after
        // the full table has cut the loop short.
        int left = run_with_top_recovery([&] {
            for (int i = 0; i < 50; i++) {
                snprintf(names[i], sizeof names[i], "Probe_class_%02d", i);
                tagKestroWNDCLASS c = class_named(names[i], first_proc);
                if (KestroRegisterClass(&c)) registered++;
            }
        });
        if (left != 9) return 1;
        // The first probe's kind tells how many classes were there before.
        if (registered <= 0) return 2;
        const int before = (int)mw_find_class(names[0], nullptr)->class_kind - 1;
        if (before < 8) return 3;  // the built-in classes at least
        // With 8 classes before, 42 probes fit into the 50 places; the 43rd, names[42], must not
        // be found.
        if (registered != 50 - before) return 4;
        if (!mw_find_class(names[registered - 1], nullptr)) return 5;
        if (registered < 50 && mw_find_class(names[registered], nullptr)) return 6;
        return 0;
    };
    // An exit code from 1 to 6 tells which check failed.
    EXPECT_EXIT(_exit(fill_the_table()), ::testing::ExitedWithCode(0), "");
}

TEST(WindowClasses, TheReverseMapGrowsByAThousandAndIsFreedWhenEmpty) {
    std::vector<HWND> windows;
    // 7919 and 1001 share no factor, so the 1001 addresses are all different but arrive unsorted:
    // the multipliers of 16 start 0, 912, 823. The last entry exceeds the first thousand and
    // forces the second.
    for (int i = 0; i < 1001; i++) {
        HWND h = fake_window();
        // Stand-in wx addresses: the map only compares them.
        window_record(h)->wx_window = (wxWindow *)(uintptr_t)(0x100000 + 16 * ((i * 7919) % 1001));
        ASSERT_EQ(KestroGetHWNDFromwxWin(window_record(h)->wx_window, h, 0), h);
        windows.push_back(h);
    }
    EXPECT_EQ(reverse_map_capacity(), 2000);
    for (HWND h : windows) EXPECT_EQ(KestroGetHWNDFromwxWin(window_record(h)->wx_window, nullptr, 0), h);
    EXPECT_EQ(KestroGetHWNDFromwxWin((wxWindow *)(uintptr_t)0x8, nullptr, 0), nullptr);
    for (HWND h : windows) {
        // A last argument of 1 removes the entry. The address is read from the window's record, so
        // this comes before the handle is released.
        EXPECT_EQ(KestroGetHWNDFromwxWin(window_record(h)->wx_window, h, 1), h);
        v_handle_release(h);
    }
    EXPECT_EQ(reverse_map_count(), 0);
    EXPECT_EQ(reverse_map_capacity(), 0);
}

TEST(WindowClasses, NoWindowIsMadeWithoutTheApplication) {
    int warnings = GV.msg_count[2];
    EXPECT_EQ(KestroCreateWindowEx(0, "Button", "OK", WS_CHILD, 0, 0, 10, 10, nullptr, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(vwin_create_empty_dialog(-1, nullptr, nullptr, 0, "x", 0, 0, 10, 10, 2), nullptr);
    // The counter runs on across tests, so only the difference counts: one message for each of the
    // two refused calls above.
    EXPECT_EQ(GV.msg_count[2], warnings + 2);
    EXPECT_EQ(KestroCreateMenu(1), nullptr);
}

}  // namespace
