// Menus: each menu record mirrors a wx menu or menu bar. The record keeps
// every item's command (or submenu handle) and its Win32 flags; items are
// addressed by position or by command. One main menu bar exists and hangs on
// the frame of the window that holds the menu focus. About, Exit and
// Preferences get wx's standard ids; a menu holding command 564 is the
// Window menu.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "winapi/menu_queries.h"
#include "winapi/pure_helpers.h"
#include "winapi/wx_internal.h"

// Builds and changes menus through handles, keeping a growable record of items beside the wx
// object that shows them. Calls that change a menu find the item in the record first, then alter
// record and wx object together, so the two have to stay in step. The main menu handle and the
// window holding the menu focus are shared state: showing, replacing, releasing and destroying the
// bar all go through them, and the bar comes off its old frame before it goes to another. A popup
// menu reports its choice through the last two variables while it is open.
HWND KestroMainMenu;
HWND KestroMenuFocusWindow;
bool KestroInPopup;
// Stays -1 when a popup menu closes with nothing stored here.
int KestroInPopupReturn = -1;

namespace {

// Set in an item's record once its wx item is a check item, so that KestroCheckMenuItem replaces a
// plain item only the first time.
constexpr uint32_t CHECKABLE = 0x80;

// MF_POPUP in flags decides how id_or_submenu is read: with it the value is a submenu handle,
// without it a command. Test is_popup before comparing the value with a command.
struct Menu_item {
    uintptr_t id_or_submenu;
    uint32_t flags;
};

// Just one of menu and bar is set, as is_bar tells, and the other stays null. The record moves in
// memory when an item is inserted, so keep the handle across calls and not a pointer to the
// record.
struct tag_vrmenu {
    ObjectHeader header;
    wxMenu *menu;
    wxMenuBar *bar;
    int count;
    uint8_t is_bar;
    uint8_t special;  // 1 holds About (518), 2 holds the window list (564)
    // The first of count entries; the rest follow it in the same allocation, which vwx_insert_menu
    // enlarges.
    Menu_item items[1];
};

tag_vrmenu *menu_of(HMENU menu) { return handle_as<tag_vrmenu>(menu, KIND_MENU); }

bool is_popup(const Menu_item &item) { return item.flags & MF_POPUP; }

// Used only when a wx item is made. The record keeps the program's own number: command 526 gives a
// wx item with wxID_EXIT, yet lookups still search for 526.
int wx_id_of(uintptr_t command) {
    switch (command) {
    case 518: return wxID_ABOUT;
    case 526: return wxID_EXIT;
    case 529: return wxID_PREFERENCES;
    default: return (int)command;
    }
}

// The wx item holding a submenu (popups sit at the end of a wx menu, so
// their record position does not tell where).
wxMenuItem *wx_item_of_submenu(wxMenu *menu, wxMenu *sub) {
    for (wxMenuItem *item : menu->GetMenuItems())
        if (item->GetSubMenu() == sub) return item;
    return nullptr;
}

// Position of a command among the menu's own non-popup items, or -1.
int own_position(const tag_vrmenu *m, UINT place, UINT flags) {
    // Only this menu is searched, not its submenus; find_deep is the search that goes down into
    // them.
    if (flags & MF_BYPOSITION) return (int)place < m->count ? (int)place : -1;
    for (int i = 0; i < m->count; i++)
        if (!is_popup(m->items[i]) && m->items[i].id_or_submenu == place) return i;
    return -1;
}

// Depth-first search for a command: the menu handle and position that hold it.
bool find_deep(HMENU menu, UINT command, HMENU *found, int *position) {
    tag_vrmenu *m = menu_of(menu);
    if (!m) return false;
    // Items are tried in order and a submenu is searched to its end before the next item, so the
    // first of two equal commands wins. The outputs are written only on success.
    for (int i = 0; i < m->count; i++) {
        if (is_popup(m->items[i])) {
            if (find_deep((HMENU)m->items[i].id_or_submenu, command, found, position)) return true;
        } else if (m->items[i].id_or_submenu == command) {
            *found = menu;
            *position = i;
            return true;
        }
    }
    return false;
}

// A position counts in the given menu alone, so found is then that menu. A command may lie in a
// submenu, and callers must go on with the handle in found and not the one they passed.
bool find_place(HMENU menu, UINT place, UINT flags, HMENU *found, int *position) {
    tag_vrmenu *m = menu_of(menu);
    if (!m) return false;
    if (flags & MF_BYPOSITION) {
        if ((int)place >= m->count) return false;
        *found = menu;
        *position = (int)place;
        return true;
    }
    return find_deep(menu, place, found, position);
}

// Null when the window has no wx window or its top-level window is not a wxFrame, a dialog for
// example.
wxFrame *frame_of(HWND window) {
    wxWindow *wx = wx_of(window);
    return wx ? dynamic_cast<wxFrame *>(wxGetTopLevelParent(wx)) : nullptr;
}

// Frees records only, since deleting a wx menu or bar deletes the submenus attached to it. The
// submenus go first, because releasing this record frees the list that names them.
void free_records(HMENU menu) {
    tag_vrmenu *m = menu_of(menu);
    if (!m) return;
    for (int i = 0; i < m->count; i++)
        if (is_popup(m->items[i])) free_records((HMENU)m->items[i].id_or_submenu);
    v_handle_release(menu);
}

}  // namespace

