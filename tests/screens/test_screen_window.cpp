// The program, in the test's process on a copy of the bundled model, shows
// a screen over the model as a user gets it under a window manager: the
// screen stays above the model's diagram, a slider moved with the mouse
// and a value typed into an edit box reach the run the screen's button
// makes.
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/little_table.h"
#include "model/text/eq_output.h"
#include "dialogs/lookup_editor.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "screens/command_thread.h"
#include "screens/gauge.h"
#include "screens/screen_file.h"
#include "screens/screen_internal.h"
#include "screens/screen_lock.h"
#include "screens/screen_values.h"
#include "screens/screen_window.h"
#include "shell/build_windows.h"
#include "shell/console.h"
#include "shell/selection_window.h"
#include "shell/main_menu.h"
#include "shell/model_reading.h"
#include "shell/sim_dispatch.h"
#include "shell/tooltips.h"
#include "shell/workbench.h"
#include "screens/screen_layout.h"
#include "winapi/menu_queries.h"
#include "winapi/winapi_internal.h"
#include "shell/main_window.h"
#include "sketch/sketch_window.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "tests/support/clipboard_image.h"
#include "tests/support/display_pixels.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/program_in_process.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_series.h"
#include "tests/support/screens_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"

namespace {

std::string Dir;

// The program as kestro runs it, on a copy of the bundled model.
const auto *Env = ::testing::AddGlobalTestEnvironment(new Program_with_screens("kes_screen_window", &Dir));

const int Wait_ms = (int)(15000 * std::min(Slow_build_factor, 4.0));

// The word index of the object of the current screen whose keyword and
// text are given, 0 when none (or while the command thread shows a screen).
uint32_t find_index(int type, const char *text) {
    Screen_lock lock(0);
    if (!lock.held()) return 0;
    CustomScreen *s = current_screen();
    Block_slot objects = screen_objects(s);
    for (uint32_t i = s ? s->first_object : 0; i && objects;) {
        ScreenObject *o = screen_object(objects, i);
        if (!o) return 0;
        if (o->type == type && std::string(screen_text(objects, o->text)) == text) return i;
        i = o->next;
    }
    return 0;
}

// That object itself, null when none.
ScreenObject *find_object(int type, const char *text) {
    Screen_lock lock(0);
    const uint32_t index = lock.held() ? find_index(type, text) : 0;
    return index ? screen_object(screen_objects(current_screen()), index) : nullptr;
}

// Shows the screen file's first screen and waits until its controls are up.
bool show_screen_file(const std::string &name, const std::string &text) {
    std::ofstream(Dir + "/" + name) << text;
    if (open_screen_file((Dir + "/" + name).c_str()) <= 0) return false;
    const bool shown = pump_until(
        [] {
            HWND w = custom_screen_window();
            return w && KestroIsWindowVisible(w) && CV.dispatch_count.load() == 0 && EV.work_count.load() == 0 &&
                   find_object(SO_BUTTON, "Simulate") &&
                   object_control(find_object(SO_BUTTON, "Simulate"));
        },
        Wait_ms);
    if (!shown) {
        HWND w = custom_screen_window();
        ADD_FAILURE() << "window " << (w != nullptr) << " visible " << (w && KestroIsWindowVisible(w)) << " commands "
                      << CV.dispatch_count.load() << " button " << (find_object(SO_BUTTON, "Simulate") != nullptr)
                      << " screens " << CV.screen_count << " current " << CV.current_screen;
        CustomScreen *sc = current_screen();
        Block_slot objects = screen_objects(sc);
        for (uint32_t i = sc ? sc->first_object : 0; i && objects;) {
            ScreenObject *o = screen_object(objects, i);
            if (!o) break;
            ADD_FAILURE() << "object " << (int)o->type << " " << screen_text(objects, o->text);
            i = o->next;
        }
    }
    return shown;
}

wxPoint on_screen(HWND control, int x, int y) {
    POINT p{x, y};
    KestroClientToScreen(control, &p);
    return wxPoint(p.x, p.y);
}

// A click at the control's point, aimed once the window manager has
// placed the screen (a click aimed before then lands where the control no
// longer is) and made once the display has the pointer there.
void click(HWND control, int x, int y) {
    wait_until_placed(control);
    aimed_click(control, on_screen(control, x, y));
}

// Clicks the screen's Simulate button and waits for the run it names.
std::vector<float> simulate_and_read(const std::string &run, const char *variable) {
    HWND button = object_control(find_object(SO_BUTTON, "Simulate"));
    if (!button) return {};
    RECT r{};
    KestroGetClientRect(button, &r);
    click(button, r.right / 2, r.bottom / 2);
    const std::string file = Dir + "/" + run + ".kdf";
    std::vector<float> values;
    pump_until(
        [&] {
            if (CV.dispatch_count.load() != 0 || !std::filesystem::exists(file)) return false;
            values = run_series(file, variable);
            return !values.empty();
        },
        Wait_ms);
    return values;
}

// Clicks a screen's button by its text and waits until the run file is there.
bool run_by_button(const char *button_text, const std::string &run) {
    ScreenObject *o = find_object(SO_BUTTON, button_text);
    HWND button = object_control(o);
    if (!button) return false;
    // The button's notice of a click (the mouse itself is tried by the
    // slider and edit box tests).
    const uint32_t index = (uint32_t)(find_index(SO_BUTTON, button_text) & 0xFFFF);
    KestroSendMessage(custom_screen_window(), WM_COMMAND, (WPARAM)index | ((WPARAM)BN_CLICKED << 16), (LPARAM)button);
    const std::string file = Dir + "/" + run + ".kdf";
    return pump_until([&] { return CV.dispatch_count.load() == 0 && std::filesystem::exists(file); }, Wait_ms);
}

// The window of an object lies in its box of the screen window's client area.
void expect_in_box(ScreenObject *o) {
    ASSERT_NE(o, nullptr);
    HWND w = object_control(o);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(KestroGetParent(w), custom_screen_window());
    EXPECT_TRUE(KestroIsWindowVisible(w));
    // The window manager frames the screen window, and its menu bar takes
    // its height, a moment after it shows (later on a loaded machine), and
    // the children follow: the places are compared once they agree, or
    // when the time is up.
    RECT client{}, placed{};
    POINT corner{};
    Screen_box b{};
    pump_until([&] {
        KestroGetClientRect(custom_screen_window(), &client);
        KestroGetWindowRect(w, &placed);
        corner = POINT{placed.left, placed.top};
        KestroScreenToClient(custom_screen_window(), &corner);
        b = window_object_box(*current_screen(), *o, client.right, client.bottom);
        return abs(corner.x - b.x) <= 2 && abs(corner.y - b.y) <= 2 && abs(placed.right - placed.left - b.width) <= 2 &&
               abs(placed.bottom - placed.top - b.height) <= 2;
    }, Wait_ms);
    EXPECT_NEAR(corner.x, b.x, 2);
    EXPECT_NEAR(corner.y, b.y, 2);
    EXPECT_NEAR(placed.right - placed.left, b.width, 2);
    EXPECT_NEAR(placed.bottom - placed.top, b.height, 2);
}

// The texts the tool in the window last drew, joined.
std::string drawn_texts(HWND window) {
    Tool_instance *t = tool_of_window(window);
    std::string all;
    if (t)
        for (const Draw_item &item : t->drawn.items) all += item.text + "\n";
    return all;
}

// A tip beside a window of the main window goes when an application screen
// hides the main window, though the pointer stays where that window was
// (it starts from the main window as the program shows it: a screen an
// earlier test left up is taken down first, as Exit application does).
TEST(Screen_window, ATipOfTheMainWindowGoesWhenAScreenHidesIt) {
    if (custom_screen_window() && KestroIsWindowVisible(custom_screen_window()))
        KestroSendMessage(custom_screen_window(), WM_COMMAND, 593, 0);
    ASSERT_TRUE(pump_until([] { return KestroIsWindowVisible(main_window()) != 0; }, Wait_ms));
    HWND tools = nullptr;
    for (HWND w = KestroGetWindow(container_window(), GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT)) {
        char name[64] = {};
        get_class_name(w, name, sizeof name);
        if (!strcmp(name, "Kestro_tools")) tools = w;
    }
    ASSERT_NE(tools, nullptr);
    // The pointer on the first tool's name, once the window manager has put
    // the main window where it stays: its tip shows (a tip an earlier test
    // left is cleared first, so that the one seen is this one's).
    ASSERT_TRUE(wait_until_placed(tools, 300, Wait_ms));
    vtooltip_clear(1);
    ASSERT_TRUE(pump_until([] { return tooltip_state() != TIP_HOVER && !KestroIsWindowVisible(tooltip_window()); },
                           Wait_ms));
    const wxPoint first_tool = wx_of(tools)->ClientToScreen(wxPoint(20, 7));
    ASSERT_EQ(pointer_seen_at(tools, first_tool), wxPoint(20, 7));
    ASSERT_TRUE(pump_until([] { return tooltip_state() == TIP_HOVER && KestroIsWindowVisible(tooltip_window()); },
                           Wait_ms));
    ASSERT_TRUE(show_screen_file("tip.kcd", ":SCREEN MAIN\n"
                                            "TEXTONLY,The screen,10,5\n"
                                            "BUTTON,Simulate,60,10,20,8,,S,SIMULATE>RUNNAME|tip&MENU>RUN\n"));
    EXPECT_FALSE(KestroIsWindowVisible(main_window()));
    EXPECT_TRUE(pump_until([] { return !KestroIsWindowVisible(tooltip_window()); }, Wait_ms))
        << "the tip of a hidden window stands over the screen";
}

TEST(Screen_window, ADiagramAndAGraphShowInTheirBoxesAndTheGraphShowsEachRun) {
    ASSERT_TRUE(show_screen_file("boxes.kcd", ":SCREEN MAIN\n"
                                              "BUTTON,Simulate,2,2,20,8,,S,SIMULATE>RUNNAME|boxa&MENU>RUN\n"
                                              "BUTTON,Again,25,2,20,8,,S,SIMULATE>RUNNAME|boxb&MENU>RUN\n"
                                              "SKETCH,,2,15,45,80,,5,1\n"
                                              "TOOL,Graph,50,15,48,80,,,WORKBENCH>Graph\n"));
    // The diagram's view is a child of the screen in its box, and no
    // diagram window of the workbench shows.
    ScreenObject *sketch = find_object(SO_SKETCH, "");
    expect_in_box(sketch);
    Sketch_frame *s = sketch_of(object_control(sketch));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->hosted);
    EXPECT_FALSE(s->w.items.empty());
    for (int k = 0; k < sketch_frame_count(); k++)
        if (sketch_frame_at(k) != object_control(sketch)) { EXPECT_FALSE(KestroIsWindowVisible(sketch_frame_at(k))); }
    // The menu bar is the screen's own: File with Exit application, and Help.
    HMENU bar = KestroGetMenu(custom_screen_window());
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar, KestroGetMenu(main_window()));
    EXPECT_EQ(KestroGetMenuItemCount(bar), 2);
    EXPECT_EQ(KestroGetMenuItemID(KestroGetSubMenu(bar, 0), 0), 593);
    // A run: the graph shows in its box with the run; a second run shows
    // there too.
    ASSERT_TRUE(run_by_button("Simulate", "boxa"));
    ScreenObject *tool = find_object(SO_TOOL, "Graph");
    ASSERT_TRUE(pump_until([&] { return object_control(tool) && drawn_texts(object_control(tool)).find("boxa") != std::string::npos; }, Wait_ms))
        << drawn_texts(object_control(tool));
    expect_in_box(tool);
    screenshot("screen_sketch_and_tool", 200);
    ASSERT_TRUE(run_by_button("Again", "boxb"));
    EXPECT_TRUE(pump_until([&] { return object_control(tool) && drawn_texts(object_control(tool)).find("boxb") != std::string::npos; }, Wait_ms))
        << drawn_texts(object_control(tool));
    expect_in_box(tool);
    // The menu's Exit application takes the screens down with their diagram
    // window, and the main window comes back.
    const int frames = sketch_frame_count();
    KestroSendMessage(custom_screen_window(), WM_COMMAND, 593, 0);
    EXPECT_EQ(sketch_frame_count(), frames - 1);
    EXPECT_FALSE(KestroIsWindowVisible(custom_screen_window()));
    EXPECT_TRUE(KestroIsWindowVisible(main_window()));
    EXPECT_EQ(EV.app_mode, 0);
}

