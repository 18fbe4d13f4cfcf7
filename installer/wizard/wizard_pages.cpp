// The wizard's pages: product name in every text, page-specific set-up and
// buttons, the progress page with its install thread, and the page loop.
#include "installer/wizard/wizard_pages.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "installer/run_program.h"
#include "installer/wizard/install_log.h"
#include "installer/wizard/install_messages.h"
#include "installer/wizard/install_script.h"
#include "installer/wizard/install_worker.h"
#include "installer/wizard/page_texts.h"
#include "installer/wizard/side_picture.h"
#include "installer/wizard/wizard_flow.h"
#include "installer/wizard/wizard_templates.h"
#include "winapi/winapi_gdi.h"

namespace {

// Indexed by Wizard_page, so the order must follow that enum and not the template numbers: index
// 3, PAGE_SUPPORT_DIR, builds template 111 between 105 and 106.
const int Page_templates[PAGE_COUNT] = {102, 103, 105, 111, 106, 107, 108, 109};
constexpr int PROGRESS_TIMER = 1;

// Set by run_page before a page is built, because page_proc dereferences it on every message and
// the install thread works on it. Not owned here; the object must outlive the page and the thread.
CInstallApp *App = nullptr;
bool runs_as_root() { return geteuid() == 0; }
Machine_wide_fn Machine_wide = runs_as_root;
HWND Current = nullptr;
// Tells page_proc which page it is serving, as all pages share that one procedure. It is set once
// the page is built and goes back to -1 before the page is destroyed.
int Current_index = -1;
// Has to be joined before it is assigned again or destroyed, since a joinable std::thread ends the
// program in either case. page_proc joins it when the install reports its result, and run_page
// joins whatever is left.
std::thread Worker;
Worker_start_fn Worker_start = nullptr;
// The install thread's result, read by the progress page's timer.
std::atomic<int> Worker_result{0};
std::map<HWND, std::pair<int64_t, int64_t>> Bars;  // position, range (UI thread only)

// A zero or negative length from the control gives an empty string.
std::string text_of(HWND page, int id) {
    char buffer[4096];
    int n = get_dlg_item_text(page, id, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? (size_t)n : 0);
}

// Every page has the same size and stands in the middle of the screen, so
// each page opens where the one before it stood.
void end_page(HWND page, int result) { KestroEndDialog(page, result); }

// Puts the product name into the caption and the direct children. It runs before a page fills in
// its own fields, so a folder, group or licence text that happens to contain "xxxx" is left as it
// is.
void substitute_texts(HWND page) {
    char buffer[4096];
    if (get_window_text(page, buffer, sizeof buffer) >= 0)
        vwx_set_window_text(page, substitute_product_name(buffer).c_str());
    for (HWND c = KestroGetWindow(page, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT)) {
        int n = get_window_text(c, buffer, sizeof buffer);
        if (n > 0 && strstr(buffer, "xxxx")) vwx_set_window_text(c, substitute_product_name(buffer).c_str());
    }
}

// Records a bar's state and repaints only on a change, since the timer calls this ten times a
// second. A bar seen for the first time starts at 0 of 0; a null handle is ignored.
void set_bar(HWND bar, int64_t position, int64_t range) {
    if (!bar) return;
    auto &b = Bars[bar];
    if (b.first == position && b.second == range) return;
    b = {position, range};
    KestroInvalidateRect(bar, nullptr, 1);
}

LRESULT bar_proc(HWND bar, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = KestroBeginPaint(bar, &ps);
        RECT r;
        KestroGetClientRect(bar, &r);
        // Looks the bar up with count first, so that painting a bar nobody has set adds no entry
        // to the map.
        auto b = Bars.count(bar) ? Bars[bar] : std::make_pair<int64_t, int64_t>(0, 0);
        HBRUSH back = KestroCreateSolidBrush(0x00FFFFFF), fill = KestroCreateSolidBrush(0x00C07830);
        KestroFillRect(dc, &r, back);
        // The range is 0 until the number of files is known; the bar then stays empty and the
        // division below is not reached.
        if (b.second > 0) {
            RECT done = r;
            // Multiplies before dividing, because 25 / 100 alone would be 0 in whole numbers: a
            // bar 340 wide at 25 of 100 is filled for 340 * 25 / 100 = 85. A position past the
            // range counts as the range, so the fill ends at the right edge.
            done.right = r.left + (int)((r.right - r.left) * (b.first < b.second ? b.first : b.second) / b.second);
            KestroFillRect(dc, &done, fill);
        }
        // With the null brush selected the rectangle draws only its outline and leaves the fill
        // visible.
        HGDIOBJ old = KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
        KestroRectangle(dc, r.left, r.top, r.right, r.bottom);
        KestroSelectObject(dc, old);
        KestroDeleteObject(back);
        KestroDeleteObject(fill);
        KestroEndPaint(bar, &ps);
        return 0;
    }
    // A later window may get the same handle value and must not start with this bar's old
    // position.
    if (message == WM_DESTROY) Bars.erase(bar);
    return KestroDefWindowProc(bar, message, wparam, lparam);
}

