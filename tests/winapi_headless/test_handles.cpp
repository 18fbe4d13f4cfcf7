// The handle table: growth past the first block, slot reuse with new
// generations, strict window validation and the clean-up.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "fake_window.h"

namespace {

TEST(Handles, TableGrowsPastItsFirstBlockAndReusesFreedSlotsUnderNewHandles) {
    std::vector<HANDLE> live;
    for (int i = 0; i < HANDLE_BLOCK_SLOTS + 1; i++) live.push_back(v_handle_alloc(16, nullptr, KIND_BRUSH));
    EXPECT_GE(v_handle_block_count(), 2);
    EXPECT_EQ(v_handle_slot(live[HANDLE_BLOCK_SLOTS]) / HANDLE_BLOCK_SLOTS,
              v_handle_slot(live[HANDLE_BLOCK_SLOTS - 1]) / HANDLE_BLOCK_SLOTS + 1);

    // A slot of the first block freed: the next allocation takes that slot
    // back, under a handle that differs from the released one.
    HANDLE old = live[10];
    long slot = v_handle_slot(old);
    v_handle_release(old);
    HANDLE reused = v_handle_alloc(16, nullptr, KIND_PEN);
    EXPECT_EQ(v_handle_slot(reused), slot);
    EXPECT_NE(reused, old);
    EXPECT_EQ(v_handle_object(old, 0), nullptr);       // the stale handle is refused
    EXPECT_NE(v_handle_object(reused, KIND_PEN), nullptr);
    v_handle_release(old);                              // releasing it again does nothing
    EXPECT_NE(v_handle_object(reused, KIND_PEN), nullptr);

    live[10] = reused;
    for (HANDLE h : live) v_handle_release(h);
}

TEST(Handles, ObjectsCarryTheirHeader) {
    HANDLE h = v_handle_alloc(40, nullptr, KIND_FONT);
    auto *header = (ObjectHeader *)v_handle_object(h, KIND_FONT);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->kind, (uint32_t)KIND_FONT);
    EXPECT_EQ(header->size, 40u);
    EXPECT_EQ(header->magic, OBJECT_MAGIC);
    EXPECT_EQ(v_handle_object(h, KIND_PEN), nullptr);  // wrong kind
    v_handle_release(h);
}

TEST(Handles, IsWindowRefusesEverythingButALiveWindow) {
    HWND window = fake_window();
    HANDLE brush = v_handle_alloc(16, nullptr, KIND_BRUSH);
    HWND freed = fake_window();
    v_handle_release(freed);
    static ObjectHeader stock{KIND_BRUSH, sizeof(ObjectHeader), 0};
    HANDLE permanent = v_handle_permanent(&stock);
    const struct {
        HWND handle;
        int expected;
    } cases[] = {
        {window, 1},
        {nullptr, 0},
        {freed, 0},
        {brush, 0},
        {permanent, 0},
        {(HWND)(uintptr_t)0x7FFFFFFF, 0},          // no such slot
        {INVALID_HANDLE_VALUE, 0},
        {(HWND)((uintptr_t)window ^ (1ull << 40)), 0},  // right slot, wrong generation
    };
    for (const auto &c : cases) EXPECT_EQ(KestroIsWindow(c.handle), c.expected) << (uintptr_t)c.handle;

    v_handle_release(permanent);  // permanent handles stay
    EXPECT_NE(v_handle_object(permanent, KIND_BRUSH), nullptr);
    v_handle_release(window);
    v_handle_release(brush);
}

TEST(Handles, CleanupForgetsEveryHandleAndReloadsTheBuiltInClasses) {
    HWND window = fake_window();
    void *record = window_record(window);  // objects left in the table are the owner's to free
    tagKestroWNDCLASS c{};
    c.lpszClassName = "Kestro_cleanup_probe";
    ASSERT_EQ(KestroRegisterClass(&c), 1);
    vwin_cleanup();
    free(record);
    EXPECT_EQ(KestroIsWindow(window), 0);
    EXPECT_EQ(v_handle_block_count(), 0);
    HWND next = fake_window();  // a new table: the old handle still names nothing
    EXPECT_EQ(KestroIsWindow(window), 0);
    EXPECT_EQ(KestroIsWindow(next), 1);
    EXPECT_EQ(mw_find_class("Kestro_cleanup_probe", nullptr), nullptr);
    ASSERT_NE(mw_find_class("button", nullptr), nullptr);
    EXPECT_EQ(mw_find_class("button", nullptr)->class_kind, (uint32_t)CLASS_BUTTON);
    v_handle_release(next);
}

}  // namespace
