// Dialogs and menus from the language file on real windows, the modal run
// and the message boxes.
#include "dialogs/window_dialogs.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/dialog_layout.h"
#include "dialogs/common/questions.h"
#include "dialogs/common/work_in_progress.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/long_list_window.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/resource_bitmap.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/toolbar.h"
#include "shell/window_calls.h"
#include "winapi/winapi_gdi.h"

namespace {

Dialog_units Units{0, 0};  // not measured yet
int Dialog_depth = 0;
HWND *Subdialogs = nullptr;

std::unique_ptr<uint8_t, decltype(&free)> read_record(int number, uint32_t type) {
    return {(uint8_t *)vr_read_resource(number, type), &free};
}

bool place_template(int number, Placed_dialog *placed) {
    auto record = read_record(number, RES_DIALOG);
    return record && place_dialog(record.get(), current_dialog_units(), placed);
}

bool is_push_button(const Placed_control &c) { return c.control_class == 1 && (c.style & 0xF) <= BS_DEFPUSHBUTTON; }

// The window and its controls, every one at its converted position, then
// the window sized so that its client area is the template's. The icon
// place shows icon (a bitmap handle the caller keeps), or stays empty.
HWND build_placed(const Placed_dialog &d, HWND parent, WNDPROC procedure, int mode, HBITMAP icon = nullptr,
                  int page_index = -1) {
    HWND dialog = vwin_create_empty_dialog(page_index, parent, procedure, d.style, fsid2str(d.caption), d.x, d.y,
                                           d.width, d.height, mode);
    if (!dialog) return nullptr;
    for (const Placed_control &c : d.controls) {
        if (c.shows_icon) {
            if (icon)
                KestroCreateWindowEx(0, "Bitmap", "", WS_CHILD | WS_VISIBLE, c.x, c.y, c.width, c.height, dialog,
                                     (intptr_t)icon, nullptr, nullptr);
            continue;
        }
        const char *cls = c.control_class >= 0 && c.control_class < DCT_COUNT ? Dct_strings[c.control_class] : "";
        // 65535 is the 16-bit -1 of controls nobody asks for by id.
        int id = c.id == 0xFFFF ? -1 : (int)c.id;
        vwin_add_dialog_element(dialog, cls, c.style, c.text ? fsid2str(c.text) : "", id, c.x, c.y, c.width, c.height);
    }
    vwin_set_client_size(dialog, d.client_width, d.client_height);
    if (mode >= 2) KestroSetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    return dialog;
}

// The window manager tells the toolkit the size of a frame's decoration some
// time after it maps the frame, under load after a dialog has shown (a
// dialog centred by its frame without its title bar stood lower by half of
// it): for its first seconds a dialog centred over its owner looks again
// at the frames it was centred by, and is centred again when one changed.
constexpr UINT RECENTRE_MS = 100;
constexpr int RECENTRE_CHECKS = 30;

// The frame a dialog is centred over.
RECT owner_frame(HWND dialog) {
    RECT owner{};
    HWND parent = KestroGetParent(dialog);
    // A box owned by a control (the one that had the focus) is centred over
    // the window that holds the control.
    while (parent && (KestroGetWindowLong(parent, GWL_STYLE) & WS_CHILD)) parent = KestroGetParent(parent);
    if (!parent || !KestroIsWindowVisible(parent) || !KestroGetManagedFrameRect(parent, &owner)) parent = main_window();
    if (!parent || !KestroIsWindowVisible(parent) || !KestroGetManagedFrameRect(parent, &owner))
        owner = RECT{0, 0, KestroGetSystemMetrics(SM_CXFULLSCREEN), KestroGetSystemMetrics(SM_CYFULLSCREEN)};
    return owner;
}

struct Centred_by {
    RECT owner;           // the owner's frame (or the screen) the dialog was centred over
    int width, height;    // the dialog's own frame then
    int checks_left;
};
std::map<HWND, Centred_by> Centred;
uintptr_t Recentre_timer = 0;

bool same_rect(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void place_centred_at(HWND dialog, POINT at);
void recentre_tick(HWND, UINT, WPARAM, LPARAM);

// Centres the dialog over its owner; unless always, only when the owner's
// frame or the dialog's own size is not what it was centred by.
void centre_over_owner(HWND dialog, bool always) {
    RECT owner = owner_frame(dialog), own{};
    KestroGetManagedFrameRect(dialog, &own);
    auto it = Centred.find(dialog);
    const bool known = it != Centred.end();
    if (!always && known && same_rect(owner, it->second.owner) && own.right - own.left == it->second.width &&
        own.bottom - own.top == it->second.height)
        return;
    place_centred_at(dialog, POINT{(owner.left + owner.right) / 2, (owner.top + owner.bottom) / 2});
    Centred_by &c = Centred[dialog];
    if (!known) c.checks_left = RECENTRE_CHECKS;
    c.owner = owner;
    c.width = own.right - own.left;
    c.height = own.bottom - own.top;
    if (!Recentre_timer && kestro_app_running()) Recentre_timer = KestroSetTimer(nullptr, 0, RECENTRE_MS, recentre_tick);
}

// A dialog that places itself, or is gone, is no longer centred.
void stop_centring(HWND dialog) { Centred.erase(dialog); }

void recentre_tick(HWND, UINT, WPARAM, LPARAM) {
    std::vector<HWND> followed;
    for (const auto &c : Centred) followed.push_back(c.first);
    for (HWND dialog : followed) {
        auto it = Centred.find(dialog);
        if (it == Centred.end()) continue;
        if (!KestroIsWindow(dialog) || --it->second.checks_left < 0) {
            Centred.erase(it);
            continue;
        }
        centre_over_owner(dialog, false);
    }
    if (Centred.empty() && Recentre_timer) {
        KestroKillTimer(nullptr, Recentre_timer);
        Recentre_timer = 0;
    }
}

// Where the caller asked modal dialogs to open, when it did.
bool Target_set = false;
POINT Target_pos{0, 0};

void place_dialog_at(HWND dialog, POINT at) {
    RECT frame{};
    if (!KestroGetFrameRect(dialog, &frame)) return;
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int screen_w = KestroGetSystemMetrics(SM_CXFULLSCREEN), screen_h = KestroGetSystemMetrics(SM_CYFULLSCREEN);
    const int x = std::max(0, std::min((int)at.x, screen_w - width)), y = std::max(0, std::min((int)at.y, screen_h - height));
    KestroSetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The modal dialogs running, the innermost last: what one of them opens
// belongs to it.
std::vector<HWND> Running_dialogs;

int run_placed(const Placed_dialog &d, HWND owner, WNDPROC procedure, int subdialog_count, HBITMAP icon = nullptr) {
    work_count_add(1);
    owner = get_under_window(owner);
    Dialog_depth++;
    HWND *saved = Subdialogs;
    std::vector<HWND> table((size_t)abs(subdialog_count), nullptr);
    if (subdialog_count) Subdialogs = table.data();
    int result = 0;
    if (HWND dialog = build_placed(d, owner, procedure, 2, icon)) {
        // Templates give no place of their own: the dialog opens centred
        // over its owner (or where its caller asked), unless its procedure
        // places it when it starts.
        if (Target_set)
            place_dialog_at(dialog, Target_pos);
        else
            centre_over_owner(dialog, true);
        // A dialog at start-up (a warning that the model cannot be read)
        // waits for the user: the splash, which stands over every window,
        // goes first rather than cover the menu bar until it is answered.
        if (wip_state() == WIP_SPLASH) work_in_progress(WIP_SPLASH_OFF, nullptr);
        Running_dialogs.push_back(dialog);
        result = vwin_dialog_box(dialog);
        Running_dialogs.pop_back();
        stop_centring(dialog);
        if (result < 0) result = 0;
        if (subdialog_count) delete_subdialog(&table[0]);
        KestroDestroyWindow(dialog);
    }
    Subdialogs = saved;
    Dialog_depth--;
    work_count_add(-1);
    return result;
}

// What the caller hands the text and list procedures for one dialog.
struct User_text {
    std::string text;
    std::string prompt;
    std::string title;  // of an entry dialog; empty: the template's
};
struct User_list {
    const char *const *strings;
    int count;
    int chosen;
};
User_text *Edited_text = nullptr;
User_list *List = nullptr;

std::string dialog_item_text(HWND dialog, int id) {
    char buffer[512];
    int n = get_dlg_item_text(dialog, id, buffer, sizeof buffer);
    std::string text(buffer, n > 0 ? (size_t)n : 0);
    explicit_bzero(buffer, sizeof buffer);  // it may be a password
    return text;
}

int run_with_text(int number, HWND owner, User_text *state) {
    User_text *saved = Edited_text;
    Edited_text = state;
    int result = dialog_box(number, owner, user_text_proc, 0);
    Edited_text = saved;
    return result;
}

// ------------------------------------------------------------ the hooks
int hook_message_box(const char *text, const char *caption, unsigned style) {
    return build_and_show_message_box(nullptr, text, caption, style);
}

int hook_choose_from_list(const char *prompt, const char *const *strings, int count, int initial) {
    User_text text{"", prompt, ""};
    User_list list{strings, count, initial >= 0 && initial < count ? initial : -1};
    User_text *saved_text = Edited_text;
    User_list *saved_list = List;
    Edited_text = &text;
    List = &list;
    int result = dialog_box(240, nullptr, user_list_proc, 0);
    Edited_text = saved_text;
    List = saved_list;
    return result ? list.chosen : -1;
}

// The list being put in order by the reorder dialog: its items dragged in
// a long list, whose order table gives the new order at OK.
struct Reorder_request {
    const char *title;
    const std::vector<std::string> *texts;
    std::vector<int> order;
};
Reorder_request *Reorder = nullptr;

LRESULT reorder_list_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!Reorder) return KestroDefWindowProc(dialog, message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG:
        if (!validate_dialogsize(dialog, 0)) return 0;
        vwx_set_dlg_item_text(dialog, 1014, Reorder->title);
        fill_longlist(KestroGetDlgItem(dialog, 1013), *Reorder->texts);
        return 1;
    case WM_SYSCOMMAND:
        if (wparam != SC_CLOSE) return KestroDefWindowProc(dialog, message, wparam, lparam);
        KestroEndDialog(dialog, 0);
        return 1;
    case WM_COMMAND: {
        const int id = (int)(wparam & 0xFFFF);
        if (id == IDOK) {
            std::vector<uint32_t> order(Reorder->texts->size());
            const LRESULT n = order.empty() ? 0 : KestroSendDlgItemMessage(dialog, 1013, LL_GET_ORDER, 0, (LPARAM)order.data());
            Reorder->order.assign(order.begin(), order.begin() + std::max<LRESULT>(0, n));
        }
        if (id == IDOK || id == IDCANCEL) {
            KestroEndDialog(dialog, id == IDOK ? 1 : 0);
            return 1;
        }
        return KestroDefWindowProc(dialog, message, wparam, lparam);
    }
    default:
        return KestroDefWindowProc(dialog, message, wparam, lparam);
    }
}

bool hook_reorder_list(const char *title, const std::vector<std::string> &texts, std::vector<int> *order) {
    Reorder_request request{title, &texts, {}};
    Reorder_request *saved = Reorder;
    Reorder = &request;
    register_longlist_class();
    int result = dialog_box(189, nullptr, reorder_list_proc, 0);
    Reorder = saved;
    if (!result) return false;
    *order = request.order;
    return true;
}

bool hook_enter_text(const char *title, const char *prompt, bool password, std::string *value) {
    User_text state{*value, prompt, title ? title : ""};
    const bool entered = run_with_text(password ? 241 : 242, nullptr, &state) != 0;
    if (entered) *value = state.text;
    if (password) explicit_bzero(&state.text[0], state.text.size());
    return entered;
}

}  // namespace

