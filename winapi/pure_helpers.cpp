// The display-free decisions of the window layer (see pure_helpers.h).
#include "winapi/pure_helpers.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "runtime/utf8.h"
#include "winapi/winapi.h"

namespace {

// Translates key codes, style bits, code pages and dialog ids between Windows and wx values, and
// works out text, tab and window placement by plain arithmetic. No function keeps state between
// calls; results go back by value or through the caller's pointers. The placement functions build
// on each other: kept_inside does the final move for fitted_inside and centred_over, and
// file_dialog_place picks a size for centred_over.
struct Key_range {
    int first, last, wparam;
};
// wx key codes of special keys and their 256 + virtual-key codes.
const Key_range Special_keys[] = {
    {27, 27, 283},    {127, 127, 302},  {301, 301, 257},  {302, 302, 258},  {305, 305, 268},
    {306, 306, 272},  {307, 307, 274},  {309, 309, 274},  {308, 308, 273},  {310, 310, 275},
    {311, 311, 276},  {312, 312, 291},  {313, 313, 292},  {314, 317, 293},  {318, 322, 297},
    {323, 323, 303},  {324, 333, 352},  {334, 339, 362},  {340, 363, 368},  {364, 364, 400},
    {365, 365, 401},  {366, 366, 289},  {367, 367, 290},
};
// These also get 256 + virtual-key codes but are reported as ordinary. Each entry holds a single
// key, so only first is compared.
const Key_range Ordinary_keys[] = {{8, 8, 264}, {9, 9, 265}, {13, 13, 269}, {32, 32, 288}};

}  // namespace

Key_kind translate_key(int wx_key, bool control_or_command, int kind, uintptr_t *wparam) {
    // A range maps consecutive codes to consecutive results: 342 lies in the range from 340 and
    // gives 368 + 2 = 370. The table comes before the Control test, so these keys are special with
    // or without it.
    for (const Key_range &r : Special_keys) {
        if (wx_key >= r.first && wx_key <= r.last) {
            *wparam = (uintptr_t)(r.wparam + wx_key - r.first);
            return KEY_SPECIAL;
        }
    }
    for (const Key_range &r : Ordinary_keys) {
        if (wx_key == r.first) {
            *wparam = (uintptr_t)r.wparam;
            return KEY_ORDINARY;
        }
    }
    *wparam = (uintptr_t)wx_key;
    if (control_or_command) return KEY_SPECIAL;
    // Other codes from 127 up are left to wx unless kind is 2; wparam has been set even then.
    if (wx_key >= 127 && kind != 2) return KEY_SKIP;
    return KEY_ORDINARY;
}

long get_wx_toplevel_style(uint32_t style) {
    static const struct {
        uint32_t win32;
        long wx;
    } map[] = {
        {0x800000, 0x2000000},   {0x40000, 0x40},          {0x20000, 0x400},  {0x10000, 0x200},
        {0x1000000, 0x2000},     {0x80000, 0x800},         {0x2000000, 0x400000}, {0x4000000, 0x20000000},
        {0x200000, (long)0x80000000u}, {0x100000, 0x40000000},
    };
    long wx = 0;
    // Bits combine and unlisted ones are dropped. Style 0xCF0000 collects 0x2000E40 here; the
    // caption step below then swaps the border bit, giving 0x20001E40. That step needs both
    // caption bits and must follow the loop that sets the border.
    for (const auto &m : map)
        if (style & m.win32) wx |= m.wx;
    // A caption holds the border: the frame gets a title bar, where a
    // simple border would leave it undecorated.
    if ((style & 0xC00000) == 0xC00000) wx = (wx & ~0x2000000L) | 0x20001000;
    return wx;
}

long list_box_wx_style(uint32_t style) {
    long wx = 0;
    if (style & 8) wx |= 0x40;
    if (style & 0x800) wx |= 0x80;
    // Exactly one of the two values is set, so a style of 0 gives 0x200.
    wx |= (style & 0x200000) ? 0x400 : 0x200;
    return wx;
}

std::string menu_label(const char *text) {
    std::string label = text ? text : "";
    size_t tab = label.find('\t');
    if (tab == std::string::npos) return label;
    std::string key = label.substr(tab + 1);
    // The base key follows the last plus or minus: "Next\tCtrl+Tab" yields "tab" and the label
    // becomes "Next". For "Ctrl+-" the base is empty and the label stays whole.
    size_t last = key.find_last_of("+-");
    std::string base = last == std::string::npos ? key : key.substr(last + 1);
    for (char &c : base) c = (char)tolower((unsigned char)c);
    if (base == "tab") label.erase(tab);
    return label;
}

