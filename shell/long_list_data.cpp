// The long list's data side. See long_list_data.h.
#include "shell/long_list_data.h"

#include <string.h>

#include <algorithm>

#include "runtime/utf8.h"
#include "winapi/winapi.h"

namespace {

constexpr size_t BLOCK_BYTES = 4u << 20;     // room of one text block
// The longest length a uint16_t entry field can hold. With its closing zero such a text takes
// 65536 bytes, so it fits any fresh block.
constexpr size_t MAX_TEXT = 65535;
constexpr int SCROLL_STEPS = 32000;
// Page and end keys as the window layer gives them (256 + the virtual key).
constexpr int KEY_PAGE_UP = 256 + 0x21, KEY_PAGE_DOWN = 256 + 0x22, KEY_END = 256 + 0x23, KEY_HOME = 256 + 0x24;

// Appends the text and a closing zero to the last block and fills in where it lies; a null text is
// stored as an empty one. The entry itself is not added to the list, which is left to the caller.
// false only when a new block is needed and LONGLIST_MAX_BLOCKS are in use.
bool store_text(Long_list *list, const char *text, Long_list_entry *out) {
    size_t n = std::min(strlen(text ? text : ""), MAX_TEXT);
    // A text is never split over two blocks: when it does not fit, the rest of the last block
    // stays unused.
    if (list->blocks.empty() || list->blocks.back().size() + n + 1 > BLOCK_BYTES) {
        if ((int)list->blocks.size() >= LONGLIST_MAX_BLOCKS) return false;
        list->blocks.emplace_back();
        // The whole room is reserved at once, and the test above keeps within it, so adding texts
        // never moves those already stored.
        list->blocks.back().reserve(BLOCK_BYTES);
    }
    std::vector<char> &b = list->blocks.back();
    out->block = (uint8_t)(list->blocks.size() - 1);
    out->pos = (uint32_t)b.size();
    out->length = (uint16_t)n;
    b.insert(b.end(), text, text + n);
    b.push_back(0);
    return true;
}

const char *long_list_entry_text(const Long_list *list, const Long_list_entry &e) {
    return list->blocks[e.block].data() + e.pos;
}

// Also ends a drag, so a drop that comes later does nothing. The row counts and the reorderable
// flag stay.
void clear(Long_list *list) {
    list->blocks.clear();
    list->entries.clear();
    list->order.clear();
    list->top = 0;
    list->selection = list->anchor = -1;
    list->dragging = false;
    list->scroll_stale = true;
}

// Makes index visible: top moves just enough.
void bring_into_view(Long_list *list, int index) {
    // With top 10 and 5 full rows, items 10 to 14 are in view: index 15 gives top 11, index 8
    // gives top 8.
    if (index < list->top)
        list->top = index;
    else if (index >= list->top + list->full_rows)
        list->top = index - list->full_rows + 1;
    if (list->top < 0) list->top = 0;
}

}  // namespace

bool fill_longlist(Long_list *list, const char *const *texts, int count) {
    clear(list);
    list->entries.reserve((size_t)std::max(count, 0));
    for (int i = 0; i < count; i++) {
        Long_list_entry e;
        if (!store_text(list, texts[i], &e)) {
            clear(list);
            return false;
        }
        list->entries.push_back(e);
    }
    if (list->reorderable)
        for (int i = 0; i < count; i++) list->order.push_back((uint32_t)i);
    return true;
}

bool longlist_append(Long_list *list, const char *text) { return longlist_insert(list, longlist_count(list), text); }

bool longlist_insert(Long_list *list, int index, const char *text) {
    if (index < 0 || index > longlist_count(list)) return false;
    Long_list_entry e;
    if (!store_text(list, text, &e)) return false;
    list->entries.insert(list->entries.begin() + index, e);
    // The new item's order number is the item count before the insertion: put at 1 in a fresh list
    // of three, the table becomes 0, 3, 1, 2.
    if (list->reorderable) list->order.insert(list->order.begin() + index, (uint32_t)list->entries.size() - 1);
    // Keeps the same item selected when it moves down one place; -1 is below any valid index and
    // stays.
    if (list->selection >= index) list->selection++;
    list->scroll_stale = true;
    return true;
}

bool longlist_delete(Long_list *list, int index) {
    if (index < 0 || index >= longlist_count(list)) return false;
    // Only the entry goes. Its text keeps its room in the block until the list is cleared or
    // filled again.
    list->entries.erase(list->entries.begin() + index);
    if (list->reorderable) list->order.erase(list->order.begin() + index);
    if (list->selection == index)
        list->selection = -1;
    else if (list->selection > index)
        list->selection--;
    list->scroll_stale = true;
    return true;
}

int longlist_count(const Long_list *list) { return (int)list->entries.size(); }

bool longlist_text(const Long_list *list, int index, std::string *out) {
    if (index < 0 || index >= longlist_count(list)) return false;
    const Long_list_entry &e = list->entries[(size_t)index];
    out->assign(long_list_entry_text(list, e), e.length);
    return true;
}