// The new record comes zeroed, so it starts with no items and with the unused one of menu and bar
// null. Null is returned while the application is not running.
HMENU KestroCreateMenu(int is_bar) {
    ON_UI_THREAD(KestroCreateMenu, is_bar);
    if (!kestro_app_running()) return nullptr;
    HMENU handle = v_handle_alloc(sizeof(tag_vrmenu), nullptr, KIND_MENU);
    tag_vrmenu *m = menu_of(handle);
    if (!m) return nullptr;
    m->is_bar = is_bar != 0;
    if (is_bar)
        m->bar = new wxMenuBar();
    else
        m->menu = new wxMenu();
    return handle;
}

HMENU KestroCreatePopupMenu() { return KestroCreateMenu(0); }

int KestroDestroyMenu(HMENU menu) {
    ON_UI_THREAD(KestroDestroyMenu, menu);
    tag_vrmenu *m = menu_of(menu);
    if (!m) return 0;
    if (menu == KestroMainMenu) {
        // The frame must let go of the bar before it is deleted, or it would keep a pointer to a
        // dead object. The focus window stays noted, so a later vwx_set_menu puts the next bar
        // there.
        if (wxFrame *f = frame_of(KestroMenuFocusWindow))
            if (f->GetMenuBar() == m->bar) f->SetMenuBar(nullptr);
        KestroMainMenu = nullptr;
    }
    if (m->bar)
        delete m->bar;
    else
        delete m->menu;
    // Comes last because m is read above and its memory is gone after this.
    free_records(menu);
    return 1;
}

int KestroGetContainerOrigin(POINT *point) {
    ON_UI_THREAD(KestroGetContainerOrigin, point);
    wxWindow *container = wx_of(KestroGetContainerWindow());
    if (!container || !point) return 0;
    wxPoint p = client_to_screen(container, wxPoint(0, 0));
    tag_vrmenu *m = menu_of(KestroMainMenu);
    auto *top = dynamic_cast<wxFrame *>(wxGetTopLevelParent(container));
    // With the main bar on another frame, or on none, the origin moves down by the bar's height,
    // as if the bar stood above the container. A client area starting at 100 with a bar 25 high
    // gives 125.
    if (m && m->bar && top && top->GetMenuBar() != m->bar) p.y += m->bar->GetSize().GetHeight();
    *point = POINT{p.x, p.y};
    return 1;
}

// A window without a menu of its own answers with the main menu, and so does a null window.
HMENU KestroGetMenu(HWND window) {
    tag_window *w = window ? window_record(window) : nullptr;
    return w && w->own_menu ? w->own_menu : KestroMainMenu;
}

// A null bar takes the window's own bar away. Anything but a menu bar is refused, and so is the
// main bar, which moves between frames by the menu focus. The bar replaced is only detached, not
// destroyed.
int vwx_set_own_menu(HWND window, HMENU bar) {
    ON_UI_THREAD(vwx_set_own_menu, window, bar);
    tag_window *w = window_record(window);
    wxFrame *f = frame_of(window);
    tag_vrmenu *m = bar ? menu_of(bar) : nullptr;
    if (!w || !f || (bar && (!m || !m->bar || bar == KestroMainMenu))) return 0;
    // The main bar, when it is on the frame, goes back to the container.
    if (window == KestroMenuFocusWindow) menu_release_from(window);
    if (tag_vrmenu *old = menu_of(w->own_menu))
        if (f->GetMenuBar() == old->bar) f->SetMenuBar(nullptr);
    // From here on vwx_set_menu_raw leaves this window alone, so the main bar cannot displace its
    // own.
    w->own_menu = bar;
    if (m) f->SetMenuBar(m->bar);
    return 1;
}

