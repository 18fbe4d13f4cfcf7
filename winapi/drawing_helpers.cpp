/*
 * Turns Win32-style drawing and dialog data into plain values that can be computed without a
 * display: RGB pixels, text metrics, a wx wildcard, message-box buttons, styles, positions and
 * titles. The functions share no state and depend only on their arguments. For message boxes,
 * system_box_buttons is the one table behind both the style bits and the translation of the
 * answer, so a change there reaches both. The layout works on sizes alone and knows nothing of
 * button meanings.
 */
#include "winapi/drawing_helpers.h"

#include <string.h>

#include <algorithm>

#include <wx/defs.h>

// Rounds the bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
// words, 32 bytes. The product is taken in 64 bits so that a wide row cannot overflow it.
int32_t bitmap_row_bytes(int32_t width, int32_t bits_per_pixel) {
    return (int32_t)(((int64_t)width * bits_per_pixel + 31) / 32 * 4);
}

std::vector<unsigned char> bitmap_to_rgb(const BMDATA_INFO &info) {
    std::vector<unsigned char> out;
    int bpp = info.bits_per_pixel;
    // The limit of 1 << 26 pixels also keeps the later size and offset arithmetic small.
    if (info.width <= 0 || info.height <= 0 || !info.bits || (int64_t)info.width * info.height > (1 << 26)) return out;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return out;
    bool paletted = bpp == 4 || (bpp == 8 && info.highest_index >= 2);
    if (paletted && !info.palette) return out;
    int32_t stride = bitmap_row_bytes(info.width, bpp);
    out.resize((size_t)info.width * info.height * 3);
    for (int32_t row = 0; row < info.height; row++) {
        // Rows are stored bottom up, so output row 0 reads the last stored one.
        const unsigned char *src = info.bits + (size_t)(info.height - 1 - row) * stride;
        unsigned char *dst = &out[(size_t)row * info.width * 3];
        for (int32_t x = 0; x < info.width; x++, dst += 3) {
            if (bpp == 24) {
                memcpy(dst, src + x * 3, 3);
                continue;
            }
            if (bpp == 1) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
                unsigned char v = (src[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                dst[0] = dst[1] = dst[2] = v;
                continue;
            }
            // With 4 bits the even pixel is the high half of the byte: x = 5 reads the low half of
            // byte 2.
            unsigned value = bpp == 4 ? (src[x / 2] >> (x % 2 ? 0 : 4)) & 15 : src[x];
            if (!paletted) {  // 8 bits without a real palette: grey levels
                dst[0] = dst[1] = dst[2] = (unsigned char)value;
                continue;
            }
            // Entries take four bytes with blue first, hence the reversed copy; the fourth byte is
            // not used.
            const unsigned char *entry = info.palette + 4 * (value <= info.highest_index ? value : 0);
            dst[0] = entry[2];
            dst[1] = entry[1];
            dst[2] = entry[0];
        }
    }
    return out;
}

tagKestroTEXTMETRIC text_metrics_from(int letters_width, int height, int descent, int leading, int mw_width) {
    tagKestroTEXTMETRIC tm;
    memset(&tm, 0, sizeof tm);
    tm.tmHeight = height;
    tm.tmAscent = height - descent;
    tm.tmDescent = descent;
    // Whole-number division, then one more: 364 / 52 + 1 gives 8.
    tm.tmAveCharWidth = letters_width / 52 + 1;
    tm.tmOverhang = leading;
    tm.tmMaxCharWidth = mw_width * 10 / 18;
    return tm;
}

std::string wildcard_from_filter_list(const char *list, int *pairs) {
    std::string out;
    int n = 0;
    if (list) {
        while (*list) {
            const char *description = list;
            const char *pattern = description + strlen(description) + 1;
            if (!*pattern) break;  // a description without its pattern ends the list
            if (n) out += '|';
            out += description;
            out += '|';
            out += pattern;
            n++;
            // Steps over the pattern's NUL; the list's extra NUL then stops the loop, so a list
            // without it would be read past its end. "Text", "*.txt", "All", "*.*" gives
            // "Text|*.txt|All|*.*" and 2 pairs.
            list = pattern + strlen(pattern) + 1;
        }
    }
    if (pairs) *pairs = n;
    return out;
}

std::vector<Message_box_button> system_box_buttons(UINT type) {
    switch (type & 15) {
    case MB_OKCANCEL: return {{wxID_OK, IDOK, "OK"}, {wxID_CANCEL, IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
        // Abort, Retry and Ignore borrow the Yes, No and Cancel ids, so a wx id means an answer
        // only together with the box type.
        return {{wxID_YES, IDABORT, "Abort"}, {wxID_NO, IDRETRY, "Retry"}, {wxID_CANCEL, IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL: return {{wxID_YES, IDYES, "Yes"}, {wxID_NO, IDNO, "No"}, {wxID_CANCEL, IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{wxID_YES, IDYES, "Yes"}, {wxID_NO, IDNO, "No"}};
    case MB_RETRYCANCEL: return {{wxID_OK, IDRETRY, "Retry"}, {wxID_CANCEL, IDCANCEL, "Cancel"}};
    default: return {{wxID_OK, IDOK, "OK"}};
    }
}

long message_box_wx_style(UINT type) {
    long style = 0;
    for (const Message_box_button &b : system_box_buttons(type)) {
        switch (b.wx_id) {
        case wxID_OK: style |= wxOK; break;
        case wxID_CANCEL: style |= wxCANCEL; break;
        case wxID_YES: style |= wxYES; break;
        case wxID_NO: style |= wxNO; break;
        }
    }
    switch (type & 0xF0) {
    case MB_ICONHAND: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONEXCLAMATION: style |= wxICON_EXCLAMATION; break;
    case MB_ICONASTERISK: style |= wxICON_INFORMATION; break;
    default: style |= wxICON_NONE; break;
    }
    return style;
}

int message_box_answer(UINT type, int wx_id) {
    // The same id differs by type: wxID_OK answers IDRETRY for MB_RETRYCANCEL and IDOK for
    // MB_OKCANCEL.
    for (const Message_box_button &b : system_box_buttons(type))
        if (b.wx_id == wx_id) return b.answer;
    return 0;
}

Message_box_layout message_box_layout(Box_part icon, Box_part text, const std::vector<Box_part> &buttons) {
    const int m = MESSAGE_BOX_MARGIN;
    Message_box_layout out{};
    const bool has_icon = icon.width > 0 && icon.height > 0;
    const int body = std::max(has_icon ? icon.height : 0, text.height);
    out.icon = has_icon ? Box_part{m, m, icon.width, icon.height} : Box_part{m, m, 0, 0};
    // An icon 32 high beside text 16 high puts the text at y = 12 + (32 - 16) / 2 = 20.
    out.text = Box_part{has_icon ? 2 * m + icon.width : m, m + (body - text.height) / 2, text.width, text.height};
    int row_width = 0, row_height = 0;
    for (const Box_part &b : buttons) {
        row_width += (row_width ? MESSAGE_BOX_BUTTON_GAP : 0) + b.width;
        row_height = std::max(row_height, b.height);
    }
    out.width = std::max(out.text.x + text.width + m, row_width + 2 * m);
    // Without buttons the row's own margin is dropped too.
    out.height = m + body + m + row_height + (row_height ? m : 0);
    // The row ends one margin from the right edge, so its start is counted back from the full
    // width.
    int x = out.width - m - row_width;
    for (const Box_part &b : buttons) {
        out.buttons.push_back(Box_part{x, 2 * m + body, b.width, b.height});
        x += b.width + MESSAGE_BOX_BUTTON_GAP;
    }
    return out;
}

std::string message_box_title(const char *caption, const char *program) {
    if (caption && *caption) return caption;
    const char *name = program ? program : "";
    const char *slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}
