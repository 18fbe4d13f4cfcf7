// Handle ids: 32-bit stand-ins for addresses that must live inside word
// blocks, stored records and other 32-bit word arrays (a model header's
// block handles, code words that name a live object). Id 0 is "none".
// Lookups take no lock: the table grows in fixed pages that never move.
#pragma once

#include <stdint.h>

#include <atomic>

uint32_t handle_id_put(void *object);           // a new id for object (null gives 0)
void handle_id_set(uint32_t id, void *object);  // the object moved
void handle_id_drop(uint32_t id);               // the id may be reused

// The table: pages of 4096 entries, made as ids reach them and never moved.
namespace handle_table {
constexpr uint32_t PAGE_BITS = 12;
constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;
constexpr uint32_t MAX_PAGES = 4096;  // 16 million live ids
extern std::atomic<std::atomic<void *> *> pages[MAX_PAGES];
}  // namespace handle_table

// Null for 0, unknown or dropped ids. Inline: the model's records are
// reached through their ids at every step of the analysis.
inline void *handle_id_get(uint32_t id) {
    using namespace handle_table;
    const uint32_t page = id >> PAGE_BITS;
    if (id == 0 || page >= MAX_PAGES) return nullptr;
    std::atomic<void *> *p = pages[page].load(std::memory_order_acquire);
    return p ? p[id & (PAGE_SIZE - 1)].load() : nullptr;
}

template <class T>
inline T *handle_id_as(uint32_t id) {
    return (T *)handle_id_get(id);
}
