// The colour chooser popup and the colour button. See colour_chooser.h.
#include "dialogs/common/colour_chooser.h"

#include "dialogs/common/colours_code_pages.h"

namespace {

// Lets the user pick one of 64 palette colours in a popup, and provides a button that shows a
// colour and opens that popup. get_color sets the shared Options, Choice and Taken and runs the
// popup modally; coloring_proc follows the mouse and, on release, stores the swatch in Taken and
// ends the popup, after which get_color turns Taken into its answer. A button keeps its own state
// and tells its parent of a pick. Its class must be registered before a button is created.
constexpr int CHOOSER_ID = 100;

// Colours are 0x00BBGGRR. Eight hues (red, orange, yellow, green, cyan,
// blue, violet, grey) in six shades from light to dark.
uint32_t Palette[64] = {
    0x8080FF, 0x80C0FF, 0x80FFFF, 0x80FF80, 0xFFFF80, 0xFF8080, 0xFF80FF, 0xFFFFFF,
    0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF, 0xC0C0C0,
    0x0000C0, 0x0060C0, 0x00C0C0, 0x00C000, 0xC0C000, 0xC00000, 0xC000C0, 0xA0A0A0,
    0x000080, 0x004080, 0x008080, 0x008000, 0x808000, 0x800000, 0x800080, 0x808080,
    0x000040, 0x002040, 0x004040, 0x004000, 0x404000, 0x400000, 0x400040, 0x404040,
    0x4040A0, 0x406080, 0x40A0A0, 0x40A040, 0xA0A040, 0xA04040, 0xA040A0, 0x000000,
    0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0,
    0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0,
};

// The open popup's state: its options, the armed swatch (index + 1, negated
// while the pointer is off it) and the swatch taken when it closed.
int Options = 0;
int Choice = 0;
int Taken = 0;

// The cast keeps the sign: with the mouse captured, a pointer left of or above the window gives
// negative positions, and 0xFFFF has to read as -1, not 65535.
int mouse_x(LPARAM l) { return (int)(int16_t)(l & 0xFFFF); }
int mouse_y(LPARAM l) { return (int)(int16_t)((l >> 16) & 0xFFFF); }

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    RECT r{left, top, right, bottom};
    HBRUSH b = KestroCreateSolidBrush(colour);
    KestroFillRect(dc, &r, b);
    KestroDeleteObject(b);
}

// A small button face: light and dark edges (swapped when pressed) round
// the colour, or round a "-" for the "none" face.
void draw_face(HDC dc, int x, int y, int width, int height, bool pressed, bool none, COLORREF colour) {
    COLORREF light = 0xFFFFFF, dark = KestroGetSysColor(COLOR_BTNSHADOW);
    // Each fill covers the last except for an edge: the first leaves a top and left line, the
    // second a right and bottom line. An 18 by 12 swatch thus shows 16 by 10 of colour.
    fill(dc, x, y, x + width, y + height, pressed ? dark : light);
    fill(dc, x + 1, y + 1, x + width, y + height, pressed ? light : dark);
    fill(dc, x + 1, y + 1, x + width - 1, y + height - 1, none ? KestroGetSysColor(COLOR_BTNFACE) : colour);
    if (none) {
        int cx = x + width / 2, cy = y + height / 2;
        fill(dc, cx - 3, cy, cx + 3, cy + 1, 0);
    }
}

void arm(HWND window, int index, bool pressed) {
    Box s = colour_swatch(index);
    RECT r{s.x - 1, s.y - 1, s.x + s.width + 1, s.y + s.height + 1};
    // The + 1 leaves 0 free for nothing armed: swatch 0 is 1 when pressed and -1 with the pointer
    // off it.
    Choice = pressed ? index + 1 : -(index + 1);
    KestroInvalidateRect(window, &r, 0);
}

void paint_chooser(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    fill(dc, 0, 0, COLOUR_POPUP_WIDTH, COLOUR_POPUP_HEIGHT, KestroGetSysColor(COLOR_BTNFACE));
    for (int i = 0; i < 64; i++) {
        Box s = colour_swatch(i);
        draw_face(dc, s.x, s.y, s.width, s.height, Choice == i + 1, i == 0 && (Options & COLOUR_OPTION_NONE),
                  Palette[i]);
    }
    KestroEndPaint(window, &ps);
}