void set_dialog_units(Dialog_units units) { Units = units; }

Dialog_units current_dialog_units() {
    if (Units.bx <= 0 || Units.by <= 0) {
        long base = KestroGetDialogBaseUnits();
        Dialog_units measured{(int)(base & 0xFFFF), (int)((base >> 16) & 0xFFFF)};
        // A font that cannot be measured keeps the usual GTK font at 96 dpi.
        Units = measured.bx > 0 && measured.by > 0 ? measured : Dialog_units{7, 16};
    }
    return Units;
}

HWND vr_create_dialog(HINSTANCE, int number, HWND parent, WNDPROC procedure, int mode, void *record) {
    std::unique_ptr<uint8_t, decltype(&free)> r((uint8_t *)(record ? record : vr_read_resource(number, RES_DIALOG)),
                                                &free);
    Placed_dialog placed;
    if (!r || !place_dialog(r.get(), current_dialog_units(), &placed)) return nullptr;
    return build_placed(placed, parent, procedure, mode);
}

HWND create_dialog(int number, WNDPROC procedure, int modeless) {
    HWND dialog = vr_create_dialog(nullptr, number, KestroGetContainerWindow(), procedure, modeless ? 1 : 0, nullptr);
    if (dialog) KestroSendMessage(dialog, WM_INITDIALOG, 0, 0);
    return dialog;
}

