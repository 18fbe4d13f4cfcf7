/*
 * Reads one item's text by asking the control for its length and then for the text; list boxes and
 * combo boxes differ only in the two messages sent.
 */
#include "dialogs/common/item_texts.h"

#include <string.h>

namespace {

std::string item_text(HWND dialog, int id, int index, UINT length_message, UINT text_message) {
    if (index < 0) return std::string();
    const LRESULT n = KestroSendDlgItemMessage(dialog, id, length_message, (WPARAM)index, 0);
    if (n < 0) return std::string();
    // One byte more than the length holds the closing null, which the resize below cuts off: an
    // item of 5 characters gets 6 bytes.
    std::string text((size_t)n + 1, '\0');
    if (KestroSendDlgItemMessage(dialog, id, text_message, (WPARAM)index, (LPARAM)&text[0]) < 0) return std::string();
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}

}  // namespace

std::string list_item_text(HWND dialog, int id, int index) {
    return item_text(dialog, id, index, LB_GETTEXTLEN, LB_GETTEXT);
}

std::string combo_item_text(HWND dialog, int id, int index) {
    return item_text(dialog, id, index, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}