HMENU KestroGetSubMenu(HMENU menu, int position) {
    ON_UI_THREAD(KestroGetSubMenu, menu, position);
    tag_vrmenu *m = menu_of(menu);
    if (!m || position < 0 || position >= m->count || !is_popup(m->items[position])) return nullptr;
    return (HMENU)m->items[position].id_or_submenu;
}

int KestroGetMenuItemCount(HMENU menu) {
    ON_UI_THREAD(KestroGetMenuItemCount, menu);
    tag_vrmenu *m = menu_of(menu);
    return m ? m->count : -1;
}

int KestroGetMenuItemID(HMENU menu, int position) {
    ON_UI_THREAD(KestroGetMenuItemID, menu, position);
    tag_vrmenu *m = menu_of(menu);
    if (!m || position < 0 || position >= m->count || is_popup(m->items[position])) return -1;
    // A separator is known by its flag, because its recorded command is not 0.
    return (m->items[position].flags & MF_SEPARATOR) ? 0 : (int)m->items[position].id_or_submenu;
}

std::string KestroGetMenuItemText(HMENU menu, int position) {
    ON_UI_THREAD(KestroGetMenuItemText, menu, position);
    tag_vrmenu *m = menu_of(menu);
    // Menu bars have no wxMenu and give an empty text too. The wx count is checked as well as the
    // record's, since the label is read from the wx item.
    if (!m || !m->menu || position < 0 || position >= m->count || is_popup(m->items[position]) ||
        (m->items[position].flags & MF_SEPARATOR) || position >= (int)m->menu->GetMenuItemCount())
        return std::string();
    return std::string(m->menu->FindItemByPosition(position)->GetItemLabel().utf8_str());
}

namespace {

// A frame takes the bar once it is on the screen. The toolkit lays a
// frame out once before the window manager has sized it (a frame it holds
// back until it knows its decoration is laid out at 2 pixels wide), and a
// bar laid into that makes GTK complain on the terminal.
void attach_bar_on_screen(wxFrame *frame, HWND window, wxMenuBar *bar) {
    // Time may pass before this runs, so it checks again that the window still holds the menu
    // focus, still has the same frame, and that the bar has not been put on a frame meanwhile.
    auto attach = [frame, window, bar] {
        if (KestroMenuFocusWindow == window && frame_of(window) == frame && !bar->GetFrame()) frame->SetMenuBar(bar);
    };
    if (frame->IsShown() && !frame_waiting_for_screen(frame)) {
        frame->SetMenuBar(bar);
        return;
    }
    if (frame->IsShown()) {
        when_on_screen(frame, attach);
        return;
    }
    // The handler stays bound after the first showing; this flag, shared by its copies, lets it
    // act only once.
    auto shown = std::make_shared<bool>(false);
    frame->Bind(wxEVT_SHOW, [frame, attach, shown](wxShowEvent &e) {
        // Passes the event on, so that other handlers of the frame see it too.
        e.Skip();
        if (*shown || !e.IsShown() || e.GetEventObject() != frame) return;
        *shown = true;
        when_on_screen(frame, attach);
    });
}

}  // namespace

// Gives the menu focus to a window, or to the container for null. Nothing happens when the window
// already has it, so a caller with a new bar has to clear the focus first, as vwx_set_menu does.
void vwx_set_menu_raw(HWND window) {
    ON_UI_THREAD(vwx_set_menu_raw, window);
    if (!window) window = KestroGetContainerWindow();
    if (window && window == KestroMenuFocusWindow) return;
    if (tag_window *w = window ? window_record(window) : nullptr)
        if (w->own_menu) return;  // the frame shows its own bar
    tag_vrmenu *m = menu_of(KestroMainMenu);
    // A wx menu bar can be on one frame at a time, so it leaves the old one before it is attached
    // again.
    if (wxFrame *old = frame_of(KestroMenuFocusWindow))
        if (m && old->GetMenuBar() == m->bar) old->SetMenuBar(nullptr);
    // Set before the attaching, whose delayed form checks it. It is set even with no main menu, so
    // that a bar given later finds its window.
    KestroMenuFocusWindow = window;
    if (m && m->bar)
        if (wxFrame *f = frame_of(window)) attach_bar_on_screen(f, window, m->bar);
}