namespace {

HMENU build_menu(const Menu_node &node, int bar) {
    HMENU menu = KestroCreateMenu(bar);
    if (!menu) return nullptr;
    for (const Menu_node &child : node.children) {
        if (child.popup) {
            if (HMENU sub = build_menu(child, 0)) vwx_append_menu(menu, child.flags | MF_POPUP, (uintptr_t)sub, child.text.c_str());
        } else {
            vwx_append_menu(menu, child.flags, child.id, child.text.c_str());
        }
    }
    return menu;
}

}  // namespace

HMENU v_load_menu(int number, int menu_bar) {
    auto record = read_record(number, RES_MENU);
    Menu_node root;
    if (!record || !menu_tree(record.get(), &root)) return nullptr;
    return build_menu(root, menu_bar);
}

HWND get_under_window(HWND owner) {
    if (owner) return owner;
    // A modal dialog of the program waiting for the user is the active
    // window: a question or file dialog it asks for stands over it.
    if (!Running_dialogs.empty() && KestroIsWindowVisible(Running_dialogs.back())) return Running_dialogs.back();
    // While custom screens are up, the screen window.
    if (EV.app_mode && app_screen_window)
        if (auto screen = (HWND)app_screen_window(); screen && KestroIsWindowVisible(screen)) return screen;
    // Otherwise the main window: the diagrams, output windows, panels and
    // the console are its own windows, whichever stands in front (a box
    // opened over the console at the screen's corner). The window manager
    // raises a dialog's owner with it, and raises the main window with its
    // windows in the order they stand: none comes over another.
    return KestroGetContainerWindow();
}

