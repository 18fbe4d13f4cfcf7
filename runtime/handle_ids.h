// Handle ids: 32-bit stand-ins for addresses that must live inside word
// blocks, stored records and other 32-bit word arrays (a model header's
// block handles, code words that name a live object). Id 0 is "none".
// Lookups take no lock: the table grows in fixed pages that never move.
#pragma once

#include <stdint.h>

uint32_t handle_id_put(void *object);           // a new id for object (null gives 0)
void *handle_id_get(uint32_t id);               // null for 0, unknown or dropped ids
void handle_id_set(uint32_t id, void *object);  // the object moved
void handle_id_drop(uint32_t id);               // the id may be reused

template <class T>
inline T *handle_id_as(uint32_t id) {
    return (T *)handle_id_get(id);
}