int longlist_find_prefix(const Long_list *list, int start, const char *text) {
    int n = longlist_count(list);
    if (n == 0 || !text) return -1;
    int len = (int)strlen(text);
    if (start < -1 || start >= n) start = -1;
    for (int k = 1; k <= n; k++) {
        // Each item is looked at once, the start item last: with 5 items and start 3 the order is
        // 4, 0, 1, 2, 3. A start of -1 begins at item 0.
        int i = (start + k) % n;
        const Long_list_entry &e = list->entries[(size_t)i];
        if (e.length >= len && str_nc_cmpn(long_list_entry_text(list, e), text, len) == 0) return i;
    }
    return -1;
}

int longlist_find_typed(const Long_list *list, const char *typed) {
    int len = (int)strlen(typed ? typed : "");
    if (len == 0) return -1;
    int lo = 0, hi = longlist_count(list);
    while (lo < hi) {  // first item not before the typed text
        int mid = lo + (hi - lo) / 2;
        if (str_nc_nq_cmpn(long_list_entry_text(list, list->entries[(size_t)mid]), typed, len) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search gives only the place where a match would stand, which may be past the end or hold
    // another text, so it is compared once more.
    if (lo < longlist_count(list) && str_nc_nq_cmpn(long_list_entry_text(list, list->entries[(size_t)lo]), typed, len) == 0)
        return lo;
    return -1;
}

int longlist_current(const Long_list *list) { return list->selection >= 0 ? list->selection : list->anchor; }

bool change_ll_selection(Long_list *list, int index) {
    int n = longlist_count(list);
    // Must come before the clamping, which would turn any index into 0 and select an item an empty
    // list does not have.
    if (n == 0) return false;
    index = std::max(0, std::min(index, n - 1));
    if (index == list->selection) return false;
    list->selection = index;
    bring_into_view(list, index);
    return true;
}

bool longlist_key(Long_list *list, int key) {
    int cur = longlist_current(list), n = longlist_count(list);
    // A page keeps one row of the old view; a window of one row still moves by one item.
    int step = std::max(list->full_rows - 1, 1);
    switch (key) {
    case KEY_HOME: return change_ll_selection(list, 0);
    case KEY_END: return change_ll_selection(list, n - 1);
    // May overshoot either end, as change_ll_selection clamps: from item 8 of 10, a step of 4 asks
    // for 12 and selects 9.
    case KEY_PAGE_DOWN: return change_ll_selection(list, cur + step);
    case KEY_PAGE_UP: return change_ll_selection(list, cur - step);
    case VK_DOWN:
    case VK_LEFT: return change_ll_selection(list, cur + 1);
    case VK_UP:
    case VK_RIGHT: return change_ll_selection(list, cur - 1);
    default: return false;
    }
}

void longlist_set_rows(Long_list *list, int client_height, int row_height) {
    if (row_height <= 0) row_height = 1;
    list->full_rows = std::max(client_height / row_height, 1);
    // Counts a partly shown last row too: height 100 with rows of 30 gives 3 full and 4 visible
    // rows, height 90 gives 3 of both.
    list->visible_rows = std::max((client_height - 1) / row_height + 1, 1);
    list->scroll_stale = true;
}

bool longlist_drag_start(Long_list *list) {
    if (!list->reorderable || list->selection < 0 || list->selection >= longlist_count(list)) return false;
    list->drag_from = list->selection;
    // The entry and its order number are held in the list while the item is out; its text stays in
    // the block.
    list->dragged = list->entries[(size_t)list->selection];
    list->dragged_order = list->order[(size_t)list->selection];
    list->entries.erase(list->entries.begin() + list->selection);
    list->order.erase(list->order.begin() + list->selection);
    list->selection = -1;
    list->dragging = true;
    return true;
}

void longlist_drag_drop(Long_list *list, int place) {
    if (!list->dragging) return;
    int n = longlist_count(list);
    // place counts in the list without the dragged item. Dragging B out of A, B, C, D leaves A, C,
    // D, and place 2 gives A, C, B, D with the order 0, 2, 1, 3; place 3 puts it at the end.
    if (place < 0) place = list->drag_from;
    place = std::max(0, std::min(place, n));
    list->entries.insert(list->entries.begin() + place, list->dragged);
    list->order.insert(list->order.begin() + place, list->dragged_order);
    list->selection = place;
    list->dragging = false;
    list->scroll_stale = true;
}

// Keeps max divided by the factor within 32000: 32000 gives 1, 32001 gives 2, 100000 gives 4, so
// its positions run to 25000.
int scroll_factor(int max) { return max > SCROLL_STEPS ? max / SCROLL_STEPS + 1 : 1; }

int scrposfromwl(uintptr_t wparam, int max) {
    // The message carries the position in 16 bits, already divided by the factor; multiplying
    // restores it to a multiple of the factor. With max 100000, position 10000 means item 40000.
    int pos = (int)((wparam >> 16) & 0xFFFF);
    return max >= SCROLL_STEPS + 1 ? pos * scroll_factor(max) : pos;
}
