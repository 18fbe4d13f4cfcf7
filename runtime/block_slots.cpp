// Block slots: the words that hold the current address of each word block.
// A slot's address is its block's identity; slots come from pages of 50
// chained through a link word, and a cleared slot is handed out again.
#include "runtime/blocks.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pool_memory.h"
#include "runtime/pools.h"

namespace {

constexpr int SLOTS_PER_PAGE = 50;

// A page of slots: a heap handle of 51 pointer-sized words.
struct Slot_page {
    Block_base slots[SLOTS_PER_PAGE];
    Slot_page *next;
};
static_assert(sizeof(Slot_page) == 51 * sizeof(void *), "50 slots and a link word");

inline Slot_page *first_page() { return (Slot_page *)SS.slot_pages; }
inline Slot_page *search_page() { return (Slot_page *)SS.slot_page; }

}  // namespace

Block_slot new_blk_ptr() {
    int i = SS.slot_index;
    Slot_page *last = nullptr;
    for (Slot_page *p = search_page(); p; p = p->next, i = 0) {
        for (; i < SLOTS_PER_PAGE; i++) {
            if (!p->slots[i]) {
                SS.slot_page = (uintptr_t *)p;
                SS.slot_index = i + 1;
                return &p->slots[i];
            }
        }
        last = p;
    }
    Slot_page *fresh = (Slot_page *)_handle_alloc_raw(sizeof(Slot_page));
    if (!fresh) v_error(9, fsid2str(208));
    if (!last)
        for (last = first_page(); last && last->next; last = last->next) {
        }
    if (last)
        last->next = fresh;
    else
        SS.slot_pages = (uintptr_t *)fresh;
    SS.slot_page = (uintptr_t *)fresh;
    SS.slot_index = 1;
    return &fresh->slots[0];
}

// Frees the block's memory and gives its slot back; the search for free
// slots moves back to it.
void _hblk_clear(Block_slot slot) {
    if (!slot) return;
    if (*slot) pool_mem_free(*slot);
    int index = 0;
    bool before_search = true;
    Slot_page *page = nullptr;
    for (Slot_page *p = first_page(); p; p = p->next) {
        if ((uintptr_t *)p == SS.slot_page) before_search = false;
        if (slot >= &p->slots[0] && slot < &p->slots[SLOTS_PER_PAGE]) {
            index = (int)(slot - &p->slots[0]);
            page = p;
            break;
        }
    }
    // A slot that belongs to no page is not ours to change.
    if (!page) return;
    *slot = nullptr;
    if (before_search) {
        SS.slot_page = (uintptr_t *)page;
        SS.slot_index = index;
    } else if ((uintptr_t *)page == SS.slot_page && index < SS.slot_index) {
        SS.slot_index = index;
    }
}

void _cblk_clear(Block_slot slot) { _hblk_clear(slot); }

void _clean_all_memory() {
    Slot_page *p = first_page();
    while (p) {
        Slot_page *next = p->next;
        _handle_free(p);
        p = next;
    }
    SS.slot_pages = nullptr;
    SS.slot_page = nullptr;
    SS.slot_index = 0;
    if (SS.ini_path) {
        _handle_free(SS.ini_path);
        SS.ini_path = nullptr;
    }
}