// Binary search, so items must already be in the byte order of std::string. Inserting "b" into a,
// b, b, c gives 3, behind its equals.
int sorted_insert_position(const std::vector<std::string> &items, const std::string &text) {
    int lo = 0, hi = (int)items.size() - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (text >= items[mid])
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return lo;
}

namespace {
bool glob(const char *p, const char *n) {
    for (; *p; p++, n++) {
        if (*p == '*') {
            while (p[1] == '*') p++;
            // Tries the rest of the pattern at each position, from an empty run up to the
            // terminating NUL, so a trailing star takes whatever is left. Both ways out of this
            // loop return.
            for (const char *m = n;; m++) {
                if (glob(p + 1, m)) return true;
                if (!*m) return false;
            }
        }
        if (!*n) return false;
        if (*p != '?' && tolower((unsigned char)*p) != tolower((unsigned char)*n)) return false;
    }
    return *n == 0;
}
}  // namespace

bool file_pattern_match(const char *pattern, const char *name) {
    if (!pattern || !name) return false;
    // A leading star stands for at least one character: "*.kdf" does not
    // take the hidden name ".kdf".
    if (pattern[0] == '*') return name[0] && glob(pattern, name + 1);
    return glob(pattern, name);
}

const char *code_page_charset(unsigned code_page) {
    switch (code_page) {
    case 65001: return "UTF-8";
    case 1250: case 28592: return "WINDOWS-1250";
    case 1251: return "WINDOWS-1251";
    case 1252: return "WINDOWS-1252";
    case 1253: return "WINDOWS-1253";
    case 1254: return "WINDOWS-1254";
    case 1255: return "WINDOWS-1255";
    case 1256: return "WINDOWS-1256";
    case 1257: return "WINDOWS-1257";
    case 866: return "CP866";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: case 50225: return "CP949";
    case 950: return "CP950";
    case 20866: return "KOI8-R";
    // ISO-8859-1 gives every byte a character, so text from an unknown page still converts.
    default: return "ISO-8859-1";
    }
}

int dialog_result(int wx_result) {
    switch (wx_result) {
    case 5100: return IDOK;
    case 5101: return IDCANCEL;
    case 5103: return IDYES;
    case 5104: return IDNO;
    default: return wx_result;
    }
}

int copy_text_out(const char *text, int n, int size, char *buffer) {
    if (!buffer) return n;
    if (size < 1) return 0;
    if (n < size) {
        memcpy(buffer, text, n);
        buffer[n] = 0;
        return n;
    }
    // A UTF-8 character the buffer cannot hold whole is left out whole.
    int cut = size - 1;
    // With size 4 and the bytes a, b, C3, A9, x, cut starts at 3 on a continuation byte and steps
    // back to 2: "ab" is copied, two zeros follow and the result is 4. Three steps suffice, as a
    // UTF-8 character has at most three continuation bytes.
    for (int back = 0; back < 3 && cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80; back++) cut--;
    if (((unsigned char)text[cut] & 0xC0) == 0x80) cut = size - 1;  // no character there to keep whole
    memcpy(buffer, text, (size_t)cut);
    memset(buffer + cut, 0, (size_t)(size - cut));
    return size;
}

// A hidden part on either side costs an arrow of its width + 20. Labels 50, 60, 70 with arrows of
// 10, from 1 to the end, need 30 + 80 + 90 = 200.
int tabs_width(const std::vector<int> &labels, int lt, int gt, int first, int end) {
    int count = (int)labels.size();
    int total = 0, stop = count;
    if (first != 0) total += lt + 20;
    if (end != 0 && end < count) {
        total += gt + 20;
        stop = end;
    }
    for (int i = first; i < stop; i++) total += labels[i] + 20;
    return total;
}

Tab_window tab_window_for(const std::vector<int> &labels, int lt, int gt, int client_width, int selection) {
    int count = (int)labels.size();
    if (selection < 0) selection = 0;
    int start = 0, lo = 0, end = count;
    for (;;) {
        if (tabs_width(labels, lt, gt, start, end) <= client_width - 20) break;
        if (end - lo <= 3) break;
        // Drops a tab from the side with more room around the selection, which keeps a valid
        // selection in view. Six labels of 60, arrows of 10, client width 320 and selection 3 end
        // at first 2, end 5, exactly filling 300.
        if (end - selection > selection - lo) {
            end--;
        } else {
            if (start != 0) lo++;
            start++;
        }
    }
    return Tab_window{start, end < count ? end : 0};
}