// A window that holds the menu bar is going: the bar comes off its frame
// (so that wx does not delete it with the frame) and goes to the container
// when that is another window.
void menu_release_from(HWND window) {
    // A bar of the window's own stays the program's, to be destroyed by it.
    if (tag_window *w = window_record(window))
        if (tag_vrmenu *own = menu_of(w->own_menu)) {
            if (wxFrame *f = frame_of(window))
                if (f->GetMenuBar() == own->bar) f->SetMenuBar(nullptr);
            w->own_menu = nullptr;
        }
    if (window != KestroMenuFocusWindow) return;
    tag_vrmenu *m = menu_of(KestroMainMenu);
    if (wxFrame *f = frame_of(window))
        if (m && f->GetMenuBar() == m->bar) f->SetMenuBar(nullptr);
    // This also stops an attach still waiting for the frame to show.
    KestroMenuFocusWindow = nullptr;
    HWND container = KestroGetContainerWindow();
    if (container && container != window) vwx_set_menu_raw(container);
}

int KestroOpenMenuByLetter(int letter) {
    ON_UI_THREAD(KestroOpenMenuByLetter, letter);
    tag_vrmenu *m = menu_of(KestroMainMenu);
    wxMenuBar *bar = m ? m->bar : nullptr;
    wxFrame *holder = bar ? bar->GetFrame() : nullptr;
    // Not while a modal dialog is up: its keys are its own.
    if (!holder || !holder->IsShown() || KestroTopDialog || letter <= ' ' || letter > 0x7F) return 0;
    for (size_t i = 0; i < bar->GetMenuCount(); i++) {
        const wxString label = bar->GetMenuLabel(i);
        // The key letter follows the first "&": in "&Window" it is found at 0 and the letter is W,
        // which matches w as well. A label ending in "&" has none.
        const int amp = label.Find('&');
        if (amp == wxNOT_FOUND || amp + 1 >= (int)label.length()) continue;
        if (wxToupper(label[amp + 1]) != wxToupper((wxChar)letter)) continue;
        // The first menu with the letter decides; a disabled one ends the search.
        if (!bar->IsEnabledTop(i)) return 0;
        // GTK opens a menu of the bar as its key letter does in the bar's
        // own window: the menu takes the keyboard wherever the focus was.
        // wx has no call for it; GTK is already loaded under wx.
        using Mnemonic_activate = int (*)(void *widget, int group_cycling);
        static const auto activate = (Mnemonic_activate)dlsym(RTLD_DEFAULT, "gtk_widget_mnemonic_activate");
        wxMenu *menu = bar->GetMenu(i);
        if (!activate || !menu || !menu->m_owner) return 0;
        holder->Raise();
        activate(menu->m_owner, 0);
        return 1;
    }
    return 0;
}

int vwx_set_menu(HWND, HMENU bar) {
    ON_UI_THREAD(vwx_set_menu, (HWND) nullptr, bar);
    if (bar == KestroMainMenu) return 1;
    HWND focus = KestroMenuFocusWindow;
    // The old bar is only taken off; its record and wx object live until KestroDestroyMenu.
    if (wxFrame *old = frame_of(focus)) old->SetMenuBar(nullptr);
    KestroMainMenu = bar;
    // Without this vwx_set_menu_raw would see the same window and return before attaching the new
    // bar.
    KestroMenuFocusWindow = nullptr;
    vwx_set_menu_raw(focus);
    return 1;
}