TEST(Screen_window, TheScreenStaysAboveTheModelsDiagram) {
    ASSERT_TRUE(show_screen_file("stack.kcd", ":SCREEN MAIN\n"
                                              "TEXTONLY,The screen,10,5\n"
                                              "BUTTON,Simulate,60,10,20,8,,S,SIMULATE>RUNNAME|stack&MENU>RUN\n"));
    // The program's idle work goes on (where it opened the model's diagram
    // over the screen); the screen is the top window of the program.
    char screen_title[128] = {};
    get_window_text(custom_screen_window(), screen_title, sizeof screen_title);
    std::string stacking;  // the shown windows, bottom first, as last looked at
    auto screen_on_top = [&] {
        std::vector<Managed_window> shown;
        stacking.clear();
        for (const Managed_window &w : managed_windows(getpid()))
            if (w.viewable) {
                shown.push_back(w);
                stacking += "\"" + w.title + "\" ";
            }
        return !shown.empty() && shown.back().title == screen_title;
    };
    EXPECT_TRUE(pump_until(screen_on_top, Wait_ms)) << stacking;
    // And it stays on top while the idle work goes on, looked at all along.
    EXPECT_TRUE(holds_for(screen_on_top, 1500)) << stacking;
    for (int k = 0; k < sketch_frame_count(); k++) EXPECT_FALSE(KestroIsWindowVisible(sketch_frame_at(k)));
    // The screen's only control keeps its box (a fifth of the width), not
    // stretched over the window.
    RECT client{}, button{};
    KestroGetClientRect(custom_screen_window(), &client);
    KestroGetWindowRect(object_control(find_object(SO_BUTTON, "Simulate")), &button);
    EXPECT_NEAR(button.right - button.left, client.right / 5, 2);
    screenshot("screen_above_diagram", 200);
}

TEST(Screen_window, ASliderMovedWithTheMouseReachesTheRun) {
    ASSERT_TRUE(show_screen_file("slide.kcd", ":SCREEN MAIN\n"
                                              "SLIDEVAR,average lifetime,5,5,20,60,V,[20|100|10]\n"
                                              "BUTTON,Simulate,60,10,20,8,,S,SIMULATE>RUNNAME|slid&MENU>RUN\n"));
    HWND slider = object_control(find_object(SO_SLIDEVAR, "average lifetime"));
    ASSERT_NE(slider, nullptr);
    float before = 0;
    ASSERT_EQ(KestroSendMessage(slider, VSLIDER_GET_VALUE, 0, (LPARAM)&before), 1);
    EXPECT_FLOAT_EQ(before, 60);
    // A press near the top of a vertical slider's track: near its maximum.
    RECT r{};
    KestroGetClientRect(slider, &r);
    click(slider, r.right / 2, r.bottom / 8);
    float moved = 0;
    EXPECT_TRUE(pump_until([&] {
        KestroSendMessage(slider, VSLIDER_GET_VALUE, 0, (LPARAM)&moved);
        return moved > 60;
    })) << moved;
    EXPECT_EQ(fmodf(moved, 10), 0) << moved;
    // The slider is bound to its constant: the working copy has the value
    // before anything is read back.
    const long offset = constant_offset("average lifetime");
    ASSERT_GE(offset, 0);
    ASSERT_NE(GV.mod_values, nullptr);
    EXPECT_FLOAT_EQ(GV.mod_values[offset], moved);
    const std::vector<float> lifetime = simulate_and_read("slid", "average lifetime");
    ASSERT_FALSE(lifetime.empty());
    EXPECT_FLOAT_EQ(lifetime[0], moved);
}

