// Dialog templates placed in pixels and menu records as trees.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>

#include "devtools/krf/krf_image.h"
#include "shell/dialog_template.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/resource_check.h"
#include "runtime/errors.h"
#include "tests/support/message_capture.h"

namespace {

// The records of a compiled source, by number.
struct Compiled {
    // The bytes own everything: record() hands out pointers into them, so a Compiled has to
    // outlive the pointers taken from it.
    std::vector<uint8_t> file;
    Krf_layout layout;
    explicit Compiled(const std::string &source) {
        Krf_image image;
        std::vector<std::string> errors;
        krf_parse_source("t.krs", source, &image, &errors);
        if (errors.empty()) krf_check_references(image, &errors);
        // Each stage runs only when the one before reported nothing, so the message shown below is
        // the first cause and not a consequence of it.
        if (errors.empty()) file = krf_write(image, &errors);
        // EXPECT and not ASSERT: a fatal assertion returns from its function, which a constructor
        // does not allow.
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
        EXPECT_EQ(krf_check_image(file.data(), file.size(), &layout), "");
    }
    // The table holds one four-byte file offset per record number, so record 5 is found through
    // the word 20 bytes into it. The number is not checked against the table's size.
    const uint8_t *record(int n) const { return &file[krf_word(&file[layout.record_table + 4 * n])]; }
};

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
// Lets a failed EXPECT_EQ print the rectangle as "(24,68 70x22)" instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Rect &r) {
    return os << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

TEST(DialogTemplate, ControlsArePlacedInPixels) {
    Compiled c(
        "dialog 5 caption 0 at 10 -3 200 100 style 0x80C80080\n"
        " control 1 button 0 at 10 30 40 14 style 0x50010001\n"      // plain
        " control 2 combobox 0 at 10 50 60 12 style 0x50010002\n"    // drop-down list
        " control 3 combobox 0 at 10 50 60 12 style 0x50010003\n"    // other combo
        " control 4 edit 0 at 0 70 133 12\n"                         // two thirds wide
        " control 5 edit 0 at 0 84 134 12\n"                         // one unit wider
        " control 6 button 0 at 5 5 100 50 style 0x50000007\n"       // group box
        " control 7 static 0 at 5 5 100 50 style 0x50000007\n"       // group frame
        " control 8 scaler 0 at 5 60 80 20\n"                        // scaler
        " control 9 static 0 at 8 8 20 20 style 0x5000000E\n"        // the icon
        "end\n");
    Placed_dialog d;
    ASSERT_TRUE(place_dialog(c.record(5), Dialog_units{6, 13}, &d));
    // bx 6, by 13: sx 8, sy 17, wx 7.
    EXPECT_EQ((Rect{d.x, d.y, d.width, d.height}), (Rect{20, -6, 404, 217}));
    // Divisions drop the remainder: 200 * 8 / 4 = 400 and 100 * 17 / 8 = 212. The outer size above
    // adds 4 and 5 to these, and y comes from -3 * 17 / 8 = -6, rounded towards zero.
    EXPECT_EQ(d.client_width, 400);
    EXPECT_EQ(d.client_height, 212);
    EXPECT_EQ(d.style, 0x80C80080u);
    // Positions use sx and sy and are shifted by 4 and 5: control 1 stands at 10 * 8 / 4 + 4 = 24
    // and 30 * 17 / 8 + 5 = 68. Plain sizes use wx and by: 40 * 7 / 4 = 70 and 14 * 13 / 8 = 22.
    // Above two thirds of the dialog's width sx takes over: 133 units give 232, 134 give 268. The
    // drop-down list stands 4 higher than the other combo. Both group kinds and the scaler are
    // sized by sx and sy; a group also starts 6 higher and is 6 taller, so its bottom edge stays
    // put.
    const Rect expected[] = {
        {24, 68, 70, 22},   {24, 107, 105, 19}, {24, 111, 105, 19}, {4, 153, 232, 19},  {4, 183, 268, 19},
        {14, 9, 200, 112},  {14, 9, 200, 112},  {14, 132, 160, 42}, {20, 22, 35, 32},
    };
    // Fatal, because the loop indexes expected by the same count and the checks after it read
    // entries 6 and 8.
    ASSERT_EQ(d.controls.size(), 9u);
    for (size_t i = 0; i < d.controls.size(); i++) {
        const Placed_control &p = d.controls[i];
        EXPECT_EQ((Rect{p.x, p.y, p.width, p.height}), expected[i]) << "control " << p.id;
        // The source numbers its controls 1 to 9 in order, so this also shows that placing keeps
        // their order.
        EXPECT_EQ(p.id, i + 1);
    }
    // Controls 7 and 9 are both static in the source; their style alone makes one a group frame of
    // class 3 and the other an icon of class 16.
    EXPECT_EQ(d.controls[8].control_class, 16);
    EXPECT_TRUE(d.controls[8].shows_icon);
    EXPECT_FALSE(d.controls[6].shows_icon);
    EXPECT_EQ(d.controls[6].control_class, 3);
}

TEST(DialogTemplate, OtherUnitsAndARecordOfAnotherKind) {
    Compiled c("dialog 5 caption 7 \"t\" at 0 0 160 80\n control 1 edit 0 at 4 4 100 12\nend\n"
               "menu 6\n item 8 \"x\" 500\nend\n");
    Placed_dialog d;
    ASSERT_TRUE(place_dialog(c.record(5), Dialog_units{8, 16}, &d));
    // bx 8, by 16: sx 10, sy 21, wx 9.
    EXPECT_EQ(d.client_width, 400);
    EXPECT_EQ(d.client_height, 210);
    EXPECT_EQ(d.caption, 7);
    // 100 units are under two thirds of 160, so the width uses wx: 100 * 9 / 4 = 225. The height
    // is 12 * 16 / 8 = 24.
    EXPECT_EQ((Rect{d.controls[0].x, d.controls[0].y, d.controls[0].width, d.controls[0].height}),
              (Rect{14, 15, 225, 24}));
    // A menu record must be refused, not read as a dialog.
    EXPECT_FALSE(place_dialog(c.record(6), Dialog_units{8, 16}, &d));
}

TEST(MenuTree, ItemsFlagsAndLeftOutEntries) {
    Message_capture texts;  // text n reads "#n"
    Compiled c(
        "menu 3\n"
        " popup 10 \"File\"\n"
        "  item 11 \"Open\" 524\n"
        "  separator\n"
        "  item 12 \"Hidden\" 600 leave_out\n"
        "  item 13 \"Off\" 601 off\n"
        "  item 14 \"Checked\" 602 checked grayed\n"
        " end\n"
        " popup 20 \"Gone\"\n"
        "  item 21 \"a\" 700 leave_out\n"
        " end\n"
        " popup 30 \"Cut\" leave_out\n"
        "  item 31 \"b\" 701\n"
        " end\n"
        " item 40 \"Help\" 599\n"
        "end\n"
        "menu 4\n item 50 \"x\" 500 leave_out\n item 51 \"y\" 501 leave_out\nend\n");
    Menu_node root;
    ASSERT_TRUE(menu_tree(c.record(3), &root));
    // Two of the four top entries remain: popup 20 goes because its only item is left out, popup
    // 30 because it is left out itself, though its item is not.
    ASSERT_EQ(root.children.size(), 2u);
    const Menu_node &file = root.children[0];
    EXPECT_TRUE(file.popup);
    // Texts are looked up by number, so the quoted "File" of the source does not appear here.
    EXPECT_EQ(file.text, "#10");
    EXPECT_EQ(file.flags, MENU_POPUP);
    struct Item {
        const char *text;
        // "off" sets both the grayed and the disabled flag, "grayed" only the first.
        uint32_t id, flags;
    } items[] = {{"#11", 524, 0}, {"", 0, MENU_SEPARATOR}, {"#13", 601, MENU_GRAYED | MENU_DISABLED},
                 {"#14", 602, MENU_CHECKED | MENU_GRAYED}};
    // Five entries less the hidden one; the separator counts as a child.
    ASSERT_EQ(file.children.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(file.children[i].text, items[i].text) << i;
        EXPECT_EQ(file.children[i].id, items[i].id) << i;
        EXPECT_EQ(file.children[i].flags, items[i].flags) << i;
    }
    EXPECT_EQ(root.children[1].text, "#40");
    EXPECT_EQ(root.children[1].id, 599u);

    Menu_node none;
    // With every item left out there is no menu to show, which is reported as failure and not as
    // an empty tree.
    EXPECT_FALSE(menu_tree(c.record(4), &none));
}

}  // namespace

