// The handle table: blocks of 1000 slots, each slot holding an object
// pointer and a generation. A handle encodes the slot number and the
// generation it was given under, so a handle kept past its object's release
// is refused even after the slot has a new owner.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "winapi/winapi_internal.h"

namespace {

struct HandleSlot {
    void *object;
    uint32_t generation;
    uint32_t permanent;
};

struct HandleSlotBlock {
    int32_t first_free_hint;  // 0..1000; 1000 = found full
    HandleSlotBlock *next;
    int index;                // position in the chain
    HandleSlot slots[HANDLE_BLOCK_SLOTS];
};

HandleSlotBlock *First_hc;
HandleSlotBlock *Cur_hc;   // every block before it is full
std::vector<HandleSlotBlock *> Blocks;
uint32_t Fresh_generation = 1;  // generation of the slots of a new block
uint32_t Max_generation = 1;

HANDLE encode(int block, int slot, uint32_t generation) {
    uintptr_t number = (uintptr_t)block * HANDLE_BLOCK_SLOTS + (uintptr_t)slot + 1;
    return (HANDLE)(((uintptr_t)generation << 32) | number);
}

// The slot a handle names, when its generation is the slot's current one.
HandleSlot *decode(HANDLE handle) {
    uintptr_t value = (uintptr_t)handle;
    uintptr_t number = value & 0xFFFFFFFFu;
    if (number == 0) return nullptr;
    uintptr_t index = number - 1;
    uintptr_t block = index / HANDLE_BLOCK_SLOTS;
    if (block >= Blocks.size()) return nullptr;
    HandleSlot *slot = &Blocks[block]->slots[index % HANDLE_BLOCK_SLOTS];
    if (slot->generation != (uint32_t)(value >> 32)) return nullptr;
    return slot;
}

HandleSlotBlock *append_block() {
    auto *block = (HandleSlotBlock *)calloc(1, sizeof(HandleSlotBlock));
    if (!block) return nullptr;
    for (HandleSlot &s : block->slots) s.generation = Fresh_generation;
    block->index = (int)Blocks.size();
    Blocks.push_back(block);
    if (block->index > 0) Blocks[block->index - 1]->next = block;
    if (!First_hc) First_hc = block;
    return block;
}

// A free slot, searched from Cur_hc on; a new block when all are full.
bool find_free(HandleSlotBlock **found_block, int *found_slot) {
    for (int round = 0; round < 2; round++) {
        if (!Cur_hc) {
            Cur_hc = append_block();
            if (!Cur_hc) return false;
        }
        for (HandleSlotBlock *b = Cur_hc; b; b = b->next) {
            for (int i = b->first_free_hint; i < HANDLE_BLOCK_SLOTS; i++) {
                if (!b->slots[i].object) {
                    Cur_hc = b;
                    b->first_free_hint = i + 1;
                    *found_block = b;
                    *found_slot = i;
                    return true;
                }
            }
            b->first_free_hint = HANDLE_BLOCK_SLOTS;
        }
        Cur_hc = nullptr;
    }
    return false;
}

HANDLE place(void *object, bool permanent) {
    HandleSlotBlock *block;
    int slot;
    if (!find_free(&block, &slot)) return nullptr;
    block->slots[slot].object = object;
    block->slots[slot].permanent = permanent;
    return encode(block->index, slot, block->slots[slot].generation);
}

}  // namespace

HANDLE v_handle_alloc(uint32_t size, void *object, uint32_t kind) {
    if (size < sizeof(ObjectHeader)) size = sizeof(ObjectHeader);
    void *memory = object ? object : calloc(1, size);
    if (!memory) return nullptr;
    auto *header = (ObjectHeader *)memory;
    header->kind = kind;
    header->size = size;
    header->magic = OBJECT_MAGIC;
    HANDLE handle = place(memory, false);
    if (!handle && !object) free(memory);
    return handle;
}

HANDLE v_handle_permanent(ObjectHeader *object) {
    if (!object) return nullptr;
    object->magic = OBJECT_MAGIC;
    return place(object, true);
}

void v_handle_release(HANDLE handle) {
    HandleSlot *slot = decode(handle);
    if (!slot || !slot->object || slot->permanent) return;
    free(slot->object);
    slot->object = nullptr;
    if (++slot->generation == 0) slot->generation = 1;
    if (slot->generation > Max_generation) Max_generation = slot->generation;
    uintptr_t index = ((uintptr_t)handle & 0xFFFFFFFFu) - 1;
    HandleSlotBlock *block = Blocks[index / HANDLE_BLOCK_SLOTS];
    int i = (int)(index % HANDLE_BLOCK_SLOTS);
    if (i < block->first_free_hint) block->first_free_hint = i;
    if (!Cur_hc || block->index < Cur_hc->index) Cur_hc = block;
}

void *v_handle_object(HANDLE handle, uint32_t kind) {
    HandleSlot *slot = decode(handle);
    if (!slot || !slot->object) return nullptr;
    auto *header = (ObjectHeader *)slot->object;
    if (header->magic != OBJECT_MAGIC) return nullptr;
    if (kind && header->kind != kind) return nullptr;
    return slot->object;
}

void v_handle_set_object(HANDLE handle, void *object) {
    HandleSlot *slot = decode(handle);
    if (slot && slot->object && object) slot->object = object;
}

long v_handle_slot(HANDLE handle) {
    uintptr_t number = (uintptr_t)handle & 0xFFFFFFFFu;
    if (number == 0 || (number - 1) / HANDLE_BLOCK_SLOTS >= Blocks.size()) return -1;
    return (long)(number - 1);
}

int v_handle_block_count() { return (int)Blocks.size(); }

int KestroIsWindow(HWND window) {
    ON_UI_THREAD(KestroIsWindow, window);
    return v_handle_object(window, KIND_WINDOW) ? 1 : 0;
}

void vwin_startup() {}

void vwin_cleanup() {
    wake_ui_thread();
    for (HandleSlotBlock *b : Blocks) free(b);
    Blocks.clear();
    First_hc = Cur_hc = nullptr;
    // Handles kept from before never match a slot of the new table.
    Fresh_generation = Max_generation = Max_generation + 1;
    window_classes_clear();
}