// Inserts before the item named by position or command; a position equal to the count appends. A
// command is looked for in this menu only. A submenu must be a popup menu, as a bar cannot hang
// inside a menu.
int vwx_insert_menu(HMENU menu, UINT place, UINT flags, uintptr_t id_or_submenu, const char *text) {
    ON_UI_THREAD(vwx_insert_menu, menu, place, flags, id_or_submenu, text);
    tag_vrmenu *m = menu_of(menu);
    if (!m) return 0;
    int position;
    if (flags & MF_BYPOSITION) {
        if ((int)place > m->count) return 0;
        position = (int)place;
    } else {
        position = own_position(m, place, flags);
        if (position < 0) return 0;
    }
    tag_vrmenu *sub = (flags & MF_POPUP) ? menu_of((HMENU)id_or_submenu) : nullptr;
    if ((flags & MF_POPUP) && (!sub || !sub->menu)) return 0;
    // The record already has room for one item, so adding count more gives count + 1: with 3 items
    // there is room for 4.
    auto *grown = (tag_vrmenu *)realloc(m, sizeof(tag_vrmenu) + m->count * sizeof(Menu_item));
    if (!grown) return 0;
    m = grown;
    m->header.size = (uint32_t)(sizeof(tag_vrmenu) + m->count * sizeof(Menu_item));
    // The block may have moved, and until the handle points to the new place each lookup would
    // reach freed memory.
    v_handle_set_object(menu, m);
    // Opens a gap: inserting at 1 among 3 items moves items 1 and 2 to 2 and 3.
    memmove(&m->items[position + 1], &m->items[position], (m->count - position) * sizeof(Menu_item));
    m->items[position] = Menu_item{0, flags};
    m->count++;
    wxString label = from_utf8(menu_label(text).c_str());
    if (sub) {
        m->items[position].flags |= MF_POPUP;
        m->items[position].id_or_submenu = id_or_submenu;
        if (m->is_bar)
            m->bar->Insert(position, sub->menu, label);
        else
            m->menu->AppendSubMenu(sub->menu, label, wxString());
        return 1;
    }
    // An id of 0 is recorded as 499, so a search for command 0 does not find such an item.
    uintptr_t command = id_or_submenu ? id_or_submenu : 499;
    m->items[position].id_or_submenu = command;
    if (command == 518) m->special = 1;
    if (command == 564) m->special = 2;
    if (!m->menu) return 1;  // a bar holds menus only
    if (flags & MF_SEPARATOR) {
        m->menu->InsertSeparator(position);
        return 1;
    }
    wxMenuItem *item;
    if (flags & MF_CHECKED) {
        m->items[position].flags |= CHECKABLE;
        // An item that starts ticked is made as a check item at once; others become one when
        // KestroCheckMenuItem first needs it.
        item = m->menu->InsertCheckItem(position, wx_id_of(command), label, wxString());
        item->Check(true);
    } else {
        item = m->menu->Insert(position, wx_id_of(command), label, wxString());
    }
    item->Enable(!(flags & (MF_GRAYED | MF_DISABLED)));
    return 1;
}

int vwx_append_menu(HMENU menu, UINT flags, uintptr_t id_or_submenu, const char *text) {
    tag_vrmenu *m = menu_of(menu);
    if (!m) return 0;
    // The count is the one position past the last item that vwx_insert_menu accepts.
    return vwx_insert_menu(menu, m->count, flags | MF_BYPOSITION, id_or_submenu, text);
}

// Takes an item out without destroying a submenu: its handle and wxMenu stay usable, to be
// inserted elsewhere or given to KestroDestroyMenu.
int vwx_remove_menu(HMENU menu, UINT place, UINT flags) {
    ON_UI_THREAD(vwx_remove_menu, menu, place, flags);
    tag_vrmenu *m = menu_of(menu);
    if (!m) return 0;
    int position = own_position(m, place, flags);
    if (position < 0) return 0;
    // Copied, because the entry is overwritten when the list closes up.
    Menu_item item = m->items[position];
    if (m->is_bar) {
        // wx hands the menu back here and does not delete it.
        m->bar->Remove(position);
    } else if (is_popup(item)) {
        tag_vrmenu *sub = menu_of((HMENU)item.id_or_submenu);
        if (wxMenuItem *wi = sub ? wx_item_of_submenu(m->menu, sub->menu) : nullptr) {
            m->menu->Remove(wi);
            // Deleting a wx item deletes the submenu it holds, so the submenu is detached first.
            wi->SetSubMenu(nullptr);
            delete wi;
        }
    } else if (wxMenuItem *wi = m->menu->FindItemByPosition(position)) {
        m->menu->Destroy(wi);
    }
    // Closes the gap: removing position 1 of 4 moves 2 entries down. The memory is not shrunk.
    memmove(&m->items[position], &m->items[position + 1], (m->count - position - 1) * sizeof(Menu_item));
    m->count--;
    return 1;
}