namespace {

// The low hex digit of the style picks the buttons and the next one the icon: 0x31 gives buttons 1
// and 2 with icon 283. Digits without a meaning here fall back, 0x50 to no icon and 0x07 to the
// single button 1.
TEST(MessageBox, TemplateIconAndButtonsByStyle) {
    const struct {
        unsigned style;
        int tmpl, icon;
        std::vector<int> ids;
    } cases[] = {
        {0x00, 285, 0, {1}},       {0x40, 285, 284, {1}},       {0x31, 286, 283, {1, 2}},
        {0x12, 287, 281, {3, 4, 5}}, {0x23, 288, 282, {6, 7, 2}}, {0x24, 287, 282, {6, 7}},
        {0x15, 288, 281, {4, 2}},  {0x50, 285, 0, {1}},         {0x07, 285, 0, {1}},
    };
    for (auto &c : cases) {
        // Starts at -1 so that a case expecting 0 passes only if the call really writes it.
        int icon = -1;
        EXPECT_EQ(message_box_template(c.style, &icon), c.tmpl) << c.style;
        EXPECT_EQ(icon, c.icon) << c.style;
        std::vector<int> ids;
        for (auto &b : message_box_buttons(c.style)) ids.push_back(b.id);
        EXPECT_EQ(ids, c.ids) << c.style;
    }
}

}  // namespace