// ------------------------------------------------------------- the pages
void init_folder_page(HWND page, std::string &folder, bool &created, int index) {
    // Coming back to the page takes away the folder its last Next made, so that choosing another
    // one leaves no empty folder behind. The path itself is kept and shown again.
    if (created) {
        rmdir(folder.c_str());  // made by an earlier attempt; only an empty one goes
        created = false;
    }
    vwx_set_dlg_item_text(page, 1003, folder.c_str());
    vwx_set_dlg_item_text(page, 1036, required_space_text(*App).c_str());
    vwx_set_dlg_item_text(page, 1025, available_space_text(folder).c_str());
    // Only the label changes: the button keeps id 1 and still ends the page with RESULT_NEXT.
    if (index == PAGE_PROGRAM_DIR && App->kind == KIND_ADDIN) vwx_set_dlg_item_text(page, 1, "Install");
}

// Where the keyboard starts on a page, answered as WM_INITDIALOG answers: a
// page with a field to type in starts there (the dialog's first stop);
// another starts on its default button, so that Return goes on rather
// than pressing "< Back" or ticking the first box.
int start_focus(HWND page, int index) {
    if (index == PAGE_PROGRAM_DIR || index == PAGE_SUPPORT_DIR || index == PAGE_GROUP || index == PAGE_PROGRESS)
        return 1;
    HWND next = KestroGetDlgItem(page, RESULT_NEXT);
    // Returning 0 says the focus is already set; 1 leaves the choice to the dialog, also when
    // there is no such button or the focus call gives null.
    if (!next || !KestroSetFocus(next)) return 1;
    return 0;
}