int KestroEnableMenuItem(HMENU menu, UINT place, UINT flags) {
    ON_UI_THREAD(KestroEnableMenuItem, menu, place, flags);
    HMENU holder;
    int position;
    if (!find_place(menu, place, flags, &holder, &position)) return 0;
    tag_vrmenu *m = menu_of(holder);
    Menu_item &item = m->items[position];
    if (m->is_bar) {
        tag_vrmenu *sub = is_popup(item) ? menu_of((HMENU)item.id_or_submenu) : nullptr;
        if (!sub || !sub->menu) return 0;
        for (int i = 0; i < sub->count && i < (int)sub->menu->GetMenuItemCount(); i++) {
            // For a menu on the bar its entries are switched one by one. Their recorded flags are
            // left as they are, so an entry greyed by itself stays grey when the whole menu is
            // enabled again.
            bool off = (flags | sub->items[i].flags) & (MF_GRAYED | MF_DISABLED);
            sub->menu->FindItemByPosition(i)->Enable(!off);
        }
        return 1;
    }
    // Only the two grey bits are replaced; the other flags, CHECKABLE among them, are kept.
    item.flags = (item.flags & ~(uint32_t)(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    if (position < (int)m->menu->GetMenuItemCount())
        m->menu->FindItemByPosition(position)->Enable(!(flags & (MF_GRAYED | MF_DISABLED)));
    return 1;
}

int KestroCheckMenuItem(HMENU menu, UINT place, UINT flags) {
    ON_UI_THREAD(KestroCheckMenuItem, menu, place, flags);
    HMENU holder;
    int position;
    if (!find_place(menu, place, flags, &holder, &position)) return 0;
    tag_vrmenu *m = menu_of(holder);
    Menu_item &item = m->items[position];
    if (is_popup(item) || (item.flags & MF_SEPARATOR)) return 0;
    if (m->is_bar || position >= (int)m->menu->GetMenuItemCount()) return 0;
    wxMenuItem *wi = m->menu->FindItemByPosition(position);
    // A plain item gives way to a check item at the same position, taking over its label and
    // enabled state. This must precede Check, which needs a checkable item.
    if (!(item.flags & CHECKABLE)) {
        wxString label = wi->GetItemLabel();
        bool enabled = wi->IsEnabled();
        m->menu->Destroy(wi);
        wi = m->menu->InsertCheckItem(position, wx_id_of(item.id_or_submenu), label, wxString());
        wi->Enable(enabled);
        item.flags |= CHECKABLE;
    }
    wi->Check(flags & MF_CHECKED);
    return 1;
}

// Finds the item by command, in submenus too; positions are refused. With the same command the wx
// item is kept and only relabelled, so its tick survives. With another command the item is built
// anew.
int vwx_modify_menu(HMENU menu, UINT command, UINT flags, uintptr_t new_id, const char *text) {
    ON_UI_THREAD(vwx_modify_menu, menu, command, flags, new_id, text);
    if (flags & MF_BYPOSITION) return 0;
    HMENU holder;
    int position;
    if (!find_deep(menu, command, &holder, &position)) return 0;
    tag_vrmenu *m = menu_of(holder);
    if (new_id == command && m->menu && position < (int)m->menu->GetMenuItemCount()) {
        m->menu->FindItemByPosition(position)->SetItemLabel(from_utf8(menu_label(text).c_str()));
        KestroEnableMenuItem(holder, position, (flags & 3) | MF_BYPOSITION);
        return 1;
    }
    // Works on the holder, since the item may sit in a submenu. The position stays good for the
    // insertion because only this one item was removed.
    vwx_remove_menu(holder, position, MF_BYPOSITION);
    // The mask 3 lets through the grey and disabled bits alone, so a check mark in flags is not
    // applied.
    vwx_insert_menu(holder, position, (flags & 3) | MF_BYPOSITION, new_id, text);
    return 1;
}

int KestroTrackPopupMenuEx(HMENU menu, UINT, int x, int y, HWND window, void *) {
    ON_UI_THREAD(KestroTrackPopupMenuEx, menu, (UINT)0, x, y, window, (void *)nullptr);
    tag_vrmenu *m = menu_of(menu);
    wxWindow *wx = wx_of(window);
    // Reset before the checks, so that an earlier choice is not reported again.
    KestroInPopupReturn = -1;
    if (!m || !m->menu || !wx) return -1;
    KestroInPopup = true;
    // Returns only when the menu has closed, so the result is read after it. wx wants the place in
    // the window's client coordinates, while x and y are on the screen.
    wx->PopupMenu(m->menu, wx->ScreenToClient(wxPoint(x, y)));
    KestroInPopup = false;
    return KestroInPopupReturn;
}

int KestroDrawMenuBar(HWND) { return 1; }

// For tests: the command or submenu word and flags of an item.
int menu_item_state(HMENU menu, int position, uintptr_t *id, uint32_t *flags) {
    // On failure the outputs are left untouched.
    tag_vrmenu *m = menu_of(menu);
    if (!m || position < 0 || position >= m->count) return 0;
    *id = m->items[position].id_or_submenu;
    *flags = m->items[position].flags;
    return 1;
}
