// A second language whose texts hold letters outside ASCII, used as a user
// uses it: chosen in Options > Language... (the chooser and the box that
// says so), then the next start in it: a model without a diagram shows its
// note wrapped in the window, the menu bar's titles (the Window menu's too)
// are the language's, the Window menu opens, Options > Appearance shows,
// the chooser and its box again, and a tool window opens. No road shows the
// toolkit's assertion box. The language file is made from the English one
// with nearly every text given German-like letters (ä, ö, ü, ß).
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "devtools/krf/krf_image.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/workbench.h"
#include "sketch/sketch_window.h"
#include "tests/shell/language_folder.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/bare_app.h"
#include "tests/support/display_lock.h"
#include "tests/support/display_pixels.h"
#include "tests/support/file_helpers.h"
#include "tests/support/program_folder.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "shell/toolset_file.h"
#include "tests/support/window_manager.h"
#include "tests/support/xdotool.h"
#include "tools/graphic/text_tool_entries.h"
#include "tools/graphic/tools_window.h"
#include "winapi/pure_helpers.h"
#include "winapi/wx_internal.h"

namespace {

constexpr int APPEARANCE = 529, LANGUAGE = 591, QUIT = 526;
constexpr int CHOOSER_LIST = 1660, APPEARANCE_DIALOGS_FONT = 616;
constexpr int TEXT_CHOOSE_LANGUAGE = 2360, TEXT_LANGUAGE_CHANGED = 2361, TEXT_NO_DIAGRAM = 1691,
              TEXT_WINDOW_MENU = 3040, TEXT_DIALOGS_FONT = 3461, TEXT_TOOL_SET_HEADER = 2389;

// ------------------------------------------------------------- the language
// The text with German-like letters: a, o and u take their umlauts, "ss"
// becomes ß. Conversions, accelerators (after a tab) and file patterns
// (after "|") stay as they are: the program reads them.
std::string german_like(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '\t' || c == '|') return out + text.substr(i);
        if (c == '%') {
            size_t end = i + 1;
            while (end < text.size() && strchr("-+ #0123456789.*lhzjtL", text[end])) end++;
            if (end < text.size()) end++;
            out += text.substr(i, end - i);
            i = end - 1;
            continue;
        }
        if (c == 's' && i + 1 < text.size() && text[i + 1] == 's') {
            out += "\xC3\x9F";
            i++;
            continue;
        }
        switch (c) {
        case 'a': out += "\xC3\xA4"; break;
        case 'o': out += "\xC3\xB6"; break;
        case 'u': out += "\xC3\xBC"; break;
        case 'A': out += "\xC3\x84"; break;
        case 'O': out += "\xC3\x96"; break;
        case 'U': out += "\xC3\x9C"; break;
        default: out += c;
        }
    }
    return out;
}

bool has_letters_outside_ascii(const std::string &text) {
    for (unsigned char c : text)
        if (c >= 0x80) return true;
    return false;
}

// --------------------------------------------------------- in the program
enum {
    ASSERTS, CHOOSER_TITLED, BOX_SAID, NOTE_SHOWN, NOTE_LINES, NOTE_INSIDE, NOTE_FOREIGN, MENU_TITLES, MENU_TITLES_FROM_FILE,
    MENU_FOREIGN, WINDOW_MENU_OPENED, DIALOG_TEXT, TOOL_WINDOW, DONE
};
std::string Assert_text;  // the first assertion's message

void count_assertions() {
    wxSetAssertHandler([](const wxString &file, int line, const wxString &, const wxString &cond, const wxString &msg) {
        if (Assert_text.empty())
            Assert_text = std::string(file.utf8_str()) + ":" + std::to_string(line) + " " +
                          std::string(cond.utf8_str()) + " " + std::string(msg.utf8_str());
        program_child::Report.values[ASSERTS]++;
        snprintf(program_child::Report.text, sizeof program_child::Report.text, "%s", Assert_text.c_str());
    });
}

bool program_ready() {
    return main_window() && KestroIsWindowVisible(main_window()) && wait_for_model_reads(0) &&
           !current_model_path().empty() && sketch_frame_count() > 0 && !KestroTopDialog && !modal_in_front();
}

void click_screen(int x, int y) {
    wxUIActionSimulator sim;
    sim.MouseMove(x, y);
    sim.MouseClick();
}