// Fits the one shared template to this product: hides controls no component uses, then sets ticks
// and greyed boxes from each component's selection (above 0 ticked, 0 left clear, below 0
// disabled).
void init_components(HWND page) {
    CInstallApp &a = *App;
    for (const Template_control *c = page_template(106)->controls, *end = c + page_template(106)->count; c < end; c++) {
        // Skips the labels (-1), the Back, Next and Cancel buttons and the picture (180), which
        // must stay visible. 118 belongs to no component and is handled at the end.
        if (c->id < 117 || c->id == 180 || c->id == 118) continue;
        bool bound = false;
        for (int k = 0; k < a.component_count; k++) {
            // A control counts as used either as a component's tick box or as its "Directory..."
            // button, so a component without a path_id leaves its row's button hidden.
            bound = bound || a.components[k].check_id == c->id || a.components[k].path_id == c->id;
            // a box says how much its component takes
            if (a.components[k].check_id == c->id)
                vwx_set_dlg_item_text(page, c->id, sized_label(c->text, a.components[k].size).c_str());
        }
        if (!bound) KestroShowWindow(KestroGetDlgItem(page, c->id), SW_HIDE);  // no component of this product
    }
    for (int k = 0; k < a.component_count; k++) {
        const Install_component &comp = a.components[k];
        if (comp.selection > 0) {
            // Only the first file decides which disk a component is looked for on; one without
            // files counts as being on disk 1.
            int disk = comp.files.empty() ? 1 : file_line_disk(comp.files[0]);
            // A component on a later disk is ticked only if that disk's file can be opened now.
            // Otherwise its box starts clear, and Next turns a selection of 1 into 0 unless the
            // user ticks it.
            bool present = disk <= 1 || OpenDiskFile(a, disk, true, Worker_hooks()) == 1;
            KestroCheckDlgButton(page, comp.check_id, present ? 1 : 0);
        } else if (comp.selection < 0) {
            KestroEnableWindow(KestroGetDlgItem(page, comp.check_id), 0);
            if (comp.path_id) KestroEnableWindow(KestroGetDlgItem(page, comp.path_id), 0);
        }
    }
    KestroCheckDlgButton(page, 118, a.double_precision ? 1 : 0);
    // 118 is an option of 117 and can be used only while 117 is ticked. This reads the tick of
    // 117, so it has to come after the loop that sets the boxes.
    if (a.kind != KIND_FULL) KestroShowWindow(KestroGetDlgItem(page, 118), SW_HIDE);
    else KestroEnableWindow(KestroGetDlgItem(page, 118), KestroIsDlgButtonChecked(page, 117));
}

// Ticks reach the components only on Next, whereas a chosen folder is stored at once. Back
// therefore forgets changed ticks but keeps chosen folders.
void components_command(HWND page, int id) {
    CInstallApp &a = *App;
    if (id == 117 && a.kind == KIND_FULL) {
        // The box has already toggled itself when its command arrives, so this is the new state.
        // Clearing 118 along with 117 keeps Next from reading a tick the user can no longer
        // change.
        bool on = KestroIsDlgButtonChecked(page, 117);
        KestroEnableWindow(KestroGetDlgItem(page, 118), on);
        if (!on) KestroCheckDlgButton(page, 118, 0);
        return;
    }
    if (id == 122 || id == 128 || id == 130 || id == 151 || id == 159 || id == 161) {
        for (int k = 0; k < a.component_count; k++) {
            Install_component &comp = a.components[k];
            if (comp.path_id != id) continue;
            std::string start = comp.folder;
            if (start.empty()) {
                // Without a folder chosen earlier the chooser starts at the default: base 0 is the
                // program folder, 2 the settings folder and any other value the support folder,
                // followed by path_add.
                const std::string &base = comp.folder_base == 0   ? a.program_folder
                                          : comp.folder_base == 2 ? a.settings_folder
                                                                  : a.support_folder;
                start = base + comp.path_add;
            }
            std::string chosen = ChooseFolder(page, start);
            // An empty answer means cancelled and keeps the old folder. Otherwise the stored path
            // ends in exactly the slash it needs: "/opt/models" becomes "/opt/models/", while "/"
            // stays "/".
            if (!chosen.empty()) comp.folder = chosen + (chosen.back() == '/' ? "" : "/");
        }
        return;
    }
    if (id == RESULT_NEXT) {
        for (int k = 0; k < a.component_count; k++) {
            Install_component &comp = a.components[k];
            // Negative selections and those above 1 are not the user's to change, so they pass
            // through untouched, as does a component whose box is not on the page.
            if ((comp.selection == 0 || comp.selection == 1) && KestroGetDlgItem(page, comp.check_id))
                comp.selection = KestroIsDlgButtonChecked(page, comp.check_id) ? 1 : 0;
        }
        // Other kinds have the box hidden, so its state is not consulted for them.
        a.double_precision = a.kind == KIND_FULL && KestroIsDlgButtonChecked(page, 118);
        end_page(page, RESULT_NEXT);
    }
}