// The popup ends with no choice on Cancel and as its frame's close box
// would (Escape, with no Cancel button to press).
LRESULT popup_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) return 1;
    if ((message == WM_COMMAND && (wparam & 0xFFFF) == IDCANCEL) ||
        (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE)) {
        // Leaves Taken at 0, which get_color reports as -2; the result passed here is not looked
        // at.
        KestroEndDialog(dialog, 0);
        return 1;
    }
    return KestroDefWindowProc(dialog, message, wparam, lparam);
}

// One per button window: allocated in WM_CREATE, held in the window's extra bytes and deleted in
// WM_DESTROY. The flags mix the pressed bit with the options that go to get_color.
struct Button_state {
    int32_t colour = COLOUR_BUTTON_NONE;
    int flags = 0;
};

}  // namespace

const uint32_t *colour_palette() { return Palette; }

void set_custom_colour(int index, uint32_t colour) {
    if (index >= 0 && index < 16) Palette[48 + index] = colour;
}

int colour_pressed_for(int32_t current, int options) {
    if ((options & COLOUR_OPTION_NONE) && current == COLOUR_BUTTON_NONE) return 1;
    // Entry 0 is passed over when it stands for none. The first match wins: 0xC0C0C0 is found at
    // index 15 and gives 16, although later entries start out with the same colour.
    for (int i = (options & COLOUR_OPTION_NONE) ? 1 : 0; i < 64; i++)
        if ((int32_t)Palette[i] == current) return i + 1;
    return 0;
}

LRESULT coloring_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT:
        paint_chooser(window);
        return 0;
    case WM_LBUTTONDOWN: {
        KestroSetCapture(window);
        int i = colour_swatch_at(mouse_x(lparam), mouse_y(lparam));
        // Raises the swatch that was shown pressed for the current colour before a new one is
        // armed. A press in a gap leaves Choice 0, so the release closes the popup without a
        // choice.
        if (Choice > 0) arm(window, Choice - 1, false);
        Choice = 0;
        if (i >= 0) arm(window, i, true);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!(wparam & MK_LBUTTON) || Choice == 0) return 0;
        // Only the swatch first pressed can be taken: moving the pointer off it or back flips the
        // sign, and other swatches stay as they are.
        int armed = (Choice < 0 ? -Choice : Choice) - 1;
        bool on = colour_swatch_at(mouse_x(lparam), mouse_y(lparam)) == armed;
        if (on != (Choice > 0)) arm(window, armed, on);
        return 0;
    }
    case WM_LBUTTONUP:
        KestroReleaseCapture();
        // Stored before the dialog ends, because get_color reads it as soon as the modal loop
        // returns.
        Taken = Choice > 0 ? Choice : 0;
        KestroEndDialog(KestroGetParent(window), 1);
        return 0;
    case WM_KILLFOCUS:
        if (KestroGetCapture() == window) KestroReleaseCapture();
        if (Choice < 0) Choice = 0;
        return 0;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

int32_t get_color(HWND owner, int x, int y, int height, int above, int options, int32_t current) {
    register_colour_classes();
    int px = x, py = y;
    colour_popup_origin(x, y, height, above != 0, KestroGetSystemMetrics(SM_CXSCREEN),
                        KestroGetSystemMetrics(SM_CYSCREEN), &px, &py);
    // Saved and restored round the modal popup, so that a call made while another popup is open
    // leaves that one's state intact.
    int saved_options = Options, saved_choice = Choice;
    Options = options;
    Choice = colour_pressed_for(current, options);
    Taken = 0;
    HWND popup = vwin_create_empty_dialog(-1, owner, popup_proc, (uint32_t)WS_POPUP | WS_BORDER, "", px, py,
                                          COLOUR_POPUP_WIDTH, COLOUR_POPUP_HEIGHT, 2);
    int32_t result = -2;
    if (popup) {
        vwin_add_dialog_element(popup, "Kestro_color", WS_CHILD | WS_VISIBLE, "", CHOOSER_ID, 0, 0,
                                COLOUR_POPUP_WIDTH, COLOUR_POPUP_HEIGHT);
        vwin_dialog_box(popup);
        if (KestroGetCapture()) KestroReleaseCapture();
        KestroDestroyWindow(popup);
        result = colour_choice(Taken, options, Palette);
    }
    Options = saved_options;
    Choice = saved_choice;
    return result;
}