// A switch clicked on changes its constant for the next run even when a
// slider of the same constant comes after it on the screen: the slider
// shows the switch's value, and the run takes it.
TEST(Screen_window, ASwitchClickedChangesTheNextRunWithASliderOfTheSameConstant) {
    ASSERT_TRUE(show_screen_file("switch.kcd", ":SCREEN MAIN\n"
                                               "SWITCHVAR,birth rate,5,5,30,8,,[0.04|0.06],High birth rate\n"
                                               "SLIDEVAR,birth rate,50,5,40,10,,[0|0.2|0.01]\n"
                                               "BUTTON,Simulate,60,40,20,8,,S,SIMULATE>RUNNAME|switched&MENU>RUN\n"));
    HWND box = object_control(find_object(SO_SWITCHVAR, "birth rate"));
    HWND slider = object_control(find_object(SO_SLIDEVAR, "birth rate"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(slider, nullptr);
    // The click is aimed once the window manager has put the screen where it stays.
    ASSERT_TRUE(wait_until_placed(custom_screen_window()));
    RECT r{};
    KestroGetClientRect(box, &r);
    click(box, 8, r.bottom / 2);
    ASSERT_TRUE(pump_until([&] { return KestroSendMessage(box, BM_GETCHECK, 0, 0) == 1; }, Wait_ms));
    float shown = 0;
    EXPECT_TRUE(pump_until([&] {
        KestroSendMessage(slider, VSLIDER_GET_VALUE, 0, (LPARAM)&shown);
        return fabsf(shown - 0.06f) < 1e-6f;
    }, Wait_ms)) << shown;
    const std::vector<float> rate = simulate_and_read("switched", "birth rate");
    ASSERT_FALSE(rate.empty());
    EXPECT_FLOAT_EQ(rate[0], 0.06f);
}

// The screen window carries a menu bar of its own above its client area:
// its controls' client points turned to the screen are where they stand.
TEST(Screen_window, ClientPointsOfTheScreensControlsAreWhereTheyStandOnTheScreen) {
    ASSERT_TRUE(show_screen_file("points.kcd", ":SCREEN MAIN\n"
                                               "SLIDEVAR,average lifetime,5,5,20,60,V,[20|100|10]\n"
                                               "BUTTON,Simulate,60,10,20,8,,S,SIMULATE>RUNNAME|points&MENU>RUN\n"));
    ASSERT_NE(KestroGetMenu(custom_screen_window()), nullptr);
    ASSERT_TRUE(wait_until_placed(custom_screen_window()));
    for (int type : {SO_SLIDEVAR, SO_BUTTON}) {
        SCOPED_TRACE(type);
        expect_exact_client_points(object_control(find_object(type, type == SO_BUTTON ? "Simulate" : "average lifetime")));
    }
}

// Clicks into an edit box, types text over what it held and waits until
// the box shows it.
bool type_into(HWND edit, const char *text) {
    RECT r{};
    KestroGetClientRect(edit, &r);
    click(edit, r.right / 2, r.bottom / 2);
    if (!pump_until([&] { return KestroGetFocus() == edit; }, Wait_ms)) return false;
    wxUIActionSimulator sim;
    sim.Char('a', wxMOD_CONTROL);
    sim.Text(text);
    return pump_until([&] {
        char typed[32] = {};
        get_window_text(edit, typed, sizeof typed);
        return std::string(typed) == text;
    }, Wait_ms);
}

TEST(Screen_window, AValueTypedIntoAnEditBoxReachesTheRun) {
    ASSERT_TRUE(show_screen_file("typed.kcd", ":SCREEN MAIN\n"
                                              "MODVAR,birth rate,5,5,20,8,,[0|0.2]\n"
                                              "BUTTON,Simulate,60,10,20,8,,S,SIMULATE>RUNNAME|typed&MENU>RUN\n"));
    HWND edit = object_control(find_object(SO_MODVAR, "birth rate"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(type_into(edit, "0.08"));
    const std::vector<float> rate = simulate_and_read("typed", "birth rate");
    ASSERT_FALSE(rate.empty());
    EXPECT_FLOAT_EQ(rate[0], 0.08f);
    screenshot("screen_typed_value", 200);
}

TEST(Screen_window, TiedSlidersKeepTheirTotalInTheRun) {
    // Two horizontal sliders tied to a total of 70: moving the first moves
    // the second the other way.
    ASSERT_TRUE(show_screen_file("tie.kcd", ":SCREEN MAIN\n"
                                            "SLIDEVAR,average lifetime,5,5,50,12,,[20|100|1]\n"
                                            "SLIDEVAR,initial population,5,25,50,12,,[0|100|1]\n"
                                            "SLIDEVARTIE,\"2=70,1|2,2|1\",0,0\n"
                                            "BUTTON,Simulate,60,50,20,8,,S,SIMULATE>RUNNAME|tied&MENU>RUN\n"));
    HWND first = object_control(find_object(SO_SLIDEVAR, "average lifetime"));
    HWND second = object_control(find_object(SO_SLIDEVAR, "initial population"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    float a = 0, b = 0;
    KestroSendMessage(second, VSLIDER_GET_VALUE, 0, (LPARAM)&b);
    // Set the second to 10 so that the two stand at their total, then drag
    // the first near its left end.
    float ten = 10;
    KestroSendMessage(second, VSLIDER_SET_VALUE, 0, (LPARAM)&ten);
    RECT r{};
    KestroGetClientRect(first, &r);
    click(first, r.right / 5, r.bottom / 4);
    EXPECT_TRUE(pump_until([&] {
        KestroSendMessage(first, VSLIDER_GET_VALUE, 0, (LPARAM)&a);
        return a < 60;
    })) << a;
    KestroSendMessage(second, VSLIDER_GET_VALUE, 0, (LPARAM)&b);
    EXPECT_NEAR(a + b, 70, 1e-3) << a << " " << b;
    screenshot("screen_tied_sliders", 200);
    const std::vector<float> lifetime = simulate_and_read("tied", "average lifetime");
    const std::vector<float> start = run_series(Dir + "/tied.kdf", "Population");
    ASSERT_FALSE(lifetime.empty());
    ASSERT_FALSE(start.empty());
    EXPECT_FLOAT_EQ(lifetime[0], a);
    EXPECT_FLOAT_EQ(start[0], b);
}

// A button's EXPORT>! puts a picture of the screen on the clipboard, as a
// PDF and as a bitmap.
TEST(Screen_window, ACopyButtonPutsThePictureOfTheScreenOnTheClipboard) {
    ASSERT_TRUE(show_screen_file("copy.kcd", ":SCREEN MAIN\n"
                                             "TEXTONLY,Copied with the screen,5,5\n"
                                             "COLORCIRCLE,carrying capacity,5,20,20,30,,5000=0-160-0?10000=200-0-0\n"
                                             "SLIDEVAR,average lifetime,30,20,20,30,V,[20|100|10]\n"
                                             "BUTTON,Copy,60,10,20,8,,C,EXPORT>!\n"
                                             "BUTTON,Simulate,60,25,20,8,,S,SIMULATE>RUNNAME|copy&MENU>RUN\n"));
    HWND button = object_control(find_object(SO_BUTTON, "Copy"));
    ASSERT_NE(button, nullptr);
    const uint32_t index = (uint32_t)(find_index(SO_BUTTON, "Copy") & 0xFFFF);
    const wxDataFormat pdf_format("application/pdf");
    // Presses Copy on an emptied clipboard; the PDF's first bytes and the
    // bitmap it offers then.
    auto copy = [&](std::string *pdf_start) {
        if (!wxTheClipboard->Open()) return wxImage();
        wxTheClipboard->Clear();
        wxTheClipboard->Close();
        KestroSendMessage(custom_screen_window(), WM_COMMAND, (WPARAM)index | ((WPARAM)BN_CLICKED << 16),
                          (LPARAM)button);
        wxImage image;
        pump_until([&] {
            if (CV.dispatch_count.load() != 0 || !wxTheClipboard->Open()) return false;
            wxCustomDataObject pdf(pdf_format);
            wxBitmapDataObject picture;
            if (wxTheClipboard->GetData(pdf) && pdf.GetSize() >= 4 && wxTheClipboard->GetData(picture)) {
                *pdf_start = std::string((const char *)pdf.GetData(), 4);
                image = picture.GetBitmap().ConvertToImage();
            }
            wxTheClipboard->Close();
            return image.IsOk();
        }, Wait_ms);
        return image;
    };
    // The picture holds the screen's text and frames. (Whether the controls'
    // own drawing is in it depends on the shared display being unobscured,
    // which parallel window tests do not ensure; it is looked at by hand.)
    auto dark = [](const wxImage &image) {
        int n = 0;
        for (int y = 0; y < image.GetHeight(); y++)
            for (int x = 0; x < image.GetWidth(); x++)
                n += image.GetRed(x, y) < 60 && image.GetGreen(x, y) < 60 && image.GetBlue(x, y) < 60;
        return n;
    };
    // The colour circle is filled (red for the model's carrying capacity)
    // only on the display: the picture drawn when the display cannot be
    // read shows its frame alone. Once the display shows the circle, the
    // copy must show it too, where it stands in the client area.
    ScreenObject *circle = find_object(SO_COLORCIRCLE, "carrying capacity");
    ASSERT_NE(object_control(circle), nullptr);
    // The circle's box in the client area as it is laid out now, and on the
    // display (the screen fills the display a moment after it shows).
    RECT screen_client{};
    wxRect in_picture, on_display;
    auto place_circle = [&] {
        KestroGetClientRect(custom_screen_window(), &screen_client);
        const Screen_box b = window_object_box(*current_screen(), *circle, screen_client.right, screen_client.bottom);
        POINT client{0, 0};
        KestroClientToScreen(custom_screen_window(), &client);
        in_picture = wxRect(b.x, b.y, b.width, b.height);
        on_display = wxRect(client.x + b.x, client.y + b.y, b.width, b.height);
    };
    auto picture_red_share = [](const wxImage &image, const wxRect &r) {
        int n = 0, all = 0;
        for (int y = std::max(0, r.y); y < std::min(image.GetHeight(), r.y + r.height); y++)
            for (int x = std::max(0, r.x); x < std::min(image.GetWidth(), r.x + r.width); x++) {
                all++;
                n += image.GetRed(x, y) > 150 && image.GetGreen(x, y) < 60 && image.GetBlue(x, y) < 60;
            }
        return all ? (double)n / all : 0.0;
    };
    // Shown once the display has shown the circle where the layout puts it
    // for a few looks in a row (the window manager may still be sizing the
    // screen).
    int steady = 0;
    RECT last{};
    auto display_shows_circle = [&] {
        place_circle();
        const bool same = screen_client.right == last.right && screen_client.bottom == last.bottom;
        last = screen_client;
        const bool shown = red_share(read_display(on_display.x, on_display.y, on_display.width, on_display.height)) > 0.2;
        steady = same && shown ? steady + 1 : 0;
        if (steady < 5) kestro_app_pump(50);
        return steady >= 5;
    };
    ASSERT_TRUE(pump_until(display_shows_circle, Wait_ms)) << "the screen is not shown on the display";
    std::string pdf_start;
    const wxImage image = copy(&pdf_start);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(pdf_start, "%PDF");
    EXPECT_GT(dark(image), 100);
    place_circle();
    EXPECT_EQ(image.GetWidth(), screen_client.right);
    EXPECT_GT(picture_red_share(image, in_picture), 0.2) << "the copy is not the display's picture";
    if (const char *shots = getenv("KESTRO_SHOT_DIR"))
        image.SaveFile(std::string(shots) + "/screen_copied.png", wxBITMAP_TYPE_PNG);

    // The circle hidden, a second copy shows the display as it is now, not
    // as the first copy found it.
    KestroShowWindow(object_control(circle), SW_HIDE);
    ASSERT_TRUE(pump_until([&] {
        return red_share(read_display(on_display.x, on_display.y, on_display.width, on_display.height)) < 0.01;
    }, Wait_ms));
    const wxImage again = copy(&pdf_start);
    ASSERT_TRUE(again.IsOk());
    EXPECT_LT(picture_red_share(again, in_picture), 0.01) << "the second copy shows the display as it was";
    KestroShowWindow(object_control(circle), SW_SHOW);
}

// Tab typed on a screen moves the focus to the next input object in
// screen order.
TEST(Screen_window, TabMovesTheFocusToTheNextInputObject) {
    ASSERT_TRUE(show_screen_file("keys.kcd", ":SCREEN MAIN\n"
                                             "MODVAR,birth rate,5,20,20,8,,[0|0.2]\n"
                                             "MODVAR,average lifetime,5,35,20,8,,[20|100]\n"
                                             "BUTTON,Simulate,60,10,20,8,,S,SIMULATE>RUNNAME|keys&MENU>RUN\n"));
    HWND first = object_control(find_object(SO_MODVAR, "birth rate"));
    HWND second = object_control(find_object(SO_MODVAR, "average lifetime"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    RECT r{};
    KestroGetClientRect(first, &r);
    click(first, r.right / 2, r.bottom / 2);
    ASSERT_TRUE(pump_until([&] { return KestroGetFocus() == first; }, Wait_ms));
    wxUIActionSimulator sim;
    sim.Char(WXK_TAB);
    EXPECT_TRUE(pump_until([&] { return KestroGetFocus() == second; }, Wait_ms));
}

// With no input object to focus, the screen window takes the keys itself:
// a button's character runs the button right after the screen opens, after
// a click on the screen's background, and after a click on a button (which
// keeps no keys while buttons are outside the focus cycle).
TEST(Screen_window, AButtonsCharacterRunsItWhenNoInputObjectHasTheFocus) {
    ASSERT_TRUE(show_screen_file("accel.kcd", ":SCREEN MAIN\n"
                                              "TEXTONLY,Type r g or n,5,5\n"
                                              "BUTTON,Simulate,60,10,20,8,,r,SIMULATE>RUNNAME|accel_r&MENU>RUN\n"
                                              "BUTTON,Again,60,25,20,8,,g,SIMULATE>RUNNAME|accel_g&MENU>RUN\n"
                                              "BUTTON,Next,60,40,20,8,,n,SIMULATE>RUNNAME|accel_n&MENU>RUN\n"));
    HWND screen = custom_screen_window();
    ASSERT_TRUE(pump_until([&] { return KestroGetFocus() == screen; }, Wait_ms)) << "the screen has not the keys";
    screenshot("screen-accelerators", 300);
    // Types the character and waits for the run its button makes.
    auto run_by_key = [&](char key, const std::string &run) {
        const std::string file = Dir + "/" + run + ".kdf";
        std::filesystem::remove(file);
        wxUIActionSimulator().Char(key);
        return pump_until([&] { return CV.dispatch_count.load() == 0 && std::filesystem::exists(file); }, Wait_ms);
    };
    EXPECT_TRUE(run_by_key('r', "accel_r")) << "typed right after the screen opened";
    RECT client{};
    KestroGetClientRect(screen, &client);
    click(screen, client.right / 4, client.bottom * 3 / 4);
    EXPECT_TRUE(pump_until([&] { return KestroGetFocus() == screen; }, Wait_ms));
    EXPECT_TRUE(run_by_key('g', "accel_g")) << "typed after a click on the background";
    // A click on the Again button runs it and leaves the keys with the screen.
    HWND again = object_control(find_object(SO_BUTTON, "Again"));
    ASSERT_NE(again, nullptr);
    RECT r{};
    KestroGetClientRect(again, &r);
    std::filesystem::remove(Dir + "/accel_g.kdf");
    click(again, r.right / 2, r.bottom / 2);
    EXPECT_TRUE(pump_until([&] { return CV.dispatch_count.load() == 0 && std::filesystem::exists(Dir + "/accel_g.kdf"); },
                           Wait_ms));
    EXPECT_TRUE(run_by_key('n', "accel_n")) << "typed after a click on a button";
}

// Gauges on the screen window show their values with their needles: the
// needle's red lies half way from the hub to the point the value gives, and
// not at the mirror point a wrong angle would give.
TEST(Screen_window, GaugesShowTheirValuesWithTheirNeedles) {
    ASSERT_TRUE(show_screen_file("gauge.kcd", ":SCREEN MAIN\n"
                                              "TEXTONLY,Two gauges,5,5\n"
                                              "BUTTON,Simulate,60,10,20,8,,S,SIMULATE>RUNNAME|gauge&MENU>RUN\n"));
    ASSERT_TRUE(register_gauge_classes());
    HWND screen = custom_screen_window();
    const struct {
        int32_t id;  // positive: a full dial; 0: a half dial
        int x, y, width, height;
        float value;
    } cases[] = {{9001, 40, 120, 160, 160, 30}, {0, 240, 160, 200, 100, 80}};
    std::vector<HWND> gauges;
    // On the needle and at its mirror, in the screen window's client area:
    // taken to the display at each look, as the window manager may still
    // be moving the window.
    std::vector<std::pair<POINT, POINT>> points;
    for (const auto &c : cases) {
        HWND g = KestroCreateWindowEx(0, "Kestro_guage", "", WS_CHILD | WS_VISIBLE, c.x, c.y, c.width, c.height, screen,
                                      (intptr_t)c.id, nullptr, nullptr);
        ASSERT_NE(g, nullptr);
        gauges.push_back(g);
        const Gauge_record record{0, 0, 100, c.value, c.id};
        set_gauge_record(c.id, &record);
        RECT r{};
        KestroGetClientRect(g, &r);
        Gauge_needle n{};
        ASSERT_TRUE(gauge_needle(r.right, r.bottom, c.id > 0, 0, 100, c.value, &n));
        const int mx = (n.hub_x + n.end_x) / 2, my = (n.hub_y + n.end_y) / 2;
        points.push_back({POINT{c.x + mx, c.y + my}, POINT{c.x + 2 * n.hub_x - mx, c.y + my}});
        KestroInvalidateRect(g, nullptr, 1);
    }
    // Red near a point of the display.
    auto red_near = [screen](POINT at) {
        const wxPoint p = on_screen(screen, at.x, at.y);
        return red_share(read_display(p.x - 3, p.y - 3, 7, 7)) > 0;
    };
    for (size_t k = 0; k < points.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(pump_until([&] { return red_near(points[k].first); }, Wait_ms));
        EXPECT_FALSE(red_near(points[k].second));
    }
    screenshot("screen-gauges", 300);
    for (size_t k = 0; k < gauges.size(); k++) {
        set_gauge_record(cases[k].id, nullptr);
        KestroDestroyWindow(gauges[k]);
    }
}

// Shows the bundled model's screens (with their picture).
bool show_bundled_screen() {
    const std::string models = std::string(KES_TEST_DATA) + "/../../models";
    std::filesystem::copy_file(models + "/kesread.bmp", Dir + "/kesread.bmp",
                               std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(models + "/kesread.kcd");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return show_screen_file("kesread.kcd", text);
}

TEST(Screen_window, TheExampleScreensShowEveryKindOfObject) {
    ASSERT_TRUE(show_bundled_screen());
    // The model its command loads by a name beside it is the current model,
    // by its whole path (the Custom screen command and the recent models
    // read it from there).
    EXPECT_EQ(current_model_path(), Dir + "/kesread.kmf");
    // The main screen's controls: every input object has one.
    for (int type :
         {SO_MODVAR, SO_SLIDEVAR, SO_RADIO1VAR, SO_RADIOVAR, SO_LISTVAR, SO_MODRUNNAME, SO_COLORCIRCLE, SO_GAUGE})
        EXPECT_TRUE(pump_until([&] {
            CustomScreen *sc = current_screen();
            Block_slot objects = screen_objects(sc);
            for (uint32_t i = sc->first_object; i;) {
                ScreenObject *o = screen_object(objects, i);
                if (o->type == type && object_control(o)) return true;
                i = o->next;
            }
            return false;
        }, Wait_ms)) << "type " << type;
    screenshot("example_screen_main", 500);

    // The second screen: the lookup table, the picture, the date boxes and
    // the tied sliders.
    ASSERT_EQ(setup_screen(0, -1, "ABOUT", 1), 1);
    ASSERT_TRUE(pump_until([] {
        ScreenObject *table = find_object(SO_MODTABLE, "crowding effect");
        return CV.dispatch_count.load() == 0 && table && table->window;
    }, Wait_ms));
    // The lookup as a little table: a quick graph of its working points,
    // and a click on it opens the lookup editor on the lookup.
    HWND table = object_control(find_object(SO_MODTABLE, "crowding effect"));
    ASSERT_NE(table, nullptr);
    char name[64] = {};
    get_class_name(table, name, sizeof name);
    EXPECT_STREQ(name, "Kestro_liltable");
    char title[64] = {};
    get_window_text(table, title, sizeof title);
    EXPECT_STREQ(title, "crowding effect");
    std::vector<float> x, y;
    EXPECT_TRUE(little_table_points(title, &x, &y));
    EXPECT_GE(x.size(), 2u);
    std::string editor_title;
    wxTimer cancel;
    cancel.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        HWND editor = lookup_editor_window();
        if (!editor || !KestroIsWindowVisible(editor) || !editor_title.empty()) return;
        char text[256] = {};
        get_window_text(editor, text, sizeof text);
        editor_title = text[0] ? text : "(untitled)";
        screenshot("little-table-editor", 0);
        KestroPostMessage(editor, WM_COMMAND, 809, 0);  // Cancel
    });
    cancel.Start(100);
    KestroPostMessage(table, WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(pump_until([&] { return !editor_title.empty() && !lookup_editor_window(); }, Wait_ms));
    cancel.Stop();
    HWND date = object_control(find_object(SO_DATEVAR, "average lifetime"));
    ASSERT_NE(date, nullptr);
    // The constant's value as days after the first of January 2000, month
    // first and day first.
    const float days = constant_value(constant_offset("average lifetime"));
    char shown[32] = {};
    get_window_text(date, shown, sizeof shown);
    EXPECT_EQ(std::string(shown), time2date("D1/1/2000", false, days));
    EXPECT_NEAR(typed_date(shown, "D1/1/2000", false).value, days, 1.0);
    HWND edate = object_control(find_object(SO_EDATEVAR, "average lifetime"));
    ASSERT_NE(edate, nullptr);
    get_window_text(edate, shown, sizeof shown);
    EXPECT_EQ(std::string(shown), time2date("D1/1/2000", true, days));
    // The diagram in its box at once; the graphs in theirs after a run.
    expect_in_box(find_object(SO_SKETCH, ""));
    ASSERT_TRUE(run_by_button("Simulate", "about"));
    for (auto kind : {std::make_pair(SO_TOOL, "Graph"), std::make_pair(SO_WIPTOOL, "Growing")}) {
        ScreenObject *tool = find_object(kind.first, kind.second);
        EXPECT_TRUE(pump_until([&] { return object_control(tool) != nullptr; }, Wait_ms)) << kind.second;
        expect_in_box(tool);
    }
    screenshot("example_screen_about", 800);
}

// The bundled screen's gauge follows a run the screen's button makes: its
// needle moves while the run is under way (slowed here, so that the dial
// is seen at several times) and the dial shows the population.
void (*Screen_follower)() = nullptr;
void slow_follower() {
    if (Screen_follower) Screen_follower();
    usleep(4000);
}

TEST(Screen_window, TheBundledScreensGaugeFollowsARun) {
    ASSERT_TRUE(show_bundled_screen());
    ScreenObject *gauge = find_object(SO_GAUGE, "Population");
    ASSERT_NE(gauge, nullptr);
    ASSERT_TRUE(pump_until([&] { return object_control(gauge) != nullptr; }, Wait_ms));
    HWND dial = object_control(gauge);
    char name[32] = {};
    get_class_name(dial, name, sizeof name);
    EXPECT_STREQ(name, "Kestro_guage");
    const int32_t id = KestroGetDlgCtrlID(dial);
    EXPECT_GT(id, 0);  // a full dial
    const Gauge_record *record = gauge_record(id);
    ASSERT_NE(record, nullptr);
    EXPECT_FLOAT_EQ(record->minimum, 0);
    EXPECT_FLOAT_EQ(record->maximum, 16000);

    Screen_follower = run_progress_follower;
    run_progress_follower = slow_follower;
    // The run the button makes is the one the Next run box names.
    char next[64] = {};
    get_window_text(object_control(find_object(SO_MODRUNNAME, "")), next, sizeof next);
    ASSERT_NE(next[0], 0);
    const std::string file = Dir + "/" + next + ".kdf";
    std::filesystem::remove(file);
    ScreenObject *button = find_object(SO_BUTTON, "Simulate");
    const uint32_t index = (uint32_t)(find_index(SO_BUTTON, "Simulate") & 0xFFFF);
    // What the dial showed before (the end of an earlier test's run).
    const float before = record->value;
    KestroSendMessage(custom_screen_window(), WM_COMMAND, (WPARAM)index | ((WPARAM)BN_CLICKED << 16),
                      (LPARAM)object_control(button));
    // The values the dial shows while the run is under way, in order.
    std::vector<float> shown;
    int pictures = 0;
    const bool ran = pump_until(
        [&] {
            const Gauge_record *g = gauge_record(id);
            if (GV.sim_phase > 4 && g && !value_is_na(g->value) && (shown.empty() || shown.back() != g->value) &&
                !(shown.empty() && g->value == before)) {
                shown.push_back(g->value);
                // The dial early in the run and late in it.
                if ((pictures == 0 && shown.size() == 3) || (pictures == 1 && g->value > 8000)) {
                    screenshot(pictures++ ? "bundled-gauge-late" : "bundled-gauge-early", 0);
                }
            }
            return CV.dispatch_count.load() == 0 && std::filesystem::exists(file) && GV.sim_phase <= 4;
        },
        Wait_ms * 2);
    run_progress_follower = Screen_follower;
    ASSERT_TRUE(ran);
    ASSERT_GE(shown.size(), 5u) << "the dial did not move while the run was under way";
    // The population grows from its thousand towards the land's capacity.
    EXPECT_LT(shown.front(), shown.back());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GT(shown.back(), 2000);
    screenshot("bundled-gauge-after", 300);
}

// Custom screen in the main menu reads the screen file named as the model
// with the screen file's ending and shows its first screen.
TEST(Screen_window, TheCustomScreenCommandShowsTheModelsOwnScreen) {
    const std::string models = std::string(KES_TEST_DATA) + "/../../models";
    for (const char *file : {"kesread.kcd", "kesread.bmp"})
        std::filesystem::copy_file(models + "/" + file, Dir + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    if (custom_screen_window()) takedown_screen(0, 0);
    ASSERT_EQ(_do_main_menu(527), 1);
    EXPECT_TRUE(pump_until([] {
        HWND w = custom_screen_window();
        ScreenObject *circle = find_object(SO_COLORCIRCLE, "carrying capacity");
        return w && KestroIsWindowVisible(w) && CV.dispatch_count.load() == 0 &&
               find_object(SO_TEXTONLY, "Population of a crowded place") && circle && object_control(circle);
    }, Wait_ms));
    screenshot("custom_screen_from_menu", 500);
}

// The tool windows in wrappers on the screen window (those the screen
// opened outside its boxes).
std::vector<HWND> screen_tool_windows() {
    std::vector<HWND> found;
    HWND screen = custom_screen_window();
    for (HWND w = screen ? KestroGetWindow(screen, GW_CHILD) : nullptr; w; w = KestroGetWindow(w, GW_HWNDNEXT))
        if (HWND tool = KestroGetWindow(w, GW_CHILD); tool && tool_window_wrapped(tool) && tool_of_window(tool))
            found.push_back(tool);
    return found;
}

HWND screen_tool_titled(const char *title) {
    for (HWND w : screen_tool_windows())
        if (tool_of_window(w)->title == title) return w;
    return nullptr;
}

// Where a wrapper on the screen window stands (on the display).
POINT wrapper_corner(HWND tool) {
    RECT outer{};
    KestroGetWindowRect(KestroGetParent(tool), &outer);
    return POINT{outer.left, outer.top};
}

// Runs a command string as a screen's timer runs it, and waits for it and
// for what it posted to this thread (the dispatch is counted as it starts).
bool run_screen_command(const char *command) {
    if (!execute_timer_callback(command, "", 0, 0)) return false;
    return pump_until([] {
        return CV.dispatch_count.load() == 0 && EV.work_count.load() == 0 && posted_message_count() == 0;
    }, Wait_ms);
}

// The size of the PNG picture on the clipboard (0 x 0 when none).
wxSize clipboard_picture_size() {
    const wxImage image = clipboard_image();
    return image.IsOk() ? image.GetSize() : wxSize(0, 0);
}

// Tools opened by a screen's commands outside its boxes open on the
// screen (the work area is hidden); "!" shows a custom graph or a tools
// entry in place of the window it shows already, keeping its place and
// keep mark; "!!" shows a custom graph in place of the first window the
// screen opened; taking the screens down closes those windows. EXPORT>!
// copies the screen's client area, EXPORT>!! the window with its frame.
TEST(Screen_window, ToolsOpenedOutsideBoxesAreReplacedByTheBangForms) {
    ASSERT_TRUE(show_screen_file("bang.kcd", ":SCREEN MAIN\n"
                                             "TEXTONLY,Bang forms,10,5\n"
                                             "BUTTON,Simulate,60,10,20,8,,S,SIMULATE>RUNNAME|bang&MENU>RUN\n"));
    ASSERT_TRUE(run_by_button("Simulate", "bang"));
    std::ofstream(Dir + "/bang.kgd") << ":GRAPH first\n:TITLE First graph\n:VAR Population\n\n"
                                        ":GRAPH second\n:TITLE Second graph\n:VAR births\n";
    auto model = (Block_slot)GV.model;
    ASSERT_NE(model, nullptr);
    const int set = _read_user_graphs(nullptr, (Dir + "/bang.kgd").c_str(), 0, 0);
    ASSERT_GT(set, 0);
    model_header(model)->tool_set_index = (uint8_t)set;

    // Outside any box: on the screen window, visible.
    ASSERT_TRUE(run_screen_command("CUSTOM>first"));
    ASSERT_TRUE(pump_until([] { return screen_tool_titled("First graph") != nullptr; }, Wait_ms));
    HWND first = screen_tool_titled("First graph");
    EXPECT_TRUE(KestroIsWindowVisible(first));
    KestroSetWindowPos(KestroGetParent(first), nullptr, 140, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    KestroSendMessage(first, WM_COMMAND, TOOL_CMD_KEEP, 0);
    ASSERT_TRUE(wait_until_placed(KestroGetParent(first), 300, Wait_ms));
    const POINT first_at = wrapper_corner(first);

    // The tools entry Graph shows the workbench variable.
    const std::string variable = _benchvar();
    ASSERT_FALSE(variable.empty());
    const std::string graph_title = variable + ": Graph";  // as every output window: the variable, then the tool
    const struct {
        const char *command;
        const char *replaced;  // the title of the window that goes; null: a new one
        const char *shown;
    } cases[] = {
        {"CUSTOM>second|!!", "First graph", "Second graph"},  // the screen's first window
        {"CUSTOM>second|!", "Second graph", "Second graph"},  // its own window
        {"CUSTOM>first", nullptr, "First graph"},
        {"WORKBENCH>Graph", nullptr, graph_title.c_str()},
        {"WORKBENCH>Graph|!", graph_title.c_str(), graph_title.c_str()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const std::vector<HWND> before = screen_tool_windows();
        HWND old = c.replaced ? screen_tool_titled(c.replaced) : nullptr;
        if (c.replaced) { ASSERT_NE(old, nullptr); }
        const POINT old_at = old ? wrapper_corner(old) : POINT{};
        const bool old_kept = old && tool_of_window(old)->keep;
        ASSERT_TRUE(run_screen_command(c.command));
        HWND made = nullptr;
        ASSERT_TRUE(pump_until(
            [&] {
                for (HWND w : screen_tool_windows())
                    if (std::find(before.begin(), before.end(), w) == before.end()) made = w;
                return made != nullptr && (!old || !KestroIsWindow(old));
            },
            Wait_ms));
        EXPECT_EQ(tool_of_window(made)->title, c.shown);
        EXPECT_EQ(screen_tool_windows().size(), before.size() + (old ? 0 : 1));
        if (old) {
            // Where it stands once the window manager has placed it.
            EXPECT_TRUE(wait_until_placed(KestroGetParent(made), 300, Wait_ms));
            const POINT at = wrapper_corner(made);
            EXPECT_EQ(at.x, old_at.x);
            EXPECT_EQ(at.y, old_at.y);
            EXPECT_EQ(tool_of_window(made)->keep, old_kept);
        }
    }
    // The second graph took the first one's place and keep mark.
    HWND second = screen_tool_titled("Second graph");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(wrapper_corner(second).x, first_at.x);
    EXPECT_TRUE(tool_of_window(second)->keep);
    screenshot("screen_bang_forms", 300);

    // The screen's picture, without and with its frame.
    ASSERT_TRUE(run_screen_command("EXPORT>!"));
    const wxSize client = clipboard_picture_size();
    ASSERT_TRUE(run_screen_command("EXPORT>!!"));
    const wxSize whole = clipboard_picture_size();
    ASSERT_GT(client.x, 0);
    EXPECT_GT(whole.x, client.x);
    EXPECT_GT(whole.y - client.y, whole.x - client.x);  // the title bar besides the borders

    // Taken down: the windows not kept close.
    takedown_screen(1, 0);
    ASSERT_TRUE(pump_until([] { return posted_message_count() == 0; }, Wait_ms));
    EXPECT_TRUE(KestroIsWindow(second));
    KestroSendMessage(second, WM_COMMAND, TOOL_CMD_RELEASE, 0);
    KestroSendMessage(second, WM_COMMAND, TOOL_CMD_CLOSE, 0);
    EXPECT_FALSE(KestroIsWindow(second));
    EXPECT_EQ(screen_tool_windows().size(), 0u);
    model_header(model)->tool_set_index = 0;
}


// True when every diagram window, boxes on screens included, shows the
// current model or one a diagram window still owns: none reads a freed one.
bool sketches_show_live_models(std::string &why) {
    for (int k = 0; k < sketch_frame_count(); k++) {
        const Sketch_frame *f = sketch_of(sketch_frame_at(k));
        if (!f || !f->w.model || f->w.model == (Block_slot)GV.model) continue;
        bool owned = false;
        for (int j = 0; j < sketch_frame_count(); j++) {
            const Sketch_frame *g = sketch_of(sketch_frame_at(j));
            owned |= g && g->owns_model && g->w.model == f->w.model;
        }
        if (!owned) {
            why = std::string(f->hosted ? "a box" : "a diagram") + " shows a model that was freed";
            return false;
        }
    }
    return true;
}

// A model closed or replaced under a screen that shows its diagram in a box
// takes the box with it; the screen goes on drawing without it.
TEST(Screen_window, ADiagramBoxGoesWithItsModel) {
    const std::string model_file = Dir + "/kesread.kmf";
    const struct {
        const char *how;
        bool close_first;  // the File menu's Close before reading it again
    } cases[] = {{"closed, then read again", true}, {"read again in its place", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(show_screen_file("box_model.kcd", ":SCREEN MAIN\n"
                                                      "BUTTON,Simulate,2,2,20,8,,S,SIMULATE>RUNNAME|boxm&MENU>RUN\n"
                                                      "SKETCH,,2,15,45,80,,5,1\n"));
        ScreenObject *box = find_object(SO_SKETCH, "");
        ASSERT_NE(box, nullptr);
        HWND box_window = object_control(box);
        const Sketch_frame *shown = sketch_of(box_window);
        ASSERT_NE(shown, nullptr);
        const auto old_model = shown->w.model;
        ASSERT_EQ(old_model, (Block_slot)GV.model);
        if (c.close_first) {
            ASSERT_EQ(_close_model(0), 1);
            EXPECT_FALSE(KestroIsWindow(box_window));
            for (int k = 0; k < sketch_frame_count(); k++) {
                const Sketch_frame *f = sketch_of(sketch_frame_at(k));
                EXPECT_TRUE(f && f->w.model != old_model) << "a window of the closed model is left";
            }
        }
        ASSERT_EQ(_read_model(1, 0, model_file.c_str(), nullptr), 1);
        ASSERT_TRUE(pump_until([&] { return wait_for_model_reads(0) && current_model_path() == model_file; }, Wait_ms));
        // The screen and any diagram are painted again with the new model.
        KestroInvalidateRect(custom_screen_window(), nullptr, 1);
        for (int k = 0; k < sketch_frame_count(); k++) KestroInvalidateRect(sketch_frame_at(k), nullptr, 1);
        // The paints get their turn (a window painting a freed model fails
        // here): no wait for a state, which the lines below look at.
        kestro_app_pump(300);
        std::string why;
        EXPECT_TRUE(sketches_show_live_models(why)) << why;
    }
}

int answer_yes(const char *, const char *, unsigned) { return 6; }

// Exit with a screen shown over the model ends the screen, not the program:
// MENU>EXIT from a command takes it down at once, the menu's Exit asks the
// screen's window to close (which asks the user first).
TEST(Screen_window, ExitWithAScreenUpEndsTheScreenNotTheProgram) {
    for (int road : {593, 526}) {
        SCOPED_TRACE(road);
        ASSERT_TRUE(show_screen_file("exit.kcd", ":SCREEN MAIN\n"
                                                 "BUTTON,Simulate,60,10,20,8,,S,SIMULATE>RUNNAME|exit&MENU>RUN\n"));
        ASSERT_EQ(EV.app_mode, 1);
        if (road == 593) screenshot("exit_screen_shown", 200);
        if (road == 593) {
            ASSERT_TRUE(run_screen_command("MENU>EXIT"));
        } else {
            Dialog_hooks hooks = dialog_hooks(), saved = hooks;
            hooks.message_box = answer_yes;
            set_dialog_hooks(hooks);
            EXPECT_EQ(_do_main_menu(526), 0);
            // Answered while the screen goes.
            EXPECT_TRUE(pump_until([] { return EV.app_mode == 0 && !KestroIsWindowVisible(custom_screen_window()); },
                                   Wait_ms));
            set_dialog_hooks(saved);
        }
        EXPECT_TRUE(pump_until([] { return EV.app_mode == 0 && !KestroIsWindowVisible(custom_screen_window()); },
                               Wait_ms));
        ASSERT_NE(main_window(), nullptr);
        EXPECT_TRUE(pump_until([] { return KestroIsWindowVisible(main_window()); }, Wait_ms));
        EXPECT_NE(GV.model, nullptr);
    }
    screenshot("exit_ends_the_screen", 300);
}

// The model's diagrams that stand on the screen.
int diagrams_shown() {
    int n = 0;
    for (int k = 0; k < sketch_frame_count(); k++) n += KestroIsWindowVisible(sketch_frame_at(k)) != 0;
    return n;
}

// Whether each of the titles stands above the one given.
bool all_above(const std::vector<std::string> &titles, const std::string &below) {
    const std::vector<std::string> stack = stacked_titles(getpid());
    const auto under = std::find(stack.begin(), stack.end(), below);
    if (under == stack.end()) return false;
    for (const std::string &t : titles)
        if (std::find(under + 1, stack.end(), t) == stack.end()) return false;
    return true;
}

std::string frame_title(HWND frame) {
    char text[256] = "";
    get_window_text(frame, text, sizeof text);
    return text;
}

// The model's own screen shown by Model > Custom screen hides the main
// window and the diagram; leaving it by a MENU>EXIT button or by the
// screen window's File > Exit application shows both again, and the
// windows the user had over the diagram (the console, the Selection
// window, a graph and a message list) stand over it again.
TEST(Screen_window, LeavingAScreenShowsTheDiagramItHid) {
    const std::string models = std::string(KES_TEST_DATA) + "/../../models";
    for (const char *file : {"kesread.kcd", "kesread.bmp"})
        std::filesystem::copy_file(models + "/" + file, Dir + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    if (custom_screen_window()) takedown_screen(1, 0);
    ASSERT_TRUE(pump_until([] { return sketch_frame_count() > 0 && diagrams_shown() == sketch_frame_count(); },
                           Wait_ms));
    // The windows a user keeps over the diagram: a run's graph, the
    // console, the Selection window and a job's message list.
    ASSERT_TRUE(run_screen_command("SIMULATE>RUNNAME|under"));
    _do_main_menu(500);  // Simulate
    ASSERT_TRUE(pump_until([] { return !model_runs((Block_slot)GV.model)->entries.empty() && EV.work_count.load() == 0; },
                           Wait_ms));
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    ASSERT_NE(open_tool_by_button(TOOL_GRAPH, "Kestro_graphics"), nullptr);
    ASSERT_NE(open_console(1, -1, -1, -1, -1), nullptr);
    select_window(1, -1, -1, -1, -1);
    GV.no_err_file = -1;
    GV.log_only = 0;
    _set_errwindow_title("a job's messages");
    v_error(3, "a message of the job");
    GV.no_err_file = 0;
    const std::string diagram = frame_title(sketch_frame_at(0));
    const std::vector<std::string> over = {"Population: Graph", "Console", "Selection", "a job's messages"};
    ASSERT_TRUE(pump_until([&] { return all_above(over, diagram); }, Wait_ms))
        << ::testing::PrintToString(stacked_titles(getpid()));
    const struct {
        const char *road;
        bool by_menu;
    } roads[] = {{"a MENU>EXIT button", false}, {"File > Exit application", true}};
    for (const auto &r : roads) {
        SCOPED_TRACE(r.road);
        if (custom_screen_window()) takedown_screen(1, 0);
        ASSERT_TRUE(pump_until([] { return sketch_frame_count() > 0 && diagrams_shown() == sketch_frame_count(); },
                               Wait_ms));
        const int diagrams = sketch_frame_count();
        ASSERT_EQ(_do_main_menu(527), 1);
        ASSERT_TRUE(pump_until([] {
            HWND w = custom_screen_window();
            return w && KestroIsWindowVisible(w) && CV.dispatch_count.load() == 0 && EV.app_mode == 1 &&
                   find_object(SO_TEXTONLY, "Population of a crowded place");
        }, Wait_ms));
        EXPECT_EQ(diagrams_shown(), 0);
        EXPECT_FALSE(KestroIsWindowVisible(main_window()));
        if (r.by_menu)
            KestroSendMessage(custom_screen_window(), WM_COMMAND, 593, 0);
        else
            ASSERT_TRUE(run_screen_command("MENU>EXIT"));
        EXPECT_TRUE(pump_until([] { return EV.app_mode == 0 && !KestroIsWindowVisible(custom_screen_window()); },
                               Wait_ms));
        EXPECT_TRUE(pump_until([] { return KestroIsWindowVisible(main_window()) != 0; }, Wait_ms));
        // (the screen's COMMAND loads the model open already: no diagram joins.)
        EXPECT_TRUE(pump_until([&] {
            return sketch_frame_count() == diagrams && diagrams_shown() == sketch_frame_count();
        }, Wait_ms)) << diagrams_shown() << " of " << sketch_frame_count() << " diagrams shown";
        EXPECT_TRUE(pump_until([&] { return all_above(over, diagram); }, Wait_ms))
            << "not over " << diagram << ": " << ::testing::PrintToString(stacked_titles(getpid()));
        screenshot(r.by_menu ? "screen_left_by_menu" : "screen_left_by_exit", 300);
    }
    close_console();
    close_selection_window();
    close_tool_windows({"Kestro_graphics", "Kestro_text"});
    // A diagram hidden all the same comes back by its Window-menu entry and
    // by Show model windows.
    ASSERT_GT(sketch_frame_count(), 0);
    HWND frame = sketch_frame_at(0);
    for (int command : {BUILD_WIN_FIRST_ID, 504}) {
        SCOPED_TRACE(command);
        KestroShowWindow(frame, SW_HIDE);
        ASSERT_FALSE(KestroIsWindowVisible(frame));
        _do_main_menu(command);
        EXPECT_TRUE(pump_until([frame] { return KestroIsWindowVisible(frame) != 0; }, Wait_ms));
    }
}

// The text prepared for an object of the current screen.
std::string prepared_text(int type, const char *text) {
    auto it = SS_shown.prepared.find(find_index(type, text));
    return it == SS_shown.prepared.end() ? std::string("(not prepared)") : it->second.text;
}

// The largest share of dark pixels down a column of the screen window's
// client area, x give or take two pixels.
double dark_share_down(int x, int top, int bottom) {
    POINT p{x - 2, top};
    KestroClientToScreen(custom_screen_window(), &p);
    const Display_pixels strip = read_display(p.x, p.y, 5, bottom - top);
    if (strip.rgb.empty()) return -1;
    double most = 0;
    for (int column = 0; column < strip.width; column++) {
        int dark = 0;
        for (int y = 0; y < strip.height; y++) {
            const uint32_t c = strip.at(column, y);
            if (((c >> 16) & 0xFF) < 100 && ((c >> 8) & 0xFF) < 100 && (c & 0xFF) < 100) dark++;
        }
        most = std::max(most, (double)dark / std::max(1, strip.height));
    }
    return most;
}

// With no run loaded a screen shows constants from their working values,
// and a value or a small graph that needs a run says that there is none
// (the graph in an empty frame); after a run they show the run.
TEST(Screen_window, WithNoRunConstantsShowTheirWorkingValuesAndTheRestSaysSo) {
    ASSERT_TRUE(show_screen_file("norun.kcd", ":SCREEN MAIN\n"
                                              "COMMAND,,,,,,,,SPECIAL>CLEARRUNS\n"
                                              "SHOWVAR,birth rate,5,5\n"
                                              "SHOWVAR,Population@END,5,12\n"
                                              "SHOWDATEVAR,Time@END,5,19,,,,Y1/1/1900\n"
                                              "GRAPHVAR,Population,40,30,40,40\n"
                                              "BUTTON,Simulate,5,80,20,8,,,SIMULATE>RUNNAME|norun&MENU>RUN\n"));
    const std::string none = fsid2str(MSG_SCREEN_NO_RUN);
    const std::string rate = prepared_text(SO_SHOWVAR, "birth rate");
    const float working = constant_value(constant_offset("birth rate"));
    ASSERT_NE(working, NA);
    EXPECT_NEAR(strtod(rate.c_str(), nullptr), working, 1e-6) << rate;
    EXPECT_EQ(prepared_text(SO_SHOWVAR, "Population@END"), none);
    EXPECT_EQ(prepared_text(SO_SHOWDATEVAR, "Time@END"), none);
    EXPECT_EQ(prepared_text(SO_GRAPHVAR, "Population"), none);
    // The graph's frame: its left edge is drawn down the box, whose inside
    // stays clear.
    Screen_box box;
    EXPECT_TRUE(pump_until([&] {
        RECT client{};
        KestroGetClientRect(custom_screen_window(), &client);
        box = object_box(*current_screen(), *find_object(SO_GRAPHVAR, "Population"), client.right, client.bottom);
        const int top = box.y + 2, bottom = box.y + box.height - 2;
        return dark_share_down(box.x, top, bottom) > 0.9 && dark_share_down(box.x + box.width / 4, top, bottom) < 0.1;
    }, Wait_ms)) << "no frame at x " << box.x << " edge " << dark_share_down(box.x, box.y + 2, box.y + box.height - 2)
                 << " inside " << dark_share_down(box.x + box.width / 4, box.y + 2, box.y + box.height - 2);
    screenshot("screen_no_run", 200);

    ASSERT_TRUE(run_by_button("Simulate", "norun"));
    EXPECT_TRUE(pump_until([&] { return prepared_text(SO_SHOWVAR, "Population@END") != none; }, Wait_ms));
    const std::string end = prepared_text(SO_SHOWVAR, "Population@END");
    EXPECT_GT(strtod(end.c_str(), nullptr), 0) << end;
    EXPECT_NE(prepared_text(SO_SHOWDATEVAR, "Time@END"), none);
    auto graph = SS_shown.prepared.find(find_index(SO_GRAPHVAR, "Population"));
    ASSERT_NE(graph, SS_shown.prepared.end());
    EXPECT_GT(graph->second.graph_values.size(), 1u);
}

// The bundled screen shows the last run's values after it: a run with a
// high birth rate, then one with a lower, each named and set on the screen
// and made by its Simulate button; after each the text of the population at
// the end, the small graph and the gauge show that run.
TEST(Screen_window, TheBundledScreenShowsTheLastRunsValuesAfterIt) {
    ASSERT_TRUE(show_bundled_screen());
    ScreenObject *gauge = find_object(SO_GAUGE, "Population");
    ASSERT_TRUE(pump_until([&] { return gauge && object_control(gauge) != nullptr; }, Wait_ms));
    const int32_t dial = KestroGetDlgCtrlID(object_control(gauge));
    const struct {
        const char *run, *birth_rate;
    } runs[] = {{"high_births", "0.05"}, {"low_births", "0.03"}};
    std::vector<float> ends;
    for (const auto &r : runs) {
        SCOPED_TRACE(r.run);
        const std::string file = Dir + "/" + r.run + ".kdf";
        std::filesystem::remove(file);
        ASSERT_TRUE(type_into(object_control(find_object(SO_MODRUNNAME, "")), r.run));
        ASSERT_TRUE(type_into(object_control(find_object(SO_MODVAR, "birth rate")), r.birth_rate));
        const std::vector<float> population = simulate_and_read(r.run, "Population");
        ASSERT_GT(population.size(), 1u);
        ends.push_back(population.back());
        char end[32];
        snprintf(end, sizeof end, "%.0f", (double)population.back());
        EXPECT_TRUE(pump_until([&] { return prepared_text(SO_SHOWVAR, "Population@END%%.0f") == end; }, Wait_ms))
            << prepared_text(SO_SHOWVAR, "Population@END%%.0f") << " where the run ends at " << end;
        auto graph = SS_shown.prepared.find(find_index(SO_GRAPHVAR, "Population"));
        ASSERT_NE(graph, SS_shown.prepared.end());
        EXPECT_EQ(graph->second.graph_values, population);
        const Gauge_record *g = gauge_record(dial);
        ASSERT_NE(g, nullptr);
        EXPECT_FLOAT_EQ(g->value, population.back());
        screenshot((std::string("bundled-screen-after-") + r.run).c_str(), 300);
    }
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_GT(ends[0], ends[1]);
}

// Keys typed into the run-name box stay there, but Return, Escape and a
// letter with Alt run the button that names them.
TEST(Screen_window, TheRunNameBoxPassesTheKeysMeantForButtons) {
    ASSERT_TRUE(show_screen_file("keys.kcd", ":SCREEN MAIN\n"
                                             "MODRUNNAME,,5,5,30,8\n"
                                             "BUTTON,Simulate,50,5,20,8,,\\013,SIMULATE>RUNNAME|keys_return&MENU>RUN\n"
                                             "BUTTON,Escape,50,20,20,8,,\\027,SIMULATE>RUNNAME|keys_escape&MENU>RUN\n"
                                             "BUTTON,Go,50,35,20,8,,g,SIMULATE>RUNNAME|keys_alt&MENU>RUN\n"));
    HWND box = object_control(find_object(SO_MODRUNNAME, ""));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(type_into(box, "go")) << "the box keeps the letters typed into it";
    auto run_by_key = [&](int key, int modifiers, const std::string &run) {
        const std::string file = Dir + "/" + run + ".kdf";
        KestroSetFocus(box);
        if (!pump_until([&] { return KestroGetFocus() == box; }, Wait_ms)) return false;
        wxUIActionSimulator().Char(key, modifiers);
        return pump_until([&] { return CV.dispatch_count.load() == 0 && std::filesystem::exists(file); }, Wait_ms);
    };
    EXPECT_TRUE(run_by_key(WXK_RETURN, wxMOD_NONE, "keys_return")) << "Return";
    EXPECT_TRUE(run_by_key(WXK_ESCAPE, wxMOD_NONE, "keys_escape")) << "Escape";
    EXPECT_FALSE(std::filesystem::exists(Dir + "/keys_alt.kdf")) << "a g typed into the box ran its button";
    EXPECT_TRUE(run_by_key('g', wxMOD_ALT, "keys_alt")) << "Alt+G";
    screenshot("screen_run_name_keys", 200);
}

// EXPORT> naming an application's diagram box copies it: in application
// mode a diagram with nothing selected copies its whole view (nothing is
// said about a selection).
TEST(Screen_window, ExportingTheDiagramBoxCopiesItsWholeView) {
    ASSERT_TRUE(show_screen_file("copy_box.kcd", ":SCREEN MAIN\n"
                                                 "BUTTON,Simulate,2,2,20,8,,S,SIMULATE>RUNNAME|copyb&MENU>RUN\n"
                                                 "SKETCH,diagram,2,15,45,80,,5,1\n"));
    ASSERT_EQ(EV.app_mode, 1);
    const Sketch_frame *s = sketch_of(object_control(find_object(SO_SKETCH, "diagram")));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->selection, SEL_NONE);
    empty_clipboard();
    ASSERT_EQ(clipboard_picture_size(), wxSize(0, 0));
    Message_capture cap;
    ASSERT_TRUE(run_screen_command("EXPORT>diagram"));
    EXPECT_TRUE(pump_until([] { return clipboard_picture_size().x > 0; }, Wait_ms));
    for (const Captured_message &m : cap.messages()) ADD_FAILURE() << m.level << " " << m.text;
    KestroSendMessage(custom_screen_window(), WM_COMMAND, 593, 0);
    EXPECT_EQ(EV.app_mode, 0);
}

// Clicks a button of the screen by its text (its notice of a click) and
// waits until its command has run.
bool click_button(const char *text) {
    const uint32_t index = find_index(SO_BUTTON, text);
    HWND button = object_control(find_object(SO_BUTTON, text));
    if (!button) return false;
    KestroSendMessage(custom_screen_window(), WM_COMMAND, (WPARAM)(index & 0xFFFF) | ((WPARAM)BN_CLICKED << 16),
                      (LPARAM)button);
    return pump_until([] { return CV.dispatch_count.load() == 0; }, Wait_ms);
}

std::string window_title(HWND window) {
    char title[600] = {};
    get_window_text(window, title, sizeof title);
    return title;
}

// SPECIAL>SETTITLE gives the screen window its title: a format filled with
// the model's file name and the view its diagram box shows, the characters
// after the first choosing them; the command string goes on after it.
TEST(Screen_window, SetTitleNamesTheModelAndTheViewInTheScreensTitle) {
    ASSERT_TRUE(show_screen_file(
        "title.kcd", ":SCREEN MAIN\n"
                     "BUTTON,Simulate,60,2,20,7,,S,SIMULATE>RUNNAME|title&MENU>RUN\n"
                     "BUTTON,Good,60,12,20,7,,G,LOG>MESSAGE|title.log|clicked&SPECIAL>SETTITLE|xMV|M\xC3\xB6" "del %s - %s"
                     "&LOG>MESSAGE|title.log|after\n"
                     "BUTTON,Plain,60,22,20,7,,P,SPECIAL>SETTITLE|A title of its own\n"
                     "SKETCH,,2,15,45,80,,5,1\n"));
    const Sketch_frame *box = sketch_of(object_control(find_object(SO_SKETCH, "")));
    ASSERT_NE(box, nullptr);
    const std::vector<std::string> views = sketch_view_names(box->w.model);
    ASSERT_TRUE(box->w.view_index >= 0 && box->w.view_index < (int)views.size());
    const std::string view = views[(size_t)box->w.view_index];
    ASSERT_FALSE(view.empty());
    const std::string before = window_title(custom_screen_window());
    ASSERT_TRUE(click_button("Good"));
    const std::string wanted = "M\xC3\xB6" "del kesread.kmf - " + view;
    EXPECT_TRUE(pump_until([&] { return window_title(custom_screen_window()) == wanted; }, Wait_ms))
        << "the title is \"" << window_title(custom_screen_window()) << "\", was \"" << before << "\"";
    EXPECT_NE(slurp(Dir + "/title.log").find("after"), std::string::npos);
    screenshot("screen_set_title", 200);
    ASSERT_TRUE(click_button("Plain"));
    EXPECT_TRUE(pump_until([&] { return window_title(custom_screen_window()) == "A title of its own"; }, Wait_ms))
        << window_title(custom_screen_window());
    // The next screens start with the window's own title again.
    KestroSendMessage(custom_screen_window(), WM_COMMAND, 593, 0);
    ASSERT_TRUE(show_screen_file("untitled.kcd", ":SCREEN MAIN\n"
                                                 "BUTTON,Simulate,60,2,20,7,,S,SIMULATE>RUNNAME|title&MENU>RUN\n"));
    EXPECT_EQ(window_title(custom_screen_window()), "Kestro Application Environment");
    KestroSendMessage(custom_screen_window(), WM_COMMAND, 593, 0);
}

// The pixels of a rectangle of the screen window's client area.
std::vector<uint32_t> client_pixels(int x, int y, int width, int height) {
    POINT p{x, y};
    KestroClientToScreen(custom_screen_window(), &p);
    return read_display(p.x, p.y, width, height).rgb;
}

// A TIMER object shows the time left as it counts down: the screen paints
// it again at each step.
TEST(Screen_window, ATimersTimeLeftIsDrawnAgainAtEachStep) {
    ASSERT_TRUE(show_screen_file("timer.kcd", ":SCREEN MAIN\n"
                                              "SCREENFONT,Sans|20||0-0-0 255-255-255\n"
                                              "BUTTON,Simulate,60,2,20,7,,S,SIMULATE>RUNNAME|timer&MENU>RUN\n"
                                              "TIMER,clock,10,30,,,,60|1,\n"));
    HWND w = custom_screen_window();
    ASSERT_TRUE(wait_until_placed(w));
    RECT client{};
    KestroGetClientRect(w, &client);
    const int x = client.right / 10 - 4, y = client.bottom * 30 / 100 - 4;
    // The first time drawn (dark text on the screen's white), then another.
    std::vector<uint32_t> first;
    ASSERT_TRUE(pump_until([&] {
        first = client_pixels(x, y, 120, 50);
        return std::count_if(first.begin(), first.end(), [](uint32_t c) { return (c & 0xFF) < 100; }) > 20;
    }, Wait_ms)) << "no time drawn";
    screenshot("screen_timer_first", 0);
    EXPECT_TRUE(pump_until([&] { return client_pixels(x, y, 120, 50) != first; }, 4000))
        << "the time left stays as first drawn";
    screenshot("screen_timer_later", 0);
    KestroSendMessage(w, WM_COMMAND, 593, 0);
}

// A text-menu entry run by its character takes the highlight from the
// entry that had it; a button run takes it from the text menu.
TEST(Screen_window, TheTextMenuHighlightFollowsWhatRuns) {
    ASSERT_TRUE(show_screen_file("menu.kcd", ":SCREEN MAIN\n"
                                             "TEXTMENU,First,10,20,,,,f,LOG>MESSAGE|menu.log|first\n"
                                             "TEXTMENU,Second,10,30,,,,g,LOG>MESSAGE|menu.log|second\n"
                                             "BUTTON,Simulate,60,2,20,7,,S,SIMULATE>RUNNAME|menu&MENU>RUN\n"
                                             "BUTTON,Note,60,12,20,7,,N,LOG>MESSAGE|menu.log|note\n"));
    auto selected = [](const char *text) {
        Screen_lock lock(1000);
        const ScreenObject *o = lock.held() ? find_object(SO_TEXTMENU, text) : nullptr;
        return o && o->selected;
    };
    ASSERT_TRUE(selected("First"));
    KestroSendMessage(custom_screen_window(), WM_CHAR, 'g', 0);
    ASSERT_TRUE(pump_until([&] { return CV.dispatch_count.load() == 0 && slurp(Dir + "/menu.log").find("second") != std::string::npos; },
                           Wait_ms));
    EXPECT_TRUE(pump_until([&] { return selected("Second") && !selected("First"); }, Wait_ms))
        << "First " << selected("First") << " Second " << selected("Second");
    screenshot("screen_menu_highlight", 200);
    ASSERT_TRUE(click_button("Note"));
    ASSERT_TRUE(pump_until([&] { return slurp(Dir + "/menu.log").find("note") != std::string::npos; }, Wait_ms));
    EXPECT_TRUE(pump_until([&] { return !selected("Second") && !selected("First"); }, Wait_ms))
        << "First " << selected("First") << " Second " << selected("Second");
    KestroSendMessage(custom_screen_window(), WM_COMMAND, 593, 0);
}

}  // namespace