void finish_init(HWND page) {
    const CInstallApp &a = *App;
    const int k = a.kind;
    // These kinds offer no readme, and kind 12 no start either; Close stays on the page for all of
    // them.
    if (k == 5 || k == 7 || k == 9 || k == 10 || k == 12) KestroShowWindow(KestroGetDlgItem(page, 5), SW_HIDE);
    if (k == 12) KestroShowWindow(KestroGetDlgItem(page, 1), SW_HIDE);
    if (!a.support_text.empty()) {
        std::string text = a.support_text;
        // The text carries line breaks as a backslash followed by "n". Each round turns one such
        // pair into a real line feed, which cannot form a new pair, so the loop ends.
        for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
        vwx_set_dlg_item_text(page, 1034, text.c_str());
    }
    // The maker's name stands after its label; without one neither shows.
    if (!a.producer.empty()) vwx_set_dlg_item_text(page, 1033, a.producer.c_str());
    else KestroShowWindow(KestroGetDlgItem(page, FINISH_MAKER_LABEL), SW_HIDE);
}

// Starts InstallWorker on its own thread, with hooks through which it can put questions to the
// user. The result comes back through Worker_result, which the page's timer polls.
void start_worker() {
    Worker_hooks hooks;
    hooks.ask = [](const std::string &q) {
        return KestroMessageBox(KestroGetActiveWindow(), q.c_str(), App->display_name.c_str(), 4) == IDYES;
    };
    // Asks the user where disk n is and returns the picked path, or an empty string on cancel. The
    // request points into local buffers, which live until the modal chooser returns.
    hooks.find_disk = [](int n, const std::string &expected) {
        char file[4096];
        snprintf(file, sizeof file, "disk%d.kip", n);
        char title[128];
        snprintf(title, sizeof title, "Looking for disk%d.kip - navigate to find or cancel to stop install", n);
        // The chooser opens where the disk was expected: "/media/a/disk2.kip" gives "/media/a/". A
        // path without a slash gives an empty folder.
        const std::string folder = expected.substr(0, expected.rfind('/') + 1);
        OPENFILENAME request{};
        request.hwndOwner = KestroGetActiveWindow();
        request.lpstrFilter = "Kestro Install Files\0*.kip\0";
        request.nFilterIndex = 1;
        request.lpstrFile = file;
        request.nMaxFile = sizeof file;
        request.lpstrInitialDir = folder.c_str();
        request.lpstrTitle = title;
        return KestroGetOpenFileName(&request) ? std::string(file) : std::string();
    };
    // 0 means still running. It is reset before the thread starts, so that a second install after
    // going back is not ended by the first one's result.
    Worker_result = 0;
    // The hooks are copied into the thread because this function returns while the install is
    // still running.
    Worker = std::thread([hooks] {
        if (Worker_start) Worker_start();
        Worker_result = InstallWorker(*App, hooks);
    });
}

// Reads the atomic counters the install thread updates, so it can run at any moment of the
// install. 1009 counts files out of the total; 1008 is the current file's percentage.
void update_bars(HWND page) {
    const Install_progress &p = App->progress;
    int64_t total = p.total_files.load();
    set_bar(KestroGetDlgItem(page, 1009), p.file_number.load(), total);
    set_bar(KestroGetDlgItem(page, 1008), p.file_percent.load(), 100);
}

