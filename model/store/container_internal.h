// Helpers shared by the container reader, writer and validation pass: exact
// reads and writes on file ids, stored-block checks and the free list of a
// compact block.
#pragma once

#include <stdint.h>

#include <vector>

#include "model/store/model_records.h"
#include "runtime/blocks.h"

// Reads or writes exactly n bytes (in pieces the file layer accepts); false
// on a short transfer.
bool read_exact(int fd, void *buffer, uint64_t n);
bool write_exact(int fd, const void *buffer, uint64_t n);

// Bytes between the file's current position and its end (0 when unknown).
uint64_t file_remaining(int fd);

// _read_blk with the bytes left in the file known: a block whose stored
// count claims more than that is refused (message 1736) before anything is
// allocated. *taken (when not null) gets the bytes read on success.
Block_slot read_blk_within(int fd, uint64_t remaining, uint64_t *taken);

// _write_blk that also gives the number of bytes written.
int write_blk_counted(Block_slot slot, int fd, uint64_t *written);

// A free piece of a compact block: word index and byte size.
struct Free_span {
    uint32_t index;
    uint32_t size;
};

// Checks a stored block header for what the allocators rely on: a word
// count of at least 5, a first free index inside it (equal to it for a
// compact block), a known compact mark and paged flag. The guard is checked
// by the caller.
bool stored_header_ok(const Word_block_header *h);

// Walks the free list of a compact block of count words: links strictly
// ascending, every free piece inside the block and before the next one, the
// list ending at the end marker (index count - 1, size 0, link 0). The free
// pieces (end marker excluded) go to out when it is not null.
bool compact_free_list_ok(const uint32_t *words, uint32_t count, std::vector<Free_span> *out);

inline bool is_compact_mark(uint8_t mark) { return mark == 'C' || mark == 'H'; }

// A sized handle read with the bytes left in the file known. *why gets 0
// when read, 1 when the size word is missing or out of range (message 1740
// given), 2 when the body is not in the file (no message); *taken the bytes
// read.
void *read_sized_within(int fd, uint64_t remaining, int *why, uint64_t *taken);

// A compact block seen through its free list, for checking word indexes.
struct Compact_map {
    const uint32_t *w = nullptr;
    uint32_t cap = 0;
    std::vector<Free_span> free;
    // Where the last lookup found its first free piece after the piece
    // asked for: checks walk a block mostly forwards, so the next lookup
    // usually finds its place there or one further on.
    mutable size_t hint = 0;

    bool present() const { return w != nullptr; }
    // Null or empty slot: absent, true. False when the block is not a sound
    // compact block.
    bool init(Block_slot b);
    // True when idx is an allocated piece: inside the block, clear of the
    // free pieces. Its byte size goes to *size when not null.
    bool piece(uint32_t idx, uint32_t *size) const;
    // An allocated piece holding a text that ends inside it.
    bool text(uint32_t idx) const;

private:
    // The position in free of the first free piece after idx (searched).
    __attribute__((noinline)) size_t free_after(uint32_t idx) const;
};

// The object offsets of a sketch view (slots 1 .. count - 1): each 0 or an
// allocated piece of the object block large enough for an object head, and
// no object named twice.
bool view_offsets_ok(const Compact_map &objects, const uint32_t *offsets, uint32_t count);

// The handle words of a Model_header in header order (i from 0), null past
// the last: in memory they hold handle ids, in a file presence marks.
inline uint32_t *model_handle_word(Model_header *hd, int i) {
    uint32_t *words[] = {&hd->equations,  &hd->lex_forms,     &hd->comments,     &hd->names,       &hd->shapes,
                         &hd->units_recs, &hd->ranges,        &hd->user_lists,   &hd->views,       &hd->sorted,
                         &hd->hash,       &hd->hash_overflow, &hd->lookups,      &hd->lookup_data, &hd->string_values,
                         &hd->values,     &hd->slot_kinds,    &hd->settings_rec, &hd->protection,  &hd->extension};
    return i < (int)(sizeof words / sizeof words[0]) ? words[i] : nullptr;
}