Screen_box kept_inside(Screen_box frame, Screen_box area) {
    if (frame.x + frame.width > area.x + area.width) frame.x = area.x + area.width - frame.width;
    if (frame.y + frame.height > area.y + area.height) frame.y = area.y + area.height - frame.height;
    // Left and top are tested last so that they win for an oversized frame: width 1200 at x 50 in
    // an area from 0 to 1000 goes to -200, then to 0.
    if (frame.x < area.x) frame.x = area.x;
    if (frame.y < area.y) frame.y = area.y;
    return frame;
}

Screen_box fitted_inside(Screen_box frame, Screen_box area) {
    frame.width = std::min(frame.width, area.width);
    frame.height = std::min(frame.height, area.height);
    return kept_inside(frame, area);
}

namespace {

// One direction of kept_in_container: from lo (the nearest edge allowed) to
// hi (the far edge).
void keep_on_axis(int *pos, int *length, int lo, int hi, int least) {
    *length = std::max(1, std::min(*length, hi - lo));
    // With hi 1000, length 300 and least 160, a window at 800 is cut to 200 and stays; one at 900
    // keeps 160 and moves to 840.
    if (*pos + *length > hi) *length = std::max(std::min(*length, least), hi - *pos);
    *pos = std::max(lo, std::min(*pos, hi - *length));
}

}  // namespace

Screen_box kept_in_container(Screen_box home, int width, int height, int left) {
    constexpr int LEAST_WIDTH = 160, LEAST_HEIGHT = 100;
    // The limit gives way to a home further left, but never below 0: left 200 and home 50 give 50.
    int lo = std::max(0, std::min(left, home.x));
    // A container too narrow for a window beside its own windows gives it
    // the whole width.
    if (width - lo < std::min(home.width, LEAST_WIDTH)) lo = 0;
    keep_on_axis(&home.x, &home.width, lo, width, LEAST_WIDTH);
    keep_on_axis(&home.y, &home.height, 0, height, LEAST_HEIGHT);
    return home;
}

Screen_point place_request_after_miss(Screen_point wanted, Screen_point asked, Screen_point actual,
                                      int decoration_width, int decoration_height) {
    const int dx = wanted.x - actual.x, dy = wanted.y - actual.y;
    // The miss is added to the last request, so corrections build up. Wanted and asked (100, 100),
    // actual (105, 130), decoration 10 by 35: the next request is (95, 70). Without a miss the
    // request repeats unchanged.
    if (std::abs(dx) <= decoration_width && std::abs(dy) <= decoration_height) return Screen_point{asked.x + dx, asked.y + dy};
    return wanted;
}

Screen_box centred_over(int width, int height, Screen_box owner, Screen_box area) {
    Screen_box frame{owner.x + (owner.width - width) / 2, owner.y + (owner.height - height) / 2, width, height};
    return kept_inside(frame, area);
}

Screen_box file_dialog_place(Screen_box owner, Screen_box area) {
    // An area of 1000 by 800 gives 750 by 600; one of 1920 by 1080 gives the full 860 by 640.
    const int width = std::min(860, area.width * 3 / 4), height = std::min(640, area.height * 3 / 4);
    return centred_over(width, height, owner, area);
}

std::vector<size_t> raises_to_stand_behind(const std::vector<int> &ahead, int own) {
    std::vector<size_t> order;
    for (size_t i = 0; i < ahead.size(); i++)
        if (ahead[i] >= 0) order.push_back(i);
    if (own < 0 || order.empty()) return {};
    // Lowest first, since each raise goes on top of the one before. Places 5, -1, 3 with own 4
    // give 3, 2, 0, where 3 is the frame itself.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ahead[a] < ahead[b]; });
    order.insert(order.begin(), ahead.size());
    return order;
}

std::wstring wide_text(const char *utf8, int bytes) {
    std::wstring out;
    if (!utf8) return out;
    const int end = bytes < 0 ? (int)strlen(utf8) : bytes;
    for (int pos = 0; pos < end;) {
        int len = 0;
        const int cp = utf8_to_unicode(utf8, pos, &len);
        // A bad sequence, or a character running past end, costs one replacement character per
        // byte; moving on a single byte lets decoding pick up at the next good character.
        if (len <= 0 || pos + len > end) {
            out.push_back(L'\uFFFD');
            pos++;
            continue;
        }
        out.push_back((wchar_t)cp);
        pos += len;
    }
    return out;
}