// Handles the messages of all eight pages, telling them apart by Current_index. Page-specific
// commands are dealt with first; what falls through to the end closes the page if its id is one of
// the result codes.
LRESULT page_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    CInstallApp &a = *App;
    const int index = Current_index;
    if (message == WM_INITDIALOG) {
        substitute_texts(page);
        switch (index) {
        case PAGE_AGREEMENT: {
            std::string licence;
            if (!ExtractMemberToMemory(&a.payload, "LICENSE.TXT", &licence)) {
                ResourceMessageBox(MSG_NOT_CONFIGURED, MB_OK_STYLE);
                // Posted rather than ended on the spot, so the page finishes opening first and
                // then closes through the ordinary command path at the end of this procedure.
                KestroPostMessage(page, WM_COMMAND, RESULT_FAILED, 0);
                break;
            }
            // the page wraps each paragraph to its own width
            vwx_set_dlg_item_text(page, 1002, reflow_licence(licence).c_str());
            break;
        }
        case PAGE_PROGRAM_DIR: init_folder_page(page, a.program_folder, a.created_program, index); break;
        case PAGE_SUPPORT_DIR: init_folder_page(page, a.support_folder, a.created_support, index); break;
        case PAGE_COMPONENTS: init_components(page); break;
        case PAGE_GROUP: {
            // The default is given only when no name is set, so a name typed earlier survives
            // coming back to this page.
            if (a.group.empty()) a.group = a.kind == KIND_APP ? "Kesapp" : "Kestro";
            vwx_set_dlg_item_text(page, 1005, a.group.c_str());
            KestroCheckDlgButton(page, 1038, a.desktop_shortcut ? 1 : 0);
            size_t start = 0;
            // Each name must end in a line feed to be listed: "A\nB\n" adds A and B, but "A\nB"
            // adds only A.
            for (size_t end; (end = a.existing_groups.find('\n', start)) != std::string::npos; start = end + 1)
                KestroSendDlgItemMessage(page, 1006, LB_ADDSTRING, 0,
                                         (LPARAM)a.existing_groups.substr(start, end - start).c_str());
            break;
        }
        case PAGE_PROGRESS:
            update_bars(page);
            // The timer is the way the page learns of progress and of the end of the install, so
            // it is set before the thread is started.
            KestroSetTimer(page, PROGRESS_TIMER, 100, nullptr);
            start_worker();
            break;
        case PAGE_FINISH: finish_init(page); break;
        default: break;
        }
        return start_focus(page, index);
    }
    if (message == WM_TIMER && wparam == PROGRESS_TIMER) {
        update_bars(page);
        // Taking the result also sets it back to 0, so a later tick cannot report the same end
        // twice.
        if (int result = Worker_result.exchange(0)) KestroSendMessage(page, WM_COMMAND, (WPARAM)result, 0);
        return 0;
    }
    // Closing a page (Escape, or the frame's close box) is its way out: Close
    // on the last page, which starts nothing; Cancel on the others, which
    // the progress page waits out as it does its Cancel button.
    if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE) {
        if (index != PAGE_PROGRESS)
            KestroSendMessage(page, WM_COMMAND, index == PAGE_FINISH ? RESULT_CLOSE : RESULT_CANCEL, 0);
        return 0;
    }
    if (message != WM_COMMAND) return KestroDefWindowProc(page, message, wparam, lparam);
    // The low 16 bits hold the control's id, the next 16 its notification code.
    const int id = (int)(wparam & 0xFFFF), code = (int)((wparam >> 16) & 0xFFFF);
    if (index == PAGE_PROGRESS) {
        // Only the install thread's own results end this page; every other command is swallowed
        // below.
        if (id == WORKER_DONE || id == WORKER_BACK || id == WORKER_CANCEL || id == WORKER_FAILED) {
            KestroKillTimer(page, PROGRESS_TIMER);
            update_bars(page);
            // The thread must be gone before the page ends, since the next page or the clean-up
            // after Cancel works on the same app data.
            if (Worker.joinable()) Worker.join();
            end_page(page, id == WORKER_DONE     ? RESULT_NEXT
                           : id == WORKER_BACK   ? RESULT_AGAIN
                           : id == WORKER_FAILED ? RESULT_FAILED
                                                 : RESULT_CANCEL);
        }
        return 0;  // Cancel waits for the install thread to end
    }
    if (index == PAGE_COMPONENTS && id != RESULT_BACK && id != RESULT_CANCEL) {
        components_command(page, id);
        return 0;
    }
    if (index == PAGE_GROUP && id == 1006 && code == LBN_SELCHANGE) {
        LRESULT sel = KestroSendDlgItemMessage(page, 1006, LB_GETCURSEL, 0, 0);
        char text[512] = {0};
        // An item too long for the buffer is not copied (the group's name is
        // typed instead).
        const LRESULT length = sel >= 0 ? KestroSendDlgItemMessage(page, 1006, LB_GETTEXTLEN, (WPARAM)sel, 0) : -1;
        // The terminator needs a place too, so at most 511 characters are accepted for the 512
        // byte buffer.
        if (length > 0 && length < (LRESULT)sizeof text &&
            KestroSendDlgItemMessage(page, 1006, LB_GETTEXT, (WPARAM)sel, (LPARAM)text) > 0)
            vwx_set_dlg_item_text(page, 1005, text);
        return 0;
    }
    if ((index == PAGE_PROGRAM_DIR || index == PAGE_SUPPORT_DIR) && (id == 1004 || id == RESULT_NEXT)) {
        std::string typed = text_of(page, 1003);
        if (id == 1004) {
            // Only the chooser's starting point is cut to 255 characters; Next uses the whole
            // typed text.
            std::string chosen = ChooseFolder(page, typed.substr(0, 255));
            if (!chosen.empty()) vwx_set_dlg_item_text(page, 1003, chosen.c_str());
            return 0;
        }
        // The folder is made here, while the user can still correct it: on failure the page stays
        // open with the focus in the field and the stored folder is unchanged.
        if (!CreateFolderPath(a, typed, -1)) {
            ResourceMessageBox(MSG_BAD_PATH, MB_OK_STYLE);
            KestroSetFocus(KestroGetDlgItem(page, 1003));
            return 0;
        }
        (index == PAGE_PROGRAM_DIR ? a.program_folder : a.support_folder) = typed;
        end_page(page, RESULT_NEXT);
        return 0;
    }
    if (index == PAGE_GROUP && id == RESULT_NEXT) {
        a.group = text_of(page, 1005);
        a.desktop_shortcut = KestroIsDlgButtonChecked(page, 1038) != 0;
        end_page(page, RESULT_NEXT);
        return 0;
    }
    if (index == PAGE_GROUP && id == RESULT_CANCEL) {
        // Only an explicit No keeps the page open; any other answer cancels.
        if (ResourceMessageBox(MSG_CONFIRM_CANCEL, MB_YESNO_STYLE) != IDNO) end_page(page, RESULT_CANCEL);
        return 0;
    }
    if (id == RESULT_NEXT || id == RESULT_CANCEL || id == RESULT_BACK || id == RESULT_README || id == RESULT_CLOSE ||
        id == RESULT_FAILED)
        end_page(page, id);
    return 0;
}