int dialog_box(int number, HWND owner, WNDPROC procedure, int subdialog_count) {
    Placed_dialog placed;
    if (!place_template(number, &placed)) return 0;
    return run_placed(placed, owner, procedure, subdialog_count);
}

HWND *current_subdialogs() { return Subdialogs; }

bool template_client_size(int number, int *width, int *height) {
    Placed_dialog placed;
    if (!place_template(number, &placed)) return false;
    *width = placed.client_width;
    *height = placed.client_height;
    return true;
}

void create_subdialog(HINSTANCE instance, int number, WNDPROC procedure, HWND parent, HWND *slot) {
    delete_subdialog(slot);
    *slot = vr_create_dialog(instance, number, parent, procedure, -1, nullptr);
    if (*slot) KestroSendMessage(*slot, WM_INITDIALOG, 0, 0);
}

void create_tab_page(int number, WNDPROC procedure, HWND tabs, int page_index, HWND *slot) {
    delete_subdialog(slot);
    Placed_dialog placed;
    if (!place_template(number, &placed)) return;
    placed.x = placed.y = 0;
    *slot = build_placed(placed, tabs, procedure, -1, nullptr, page_index);
    if (*slot) KestroSendMessage(*slot, WM_INITDIALOG, 0, 0);
}

void delete_subdialog(HWND *slot) {
    if (!slot || !*slot) return;
    KestroDestroyWindow(*slot);
    *slot = nullptr;
}

namespace {

// The box takes the size of its text: a short note no longer sits in a
// box made for several lines, and a long one wraps at the template's width.
// Done on the placed template, before the window is made, so that the box
// is centred at the size it shows with.
void fit_message_box(Placed_dialog *placed, const std::string &message) {
    Placed_control *text = nullptr, *icon = nullptr;
    std::vector<Placed_control *> push_buttons;
    for (Placed_control &c : placed->controls) {
        if (c.shows_icon) icon = &c;
        else if (is_push_button(c)) push_buttons.push_back(&c);
        else if (c.id == 515) text = &c;
    }
    if (!text) return;
    HDC dc = KestroCreateCompatibleDC(nullptr);
    if (!dc) return;
    auto width = [&](const std::string &t) {
        SIZE size{0, 0};
        text_extent(dc, t.c_str(), (int)t.size(), &size);
        return (int)size.cx;
    };
    SIZE line{0, 0};
    text_extent(dc, "Ag", 2, &line);
    const std::vector<std::string> lines = wrapped_lines(message, text->width, width);
    int text_w = 0;
    for (const std::string &l : lines) text_w = std::max(text_w, width(l));
    KestroDeleteDC(dc);
    if (line.cy <= 0) return;
    // A little room over the measured width, so that the toolkit breaks the
    // lines where they were measured.
    text_w = std::min(text->width, text_w + line.cy / 2);
    std::vector<Box> buttons;
    for (const Placed_control *b : push_buttons) buttons.push_back(Box{b->x, b->y, b->width, b->height});
    const Box icon_box = icon ? Box{icon->x, icon->y, icon->width, icon->height} : Box{0, 0, 0, 0};
    const Message_box_layout l =
        message_box_layout(placed->client_width, placed->client_height, Box{text->x, text->y, text->width, text->height},
                           icon_box, buttons, text_w, (int)lines.size() * line.cy);
    text->width = l.text.width;
    text->height = l.text.height;
    for (size_t i = 0; i < push_buttons.size(); i++) {
        push_buttons[i]->x = l.buttons[i].x;
        push_buttons[i]->y = l.buttons[i].y;
    }
    placed->width += l.client_w - placed->client_width;
    placed->height += l.client_h - placed->client_height;
    placed->client_width = l.client_w;
    placed->client_height = l.client_h;
}

}  // namespace