LRESULT colorbutton_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *state = (Button_state *)KestroGetWindowLong(window, 0);
    switch (message) {
    case WM_CREATE:
        KestroSetWindowLong(window, 0, (LRESULT) new Button_state);
        return 0;
    case WM_DESTROY:
        delete state;
        KestroSetWindowLong(window, 0, 0);
        return 0;
    case COLOURBUTTON_SET:
        if (!state) return 0;
        // A zero wparam changes the colour alone and keeps the flags; the pressed bit belongs to
        // the mouse handling and is masked out of what the caller passes.
        if (wparam) state->flags = (int)wparam & ~COLOURBUTTON_PRESSED;
        state->colour = (int32_t)lparam;
        KestroInvalidateRect(window, nullptr, 0);
        return 0;
    case COLOURBUTTON_GET:
        return state ? state->colour : COLOUR_BUTTON_NONE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = KestroBeginPaint(window, &ps);
        if (!dc) return 0;
        RECT r{};
        KestroGetClientRect(window, &r);
        bool none = !state || state->colour == COLOUR_BUTTON_NONE;
        draw_face(dc, 0, 0, r.right, r.bottom, state && (state->flags & COLOURBUTTON_PRESSED), none,
                  none ? 0 : (COLORREF)state->colour);
        KestroEndPaint(window, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (!state) return 0;
        state->flags |= COLOURBUTTON_PRESSED;
        KestroSetCapture(window);
        KestroInvalidateRect(window, nullptr, 0);
        return 0;
    case WM_MOUSEMOVE: {
        if (!state || !(wparam & MK_LBUTTON) || KestroGetCapture() != window) return 0;
        RECT r{};
        KestroGetClientRect(window, &r);
        int x = mouse_x(lparam), y = mouse_y(lparam);
        bool inside = x >= 0 && y >= 0 && x < r.right && y < r.bottom;
        if (inside != ((state->flags & COLOURBUTTON_PRESSED) != 0)) {
            state->flags ^= COLOURBUTTON_PRESSED;
            KestroInvalidateRect(window, nullptr, 0);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        if (KestroGetCapture() == window) KestroReleaseCapture();
        // A release off the button opens nothing, since moving off it has cleared the pressed bit.
        if (!state || !(state->flags & COLOURBUTTON_PRESSED)) return 0;
        RECT r{};
        KestroGetWindowRect(window, &r);
        int32_t chosen = get_color(window, r.left, r.top, r.bottom - r.top, 0, state->flags & ~COLOURBUTTON_PRESSED,
                                   state->colour);
        // The popup runs its own message loop, in which this window may have been destroyed and
        // its state deleted, so the old pointer must not be used after get_color.
        state = (Button_state *)KestroGetWindowLong(window, 0);
        if (!state) return 0;
        state->flags &= ~COLOURBUTTON_PRESSED;
        if (chosen != -2) state->colour = (state->flags & COLOUR_OPTION_NONE) && chosen == 0 ? COLOUR_BUTTON_NONE : chosen;
        KestroInvalidateRect(window, nullptr, 0);
        // Sent after the new colour is stored, so a parent that answers with COLOURBUTTON_GET
        // reads it. A popup closed without a choice sends nothing. The high word is 0, as in a
        // button click.
        if (chosen != -2)
            KestroSendMessage(KestroGetParent(window), WM_COMMAND, (WPARAM)KestroGetDlgCtrlID(window), (LPARAM)window);
        return 0;
    }
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

void register_colour_classes() {
    static const struct {
        const char *name;
        WNDPROC proc;
    } classes[] = {{"Kestro_color", coloring_proc}, {"Kestro_colorbutton", colorbutton_proc}};
    for (const auto &c : classes) {
        if (mw_find_class(c.name, nullptr)) continue;
        tagKestroWNDCLASS record{};
        record.lpszClassName = c.name;
        record.lpfnWndProc = c.proc;
        record.hbrBackground = 16;
        // Room for the one pointer that colorbutton_proc keeps at offset 0.
        record.cbWndExtra = sizeof(LRESULT);
        KestroRegisterClass(&record);
    }
}