void click_centre(HWND window) {
    RECT r{};
    KestroGetWindowRect(window, &r);
    click_screen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

std::string dialog_text(HWND dialog, int id) {
    char text[512] = "";
    get_dlg_item_text(dialog, id, text, sizeof text);
    return text;
}

// The texts of a dialog's controls, one after the other.
std::string control_texts(HWND dialog) {
    std::string all;
    for (HWND c = KestroGetWindow(dialog, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT)) {
        char text[1024] = "";
        get_window_text(c, text, sizeof text);
        all += std::string(text) + "\n";
    }
    return all;
}

// The rows of the drawing area that carry ink, grouped into the lines of
// text they make; *inside is false when ink touches the area's sides (a
// line cut off by the window).
int ink_lines(Sketch_frame *s, bool *inside) {
    RECT r{};
    KestroGetClientRect(s->area, &r);
    POINT corner{0, 0};
    KestroClientToScreen(s->area, &corner);
    const Display_pixels p = read_display(corner.x, corner.y, r.right, r.bottom);
    if (p.rgb.empty()) return -1;
    int lines = 0;
    bool in_line = false;
    *inside = true;
    for (int y = 0; y < p.height; y++) {
        bool inked = false;
        for (int x = 0; x < p.width; x++) {
            const uint32_t c = p.at(x, y);
            if (((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255) >= 300) continue;
            inked = true;
            if (x < 8 || x >= p.width - 8) *inside = false;
        }
        if (inked && !in_line) lines++;
        in_line = inked;
    }
    return lines;
}

// Every title of the menu bar is one of the language file's menu titles.
void check_menu_titles(Program_report *r) {
    auto *frame = dynamic_cast<wxFrame *>(wx_of(main_window()));
    wxMenuBar *bar = frame ? frame->GetMenuBar() : nullptr;
    if (!bar) return;
    static const int titles[] = {3000, 2175, 2176, 2177, 3040, 3050, 3060, 1356, 1357, 1358, 1359};
    std::string missing;
    for (size_t i = 0; i < bar->GetMenuCount(); i++) {
        const std::string shown(bar->GetMenuLabel(i).utf8_str());
        r->values[MENU_TITLES]++;
        bool found = false;
        for (int n : titles) found = found || shown == menu_label(fsid2str(n));
        if (found) r->values[MENU_TITLES_FROM_FILE]++;
        else missing += "\"" + shown + "\" ";
        if (has_letters_outside_ascii(shown)) r->values[MENU_FOREIGN]++;
    }
    if (!missing.empty() && !r->text[0]) snprintf(r->text, sizeof r->text, "menu titles not in the file: %s", missing.c_str());
}

// Drives Options > Language... to the language named "Deutsch" and its box.
struct Chooser_steps {
    enum { ASKED, LIST, CHOSEN, BOX, ANSWERED } step = ASKED;
    Stillness placed;
    long long at = 0;
    // True once the box that says the language changed is answered.
    bool drive(Program_report *r, long long now) {
        switch (step) {
        case ASKED:
            KestroPostMessage(main_window(), WM_COMMAND, LANGUAGE, 0);
            step = LIST;
            return false;
        case LIST: {
            HWND d = KestroTopDialog;
            if (!d || !KestroGetDlgItem(d, CHOOSER_LIST) || !placed.still_for(d, now, 300)) return false;
            char title[256] = "";
            get_window_text(d, title, sizeof title);
            r->values[CHOOSER_TITLED] = std::string(title) == fsid2str(TEXT_CHOOSE_LANGUAGE) ||
                                        dialog_text(d, 1658) == fsid2str(TEXT_CHOOSE_LANGUAGE);
            // "Deutsch" stands first (the names are sorted): its row, then OK.
            RECT list{};
            KestroGetWindowRect(KestroGetDlgItem(d, CHOOSER_LIST), &list);
            click_screen(list.left + 20, list.top + 10);
            step = CHOSEN;
            at = now;
            return false;
        }
        case CHOSEN: {
            HWND d = KestroTopDialog;
            if (!d || KestroSendDlgItemMessage(d, CHOOSER_LIST, LB_GETCURSEL, 0, 0) != 0) return false;
            screenshot("language-chooser", 0);
            click_centre(KestroGetDlgItem(d, IDOK));
            step = BOX;
            return false;
        }
        case BOX: {
            // The box that says so, answered by its OK button.
            HWND d = KestroTopDialog;
            if (!d || KestroGetDlgItem(d, CHOOSER_LIST) || !KestroGetDlgItem(d, IDOK) || !placed.still_for(d, now, 300))
                return false;
            const std::string said = control_texts(d);
            r->values[BOX_SAID] = said.find(fsid2str(TEXT_LANGUAGE_CHANGED)) != std::string::npos &&
                                  has_letters_outside_ascii(said);
            screenshot("language-changed-box", 0);
            click_centre(KestroGetDlgItem(d, IDOK));
            step = ANSWERED;
            return false;
        }
        case ANSWERED:
            return !modal_in_front() && !KestroTopDialog;
        }
        return false;
    }
};

// A step that lasts too long: the case fails, and the dialogs up are let go
// so that the program can end.
void give_up(Program_report *r, const char *why) {
    r->phase = 9;
    if (!r->text[0]) snprintf(r->text, sizeof r->text, "%s", why);
    while (KestroTopDialog) KestroEndDialog(KestroTopDialog, 0);
    if (wxWindow *box = modal_in_front())
        if (auto *d = dynamic_cast<wxDialog *>(box)) d->EndModal(wxID_CANCEL);
}

// The first start, in English: the language is chosen.
class Choose_driver : public wxTimer {
public:
    explicit Choose_driver(Program_report *r) : r_(r) { Start(50); }
    bool done = false;

private:
    void Notify() override {
        const long long now = wxGetLocalTimeMillis().GetValue();
        if (!started_) started_ = now;
        if (now - started_ > 40000) {
            give_up(r_, "the language was not chosen");
            done = true;
            Stop();
            return;
        }
        if (chooser_.drive(r_, now)) {
            done = true;
            Stop();
        }
    }
    Program_report *r_;
    Chooser_steps chooser_;
    long long started_ = 0;
};

// Whether a menu of the main window's bar is open.
bool Menu_open = false;
void note_menu(wxMenuEvent &e) {
    Menu_open = e.GetEventType() == wxEVT_MENU_OPEN;
    e.Skip();
}

// The digit that runs a tool of the tools window's first row with Control
// (0 when the row has none of that type among its first nine).
char tool_digit(int type) {
    Tool_set set;
    if (_read_toolset(&set, nullptr, 0) <= 0) return 0;
    for (int n = 0; n < 9; n++) {
        const Tool_entry *e = tools_nth_in_row(set, 0, n);
        if (e && e->type == type) return (char)('1' + n);
    }
    return 0;
}

// The next start, in the language: each window in turn.
class Use_driver : public wxTimer {
public:
    explicit Use_driver(Program_report *r) : r_(r) {
        wx_of(main_window())->Bind(wxEVT_MENU_OPEN, note_menu);
        wx_of(main_window())->Bind(wxEVT_MENU_CLOSE, note_menu);
        Start(50);
    }
    ~Use_driver() override {
        if (main_window()) {
            wx_of(main_window())->Unbind(wxEVT_MENU_OPEN, note_menu);
            wx_of(main_window())->Unbind(wxEVT_MENU_CLOSE, note_menu);
        }
    }
    bool done = false;

private:
    enum { NOTE, MENUS, MENU_SHOWN, MENU_CLOSED, DIALOG, DIALOG_CLOSED, CHOOSER, TOOL, TOOL_SHOWN } step_ = NOTE;
    void next(decltype(step_) s, long long now) {
        step_ = s;
        at_ = now;
    }
    void Notify() override {
        const long long now = wxGetLocalTimeMillis().GetValue();
        if (!at_) at_ = now;
        if (now - at_ > 30000) {
            give_up(r_, ("the windows were not driven past step " + std::to_string((int)step_)).c_str());
            done = true;
            Stop();
            return;
        }
        switch (step_) {
        case NOTE: {
            // The model without a diagram: its note, drawn once the window
            // stands still on the screen.
            Sketch_frame *s = sketch_of(sketch_frame_at(0));
            if (!s || !placed.still_for(s->frame, now, 500)) return;
            const std::string note = sketch_no_diagram_note(*s);
            bool inside = false;
            const int lines = ink_lines(s, &inside);
            if (lines < 1 && now - at_ < 10000) return;
            r_->values[NOTE_SHOWN] = note == fsid2str(TEXT_NO_DIAGRAM);
            r_->values[NOTE_FOREIGN] = has_letters_outside_ascii(note);
            r_->values[NOTE_LINES] = lines;
            r_->values[NOTE_INSIDE] = inside;
            screenshot("second-language-note", 0);
            next(MENUS, now);
            return;
        }
        case MENUS:
            check_menu_titles(r_);
            // Alt+W, the Window menu's letter.
            xdotool("key --clearmodifiers alt+w");
            next(MENU_SHOWN, now);
            return;
        case MENU_SHOWN:
            if (!Menu_open && now - at_ < 5000) return;
            r_->values[WINDOW_MENU_OPENED] = Menu_open;
            screenshot("second-language-window-menu", 0);
            xdotool("key Escape");
            next(MENU_CLOSED, now);
            return;
        case MENU_CLOSED:
            if (Menu_open && now - at_ < 5000) return;
            KestroPostMessage(main_window(), WM_COMMAND, APPEARANCE, 0);
            next(DIALOG, now);
            return;
        case DIALOG: {
            HWND d = KestroTopDialog;
            if (!d || !KestroGetDlgItem(d, APPEARANCE_DIALOGS_FONT) || !placed.still_for(d, now, 300)) return;
            const std::string text = dialog_text(d, APPEARANCE_DIALOGS_FONT);
            r_->values[DIALOG_TEXT] = text.rfind(fsid2str(TEXT_DIALOGS_FONT), 0) == 0 && has_letters_outside_ascii(text);
            screenshot("second-language-appearance", 0);
            click_centre(KestroGetDlgItem(d, IDCANCEL));
            next(DIALOG_CLOSED, now);
            return;
        }
        case DIALOG_CLOSED:
            if (KestroTopDialog) return;
            next(CHOOSER, now);
            return;
        case CHOOSER:
            if (!chooser_.drive(r_, now)) return;
            next(TOOL, now);
            return;
        case TOOL: {
            // The Document of the model's one variable, by its key.
            const char digit = tool_digit(TOOL_DOCUMENT);
            if (!digit) return;
            _set_wb_item("stock", 0, 5, 0, nullptr);
            xdotool(std::string("key --clearmodifiers ctrl+") + digit);
            next(TOOL_SHOWN, now);
            return;
        }
        case TOOL_SHOWN: {
            const std::vector<HWND> shown = tool_windows_of("Kestro_text");
            if (shown.empty() || !placed.still_for(KestroGetParent(shown[0]), now, 300)) {
                if (now - at_ > 15000) {
                    give_up(r_, "no tool window opened");
                    done = true;
                    Stop();
                }
                return;
            }
            r_->values[TOOL_WINDOW] = 1;
            screenshot("second-language-tool-window", 0);
            done = true;
            Stop();
            return;
        }
        }
    }
    Program_report *r_;
    Chooser_steps chooser_;
    Stillness placed;
    long long at_ = 0;
};

// Ends the program, with no dialog left up to ask first.
void quit_program() {
    while (KestroTopDialog) KestroEndDialog(KestroTopDialog, 0);
    KestroPostMessage(main_window(), WM_COMMAND, QUIT, 0);
}

template <class Driver>
void drive(Program_report *r) {
    Driver driver(r);
    if (pump_until([&] { return driver.done; }, 90000) && r->phase == 1) r->values[DONE] = 1;
}

template <class Driver>
void drive_once_ready(Program_report *r, int ms) {
    scenario_once_ready(r, ms, program_ready, drive<Driver>, quit_program, 60000);
}

// -------------------------------------------------------------- the test
class Second_language : public ::testing::Test {
protected:
    void SetUp() override {
        take_display();
        require_window_manager();
    }
};

TEST_F(Second_language, LettersOutsideAsciiShowThroughTheMainWindowsWithNoAssertion) {
    Program_folder folder;
    Krf_image image;
    std::string why;
    ASSERT_TRUE(english_in_program_folder(folder, &image, &why)) << why;
    image.language = "Deutsch";
    // The built-in tool set's lines are words of the tool set file, which a
    // translation keeps (its header, its "grid" and "place" lines, the tool
    // type before the "|" of a tool's line); only the tools' titles change.
    const std::regex tool_set_line(R"([a-z]+ ([a-z0-9]+=-?[0-9]+,)+)"), tool_line(R"(([A-Za-z ]+)\|([A-Za-z ]+))");
    int changed = 0;
    for (auto &[number, text] : image.texts) {
        if (number == TEXT_TOOL_SET_HEADER || std::regex_match(text, tool_set_line)) continue;
        std::smatch tool;
        const std::string german = std::regex_match(text, tool, tool_line) && tool[1] == tool[2]
                                       ? tool[1].str() + "|" + german_like(tool[2].str())
                                       : german_like(text);
        changed += german != text;
        text = german;
    }
    ASSERT_GT(changed, 1000);
    for (int n : {TEXT_NO_DIAGRAM, TEXT_WINDOW_MENU, TEXT_DIALOGS_FONT, TEXT_LANGUAGE_CHANGED, 3050})
        ASSERT_TRUE(has_letters_outside_ascii(image.texts[(uint32_t)n])) << n;
    ASSERT_TRUE(write_language(folder, image, "de.krf", &why)) << why;
    // A model with no diagram.
    const std::string models = folder.root + "/models/";
    std::filesystem::create_directories(models);
    spit(models + "stock.kmt", "{UTF-8}\nstock = INTEG(1, 10)\n\t~\t\n\t~\t\n\t|\n\nINITIAL TIME = 0\n\t~\t\n\t~\t\n\t|\n\n"
                               "FINAL TIME = 10\n\t~\t\n\t~\t\n\t|\n\nTIME STEP = 1\n\t~\t\n\t~\t\n\t|\n\n"
                               "SAVEPER = 1\n\t~\t\n\t~\t\n\t|\n\n");
    ASSERT_EQ(run_program("kmt2kmf", {models + "stock.kmt", models + "stock.kmf"}, models), 0);

    Program_run run;
    run.command_line = "\"" + models + "stock.kmf\"";
    run.home = folder.home;
    run.as_kestro = true;
    run.before_start = count_assertions;
    run.timeout_ms = 180000;
    {
        SCOPED_TRACE("the start in English, choosing the language");
        run.step = drive_once_ready<Choose_driver>;
        Program_report r;
        int status = -1;
        ASSERT_TRUE(run_program_scenario(run, &r, &status));
        EXPECT_EQ(r.values[ASSERTS], 0) << r.text;
        ASSERT_EQ(r.values[DONE], 1) << "phase " << r.phase << ", status " << status << ": " << r.text;
        EXPECT_EQ(r.values[BOX_SAID], 1);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(slurp(folder.home + "/.kesread").find("\nLangFile=de.krf\n"), std::string::npos);
    }
    {
        SCOPED_TRACE("the next start, in the language");
        run.step = drive_once_ready<Use_driver>;
        Program_report r;
        int status = -1;
        ASSERT_TRUE(run_program_scenario(run, &r, &status));
        EXPECT_EQ(r.values[ASSERTS], 0) << r.text;
        ASSERT_EQ(r.values[DONE], 1) << "phase " << r.phase << ", status " << status << ": " << r.text;
        EXPECT_EQ(r.values[NOTE_SHOWN], 1);
        EXPECT_EQ(r.values[NOTE_FOREIGN], 1);
        EXPECT_GE(r.values[NOTE_LINES], 3) << "the note is not wrapped";
        EXPECT_EQ(r.values[NOTE_INSIDE], 1) << "the note is cut off by the window";
        EXPECT_GE(r.values[MENU_TITLES], 5);
        EXPECT_EQ(r.values[MENU_TITLES_FROM_FILE], r.values[MENU_TITLES]) << r.text;
        EXPECT_GE(r.values[MENU_FOREIGN], 2);
        EXPECT_EQ(r.values[WINDOW_MENU_OPENED], 1);
        EXPECT_EQ(r.values[DIALOG_TEXT], 1);
        EXPECT_EQ(r.values[CHOOSER_TITLED], 1);
        EXPECT_EQ(r.values[BOX_SAID], 1);
        EXPECT_EQ(r.values[TOOL_WINDOW], 1);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

}  // namespace