constexpr UINT PLACE_MESSAGE_BOX = WM_USER + 101;

// A message box fits its text and opens centred over its owner (the main
// window when it has none, the screen when neither is shown).
static LRESULT message_box_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = user_text_proc(dialog, message, wparam, lparam);
    // The toolkit learns the size of a box fitted to its text only as it
    // shows, and the size of its frame and its owner's only once the window
    // manager has framed them, which may be later: it is centred again at each.
    switch (message) {
    case WM_INITDIALOG:
        centre_over_owner(dialog, true);
        KestroPostMessage(dialog, PLACE_MESSAGE_BOX, 0, 0);
        break;
    case PLACE_MESSAGE_BOX:
    case WM_SIZE:
        centre_over_owner(dialog, true);
        break;
    }
    return result;
}

int build_and_show_message_box(HWND owner, const char *text, const char *caption, unsigned style) {
    int icon = 0;
    std::vector<Box_button> buttons = message_box_buttons(style);
    Placed_dialog placed;
    if (!place_template(message_box_template(style, &icon), &placed)) {
        // No language file (or one without the box's template): the
        // toolkit's plain box, the text on standard error too.
        fprintf(stderr, "%s%s%s\n", caption ? caption : "", caption && *caption ? ": " : "", text ? text : "");
        return KestroMessageBox(owner, text, caption, style);
    }
    size_t template_buttons = 0;
    for (const Placed_control &c : placed.controls) template_buttons += is_push_button(c);
    // Abort-retry-ignore shares the two-button template: it takes the
    // three-button one so that none of its buttons is lost.
    if (template_buttons < buttons.size() && !place_template(288, &placed)) return 0;
    size_t next = 0;
    std::vector<Placed_control> controls;
    for (Placed_control c : placed.controls) {
        if (is_push_button(c)) {
            if (next == buttons.size()) continue;  // a template button this style has no use for
            c.id = (uint32_t)buttons[next].id;
            c.text = (uint16_t)buttons[next].text;
            next++;
        }
        controls.push_back(c);
    }
    placed.controls = controls;
    fit_message_box(&placed, text ? text : "");
    User_text state{text ? text : "", caption ? caption : "", ""};
    User_text *saved = Edited_text;
    Edited_text = &state;
    HBITMAP icon_bitmap = icon ? create_resource_bitmap(icon) : nullptr;
    int result = run_placed(placed, owner, message_box_proc, 0, icon_bitmap);
    if (icon_bitmap) KestroDeleteObject(icon_bitmap);
    Edited_text = saved;
    return result;
}