namespace {

// The program's own main menu, as the window layer will build it.
TEST(MenuTree, TheMainMenuBar) {
    ASSERT_EQ(res_load_default_file(std::string(KES_BUILD_DIR) + "/" + res_default_file_name()), 1);
    uint8_t *record = (uint8_t *)vr_read_resource(79, RES_MENU);
    ASSERT_NE(record, nullptr);
    Menu_node bar;
    ASSERT_TRUE(menu_tree(record, &bar));
    // The tree keeps its own strings, so the record can go before the tree is read.
    free(record);
    // Fatal, because the loop below reads positions 1 to 3.
    ASSERT_GE(bar.children.size(), 4u);
    for (int position = 1; position <= 3; position++)
        EXPECT_EQ(bar.children[(size_t)position].text, fsid2str(2174 + position)) << position;
    // Every item has a command of the main window or of the tool windows,
    // every popup has items, and the accelerators follow a tab.
    std::vector<uint32_t> ids;
    std::vector<std::string> accelerators;
    // A std::function, since the lambda has to call itself by name to go down into nested popups.
    std::function<void(const Menu_node &)> walk = [&](const Menu_node &m) {
        for (auto &c : m.children) {
            if (c.popup) {
                EXPECT_FALSE(c.children.empty()) << c.text;
                walk(c);
            } else if (!(c.flags & MENU_SEPARATOR)) {
                ids.push_back(c.id);
                size_t tab = c.text.find('\t');
                // Keeps what follows the tab: "Open\tCtrl+O" would give "Ctrl+O".
                if (tab != std::string::npos) accelerators.push_back(c.text.substr(tab + 1));
            }
        }
    };
    walk(bar);
    for (uint32_t id : ids) EXPECT_TRUE((id >= 500 && id <= 599) || (id >= 487 && id <= 494)) << id;
    // Commands that must be somewhere in the menu; a command found twice passes too.
    for (uint32_t id : {523u, 524u, 526u, 500u, 564u, 591u, 518u, 493u}) EXPECT_NE(std::count(ids.begin(), ids.end(), id), 0) << id;
    for (const char *a : {"Ctrl+O", "Ctrl+N", "Ctrl+Q", "F5", "F1"})
        EXPECT_NE(std::count(accelerators.begin(), accelerators.end(), std::string(a)), 0) << a;
    // Keeping the window is greyed until a tool window has the focus.
    EXPECT_EQ(bar.children[1].children[0].id, 493u);
    EXPECT_EQ(bar.children[1].children[0].flags, MENU_GRAYED);
    vr_get_resource_file(1, nullptr);
}

}  // namespace