int window_box(const char *text, const char *caption, unsigned style) {
    return KestroMessageBox(KestroGetActiveWindow(), text, caption, style);
}

}  // namespace

// run_page calls this for each page, so a class already registered is left alone. It must exist
// before the progress page is built, whose template names it.
void register_install_bar_class() {
    if (mw_find_class("Kestro_install_bar", nullptr)) return;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "Kestro_install_bar";
    record.lpfnWndProc = bar_proc;
    KestroRegisterClass(&record);
}

void use_window_boxes() { set_install_box(window_box); }

Machine_wide_fn set_machine_wide_check(Machine_wide_fn check) {
    Machine_wide_fn old = Machine_wide;
    Machine_wide = check ? check : runs_as_root;
    return old;
}

// Null is a valid hook here and means that nothing is called.
Worker_start_fn set_worker_start_hook(Worker_start_fn hook) {
    Worker_start_fn old = Worker_start;
    Worker_start = hook;
    return old;
}

HWND wizard_current_page(int *index) {
    if (index) *index = Current_index;
    return Current;
}

// Splits the typed path into a folder to open and a name to offer: "/opt/kestro/" opens "/opt/"
// with "kestro" filled in. The save chooser is used because it accepts a name that does not exist
// yet.
std::string ChooseFolder(HWND owner, const std::string &typed) {
    std::string path = typed;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string start = path.substr(0, path.rfind('/') + 1), name = path.substr(path.rfind('/') + 1);
    struct stat st;
    // Climbs to the nearest folder that exists: if "/opt/a/b/" is missing, "/opt/a/" is tried,
    // then "/opt/". A path that runs out, such as a relative one, starts at "/".
    while (!start.empty() && (stat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        start.pop_back();
        start = start.substr(0, start.rfind('/') + 1);
    }
    char file[4096];
    snprintf(file, sizeof file, "%s", name.c_str());
    OPENFILENAME request{};
    request.hwndOwner = owner;
    request.lpstrFilter = "Click Open when done \0nofile.not\0";
    request.nFilterIndex = 1;
    request.lpstrFile = file;
    request.nMaxFile = sizeof file;
    request.lpstrInitialDir = start.empty() ? "/" : start.c_str();
    request.lpstrTitle = "Type in a new folder name or navigate to a different location";
    return KestroGetSaveFileName(&request) ? std::string(file) : std::string();
}

// App and the window classes must be in place before build_page, and Current_index before the
// modal loop sends its first message.
int run_page(CInstallApp &app, int index) {
    App = &app;
    register_install_bar_class();
    register_side_picture_class();
    HWND page = build_page(Page_templates[index], page_proc, nullptr);
    // Ending as a failure makes the page loop clean up and the program report it by its exit
    // status.
    if (!page) return RESULT_FAILED;
    Current = page;
    Current_index = index;
    // The page is the program's only window: timers and posted messages go through it.
    KestroSetContainerWindow(page);
    int result = vwin_dialog_box(page);
    KestroSetContainerWindow(nullptr);
    Current = nullptr;
    Current_index = -1;
    // Catches a progress page that ended without the worker's own command; the thread must not
    // outlive the page.
    if (Worker.joinable()) Worker.join();
    KestroDestroyWindow(page);
    return result;
}

// The direction in step lives across pages, so that skipped pages are passed over the same way the
// user was going. The clean-up runs before next_page chooses where to go.
int run_page_loop(CInstallApp &app) {
    int i = 0, step = 1;
    while (i >= 0 && i < PAGE_COUNT) {
        int result = run_page(app, i);
        if (result == RESULT_CANCEL || result == RESULT_FAILED) cancel_cleanup(app);
        if (result == RESULT_FAILED) app.stopped_by_failure = true;
        bool leave = false;
        i = next_page(app, i, result, &step, &leave);
        // Needed for the readme: its index 7 is still a valid page, so the loop condition alone
        // would show the last page again.
        if (leave) break;
    }
    return i;
}

int InitInstance(CInstallApp &app, const char *installer_file) {
    // These defaults come before the script is parsed, so that the script can still change them.
    app.producer = "Halcorn";
    app.desktop_shortcut = true;
    app.machine_wide = Machine_wide();
    app.installer_file = installer_file ? installer_file : "";
    // Has to precede the first message box, which may come as early as the payload check below.
    set_message_app(&app);
    std::string script;
    if (payload_open(&app.payload, app.installer_file.c_str(), true) != 0 ||
        !ExtractMemberToMemory(&app.payload, "INSTALL.SRC", &script)) {
        ResourceMessageBox(MSG_CORRUPTED, MB_OK_STYLE);
        return 1;
    }
    // The script comes first because the default folders and the pages depend on what it sets in
    // app.
    ParseInstallScript(app, script.data(), script.size());
    ListStartMenuGroups(app);
    ComputeDefaultFolders(app);
    int i = run_page_loop(app);
    WriteInstallLog(app, nullptr, 0);
    if (i == PAGE_COUNT) {
        // The started program inherits the current folder, so it is changed first; if that fails,
        // the program is not started.
        if (chdir(working_folder(app).c_str()) == 0) start_program(start_command(app));
    } else if (i == PAGE_FINISH) {
        shell_execute(nullptr, "open", readme_path(app).c_str(), nullptr);
    }
    payload_close(&app.payload);
    // A cancel by the user counts as a normal end and gives 0.
    return app.stopped_by_failure ? 1 : 0;
}