int validate_dialogsize(HWND dialog, int mode) {
    // Until the dialog font can be measured the template units stand; the
    // dialog is only kept on the screen (5 pixels over are allowed).
    RECT r;
    if (!KestroGetWindowRect(dialog, &r)) return 0;
    if (mode < 0 || mode >= 1) return 1;
    int screen_w = KestroGetSystemMetrics(SM_CXFULLSCREEN), screen_h = KestroGetSystemMetrics(SM_CYFULLSCREEN);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (dialog_fits(r.left, r.top, width, height, screen_w, screen_h)) return 1;
    int x = r.left + width > screen_w + 5 ? screen_w - width : r.left;
    int y = r.top + height > screen_h + 5 ? screen_h - height : r.top;
    KestroSetWindowPos(dialog, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return 1;
}

namespace {

Box box_of(const RECT &r) { return Box{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

void place_centred_at(HWND dialog, POINT at) {
    RECT frame{};
    if (!KestroGetManagedFrameRect(dialog, &frame)) return;
    const Box own = box_of(frame);
    Box bounds{0, 0, KestroGetSystemMetrics(SM_CXFULLSCREEN), KestroGetSystemMetrics(SM_CYFULLSCREEN)};
    RECT main{};
    HWND top = main_window();
    if (top && top != dialog && KestroGetManagedFrameRect(top, &main) &&
        own.width <= main.right - main.left && own.height <= main.bottom - main.top)
        bounds = box_of(main);
    const Box placed = frame_centred_inside(own.width, own.height, at.x, at.y, bounds);
    // The window is placed by its frame's corner.
    KestroSetWindowPos(dialog, nullptr, placed.x, placed.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

void place_dialog_over_point(HWND dialog, POINT at) {
    stop_centring(dialog);
    place_centred_at(dialog, at);
}

void place_dialog_over_owner(HWND dialog) { centre_over_owner(dialog, true); }

void set_target_dialog_pos(const POINT *at) {
    Target_set = at != nullptr;
    if (at) Target_pos = POINT{at->x ? at->x : 1, at->y ? at->y : 1};
}

void place_below_toolbar(HWND dialog) {
    stop_centring(dialog);
    RECT frame{}, client{}, window{};
    POINT corner{0, 0};
    HWND container = KestroGetContainerWindow();
    if (!KestroGetFrameRect(dialog, &frame) || !KestroGetWindowRect(dialog, &window) || !container ||
        !KestroGetClientRect(container, &client) || !KestroGetContainerOrigin(&corner))
        return;
    Box work{corner.x, corner.y, client.right, client.bottom};
    // The toolbar's foot on the screen, should the area start above it.
    RECT bar{};
    POINT foot{0, 0};
    if (HWND toolbar = active_toolbar(); toolbar && KestroGetClientRect(toolbar, &bar)) {
        foot.y = bar.bottom;
        KestroClientToScreen(toolbar, &foot);
        if (foot.y > work.y) {
            work.height -= foot.y - work.y;
            work.y = foot.y;
        }
    }
    // Until the window manager has framed the window the frame may be
    // reported short of the window itself.
    Box own = box_of(frame);
    own.width = std::max(own.width, (int)(window.right - window.left));
    own.height = std::max(own.height, (int)(window.bottom - window.top));
    const Box screen{0, 0, KestroGetSystemMetrics(SM_CXFULLSCREEN), KestroGetSystemMetrics(SM_CYFULLSCREEN)};
    const Box placed = frame_below_toolbar(own.width, own.height, work, screen);
    // The window is placed by its frame's corner; a shortened frame takes
    // its window with it.
    const int height = (window.bottom - window.top) - (own.height - placed.height);
    const UINT flags = SWP_NOZORDER | (placed.height == own.height ? SWP_NOSIZE : 0);
    KestroSetWindowPos(dialog, nullptr, placed.x, placed.y, window.right - window.left, height, flags);
}

namespace {

// A window just shown is placed again, every tick, until the window manager
// has framed it (its frame taller than its client area); ticks while it is
// being mapped place nothing: its frame is then measured short of its client
// area, or the toolkit gives it a client area of a pixel or so for a moment
// (a window placed by that size would stand off the screen once it has its
// own again). Without a window manager the ticks end after a while.
constexpr UINT PLACE_TICK_MS = 50;
constexpr int PLACE_TICKS = 40;
struct Placing {
    HWND dialog;
    int ticks;
};
std::map<uintptr_t, Placing> Placings;  // by timer

void place_tick(HWND, UINT, WPARAM timer, LPARAM) {
    auto it = Placings.find((uintptr_t)timer);
    if (it == Placings.end()) return;
    HWND dialog = it->second.dialog;
    RECT frame{}, client{};
    const bool measured = KestroIsWindow(dialog) && KestroGetFrameRect(dialog, &frame) &&
                          KestroGetClientRect(dialog, &client) && frame.right - frame.left >= client.right &&
                          frame.bottom - frame.top >= client.bottom && client.right > 2 && client.bottom > 2;
    if (measured) place_below_toolbar(dialog);
    const bool framed = measured && frame.bottom - frame.top > client.bottom;
    if (framed || !KestroIsWindow(dialog) || ++it->second.ticks >= PLACE_TICKS) {
        KestroKillTimer(nullptr, (uintptr_t)timer);
        Placings.erase(it);
    }
}

}  // namespace

void open_below_toolbar(HWND dialog) {
    // The ticks and their table belong to the window thread.
    run_on_window_thread([dialog] {
        place_below_toolbar(dialog);
        if (uintptr_t timer = KestroSetTimer(nullptr, 0, PLACE_TICK_MS, place_tick))
            Placings[timer] = Placing{dialog, 0};
    });
}

void _set_dialog_font(HWND window, HFONT font, int old_wu, int old_hu, int new_wu, int new_hu) {
    if (old_wu <= 0 || old_hu <= 0) return;
    POINT origin{0, 0};
    KestroClientToScreen(window, &origin);
    for (HWND child = KestroGetWindow(window, GW_CHILD); child; child = KestroGetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        if (!KestroGetWindowRect(child, &r)) continue;
        if (KestroGetWindow(child, GW_CHILD)) _set_dialog_font(child, font, old_wu, old_hu, new_wu, new_hu);
        if (font) KestroSendMessage(child, WM_SETFONT, (WPARAM)font, 1);
        Box b = rescaled_child(Box{r.left, r.top, r.right - r.left, r.bottom - r.top}, origin.x, origin.y, old_wu,
                               old_hu, new_wu, new_hu);
        KestroSetWindowPos(child, nullptr, b.x, b.y, b.width, b.height, SWP_NOZORDER);
    }
}

LRESULT user_text_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!Edited_text) return KestroDefWindowProc(dialog, message, wparam, lparam);
    if (message == WM_INITDIALOG) {
        if (!validate_dialogsize(dialog, 0)) return 0;
        if (KestroGetDlgItem(dialog, 1658)) {
            if (!Edited_text->title.empty()) vwx_set_window_text(dialog, Edited_text->title.c_str());
            vwx_set_dlg_item_text(dialog, 1658, Edited_text->prompt.c_str());
            if (KestroGetDlgItem(dialog, 1659)) {
                // Two texts back to back, each ended by a NUL.
                std::string first = Edited_text->text.c_str();
                std::string second = first.size() < Edited_text->text.size() ? Edited_text->text.substr(first.size() + 1) : "";
                vwx_set_dlg_item_text(dialog, 1661, first.c_str());
                vwx_set_dlg_item_text(dialog, 1659, second.c_str());
            } else {
                vwx_set_dlg_item_text(dialog, 1660, Edited_text->text.c_str());
            }
        } else {
            vwx_set_window_text(dialog, Edited_text->prompt.c_str());
            vwx_set_dlg_item_text(dialog, 515, Edited_text->text.c_str());
        }
        return 1;
    }
    const bool entry = KestroGetDlgItem(dialog, 1658) != nullptr;
    if (message == WM_SYSCOMMAND && wparam == SC_CLOSE) {
        // Closing the window (its close box, or Escape) gives the safe
        // answer: Cancel where there is one, else No, else OK; an
        // abort-retry-ignore box waits for its answer.
        if (entry || KestroGetDlgItem(dialog, IDCANCEL)) KestroEndDialog(dialog, entry ? 0 : IDCANCEL);
        else if (KestroGetDlgItem(dialog, IDNO)) KestroEndDialog(dialog, IDNO);
        else if (KestroGetDlgItem(dialog, IDOK) && !KestroGetDlgItem(dialog, IDYES)) KestroEndDialog(dialog, IDOK);
        return 1;
    }
    if (message != WM_COMMAND) return KestroDefWindowProc(dialog, message, wparam, lparam);
    const int id = (int)(wparam & 0xFFFF);
    switch (id) {
    case IDOK:
    case IDYES:
        if (KestroGetDlgItem(dialog, 1659)) {
            Edited_text->text = dialog_item_text(dialog, 1661);
            Edited_text->text += '\0';
            Edited_text->text += dialog_item_text(dialog, 1659);
        } else if (KestroGetDlgItem(dialog, 1660)) {
            Edited_text->text = dialog_item_text(dialog, 1660);
        } else {
            KestroEndDialog(dialog, id);
            return 1;
        }
        KestroEndDialog(dialog, 1);
        return 1;
    case IDCANCEL:
    case 3:  // Abort
        KestroEndDialog(dialog, entry ? 0 : id);
        return 1;
    case 4:  // Retry and Ignore end the box with their own ids
    case 5:
    case IDNO:
        KestroEndDialog(dialog, id);
        return 1;
    default:
        return KestroDefWindowProc(dialog, message, wparam, lparam);
    }
}

void manage_user_list_geometry(HWND dialog) {
    RECT client, ok, cancel, prompt;
    if (!KestroGetClientRect(dialog, &client)) return;
    HWND ok_w = KestroGetDlgItem(dialog, IDOK), cancel_w = KestroGetDlgItem(dialog, IDCANCEL);
    HWND prompt_w = KestroGetDlgItem(dialog, 1658), list_w = KestroGetDlgItem(dialog, 1660);
    if (!ok_w || !cancel_w || !prompt_w || !list_w) return;
    KestroGetWindowRect(ok_w, &ok);
    KestroGetWindowRect(cancel_w, &cancel);
    KestroGetWindowRect(prompt_w, &prompt);
    List_dialog_layout l = list_dialog_layout(client.right - client.left, client.bottom - client.top,
                                              ok.right - ok.left, ok.bottom - ok.top, cancel.right - cancel.left,
                                              cancel.bottom - cancel.top, prompt.bottom - prompt.top);
    const std::pair<HWND, Box> places[] = {{ok_w, l.ok}, {cancel_w, l.cancel}, {prompt_w, l.prompt}, {list_w, l.list}};
    for (const auto &[w, b] : places) KestroSetWindowPos(w, nullptr, b.x, b.y, b.width, b.height, SWP_NOZORDER);
}

LRESULT user_list_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!Edited_text || !List) return KestroDefWindowProc(dialog, message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG:
        if (!validate_dialogsize(dialog, 0)) return 0;
        vwx_set_window_text(dialog, Edited_text->prompt.c_str());
        vwx_set_dlg_item_text(dialog, 1658, Edited_text->prompt.c_str());
        for (int i = 0; i < List->count; i++)
            KestroSendDlgItemMessage(dialog, 1660, LB_ADDSTRING, 0, (LPARAM)(List->strings[i] ? List->strings[i] : ""));
        if (List->chosen >= 0) KestroSendDlgItemMessage(dialog, 1660, LB_SETCURSEL, (WPARAM)List->chosen, 0);
        manage_user_list_geometry(dialog);
        return 1;
    case WM_SIZE:
        manage_user_list_geometry(dialog);
        return 1;
    case WM_SYSCOMMAND:
        if (wparam != SC_CLOSE) return KestroDefWindowProc(dialog, message, wparam, lparam);
        KestroEndDialog(dialog, 0);
        return 1;
    case WM_COMMAND: {
        const int id = (int)(wparam & 0xFFFF), code = (int)(wparam >> 16);
        if (id == IDCANCEL) {
            KestroEndDialog(dialog, 0);
            return 1;
        }
        if (id == IDOK || (id == 1660 && code == LBN_DBLCLK)) {
            LRESULT chosen = KestroSendDlgItemMessage(dialog, 1660, LB_GETCURSEL, 0, 0);
            if (chosen >= 0) {
                List->chosen = (int)chosen;
                KestroEndDialog(dialog, 1);
            }
            return 1;
        }
        return KestroDefWindowProc(dialog, message, wparam, lparam);
    }
    default:
        return KestroDefWindowProc(dialog, message, wparam, lparam);
    }
}

void install_window_dialogs() {
    Dialog_hooks hooks = dialog_hooks();
    hooks.message_box = hook_message_box;
    hooks.choose_from_list = hook_choose_from_list;
    hooks.reorder_list = hook_reorder_list;
    hooks.enter_text = hook_enter_text;
    hooks.choose_file = choose_file_on_window;
    set_dialog_hooks(hooks);
    set_message_sink(display_error);
}

void close_up_hidden_controls(HWND dialog) {
    std::vector<HWND> windows;
    std::vector<Laid_child> children;
    POINT origin{0, 0};
    KestroClientToScreen(dialog, &origin);
    for (HWND c = KestroGetWindow(dialog, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT)) {
        RECT r{};
        if (!KestroGetWindowRect(c, &r)) continue;
        windows.push_back(c);
        children.push_back(Laid_child{Box{(int)(r.left - origin.x), (int)(r.top - origin.y),
                                          (int)(r.right - r.left), (int)(r.bottom - r.top)},
                                      KestroIsWindowVisible(c) != 0});
    }
    RECT client{};
    if (!KestroGetClientRect(dialog, &client)) return;
    std::vector<Laid_child> before = children;

    int height = close_up_hidden(&children, client.bottom);
    if (height == client.bottom) return;
    for (size_t i = 0; i < children.size(); i++)
        if (!(children[i].box == before[i].box))
            KestroSetWindowPos(windows[i], nullptr, children[i].box.x, children[i].box.y, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER);
    // By its client area: the window manager may frame the dialog after
    // this, and the client area it is given then is put right again.
    vwin_set_client_size(dialog, client.right, height);
}
