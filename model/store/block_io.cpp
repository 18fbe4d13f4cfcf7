// Stored blocks and sized handles: a Word_block is stored as its 20-byte
// header, with the capacity word replaced by the number of words stored
// (its first free index), followed by the used words; a sized handle is
// stored as it lies, its first word being its own size in bytes. Readers
// check every stored count against the bytes left in the file before they
// allocate, and the free list of every compact block before handing it out.
#include <string.h>

#include <algorithm>

#include "model/store/container.h"
#include "model/store/container_internal.h"
#include "runtime/errors.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

namespace {

constexpr uint64_t IO_PIECE = 1u << 30;  // the file layer takes int counts

// Words a block would store, repairing nothing: its first free index, or
// what a damaged header allows.
uint32_t stored_count(const Word_block_header *h) {
    uint32_t count = h->next_free;
    if (h->capacity != 0 && count > h->capacity) count = h->capacity;
    if (count < BLOCK_HEADER_WORDS) count = BLOCK_HEADER_WORDS;
    return count;
}

bool header_damaged(const Word_block_header *h) {
    return h->guard != BLOCK_GUARD || h->next_free < BLOCK_HEADER_WORDS ||
           (h->capacity != 0 && h->next_free > h->capacity);
}

}  // namespace

bool read_exact(int fd, void *buffer, uint64_t n) {
    char *p = (char *)buffer;
    while (n > 0) {
        int want = (int)(n < IO_PIECE ? n : IO_PIECE);
        int got = _v_read(fd, p, want);
        if (got <= 0) return false;
        p += got;
        n -= (uint64_t)got;
    }
    return true;
}

bool write_exact(int fd, const void *buffer, uint64_t n) {
    const char *p = (const char *)buffer;
    while (n > 0) {
        int want = (int)(n < IO_PIECE ? n : IO_PIECE);
        int put = _v_write(fd, p, want);
        if (put <= 0) return false;
        p += put;
        n -= (uint64_t)put;
    }
    return true;
}

uint64_t file_remaining(int fd) {
    long here = _v_lseek(fd, 0, 1);
    if (here < 0) return 0;
    long end = _v_lseek(fd, 0, 2);
    _v_lseek(fd, here, 0);
    return end > here ? (uint64_t)(end - here) : 0;
}

bool stored_header_ok(const Word_block_header *h) {
    if (h->capacity < BLOCK_HEADER_WORDS) return false;
    if (h->next_free < BLOCK_HEADER_WORDS || h->next_free > h->capacity) return false;
    if (h->paged > 1) return false;
    if (h->compact_mark != 0) {
        if (!is_compact_mark(h->compact_mark)) return false;
        // A compact block's plain allocator never hands out words.
        if (h->next_free != h->capacity) return false;
        if ((h->compact_mark == 'H') != (h->paged == 1)) return false;
    }
    return true;
}

bool compact_free_list_ok(const uint32_t *words, uint32_t count, std::vector<Free_span> *out) {
    // Word 5 is the list head; the first piece starts at 7 with its size in
    // the upper half of word 6; the end marker is the last word.
    if (count < 8) return false;
    uint32_t prev = 6;
    uint32_t cur = words[5];
    for (;;) {
        if (cur <= prev || cur >= count) return false;
        uint32_t size = words[cur - 1] >> 16;
        uint32_t link = words[cur];
        if (cur == count - 1) return size == 0 && link == 0;
        // The piece ends before the size field of the next free piece (the
        // end marker's size field at the latest).
        if (link <= cur || link >= count) return false;
        if ((uint64_t)cur * 4 + size > (uint64_t)link * 4 - 2) return false;
        if (out) out->push_back(Free_span{cur, size});
        prev = cur;
        cur = link;
    }
}

// ------------------------------------------------------------ writing

int write_blk_counted(Block_slot slot, int fd, uint64_t *written) {
    if (written) *written = 0;
    if (!slot || !*slot) return 1;
    Word_block_header *h = block_header(slot);
    if (header_damaged(h)) {
        // Repair what the write relies on: the guard, and a first free
        // index inside the block.
        h->guard = BLOCK_GUARD;
        v_error(10, "%s", fsid2str(2586));
        uint32_t count = stored_count(h);
        h->next_free = count;
        if (h->capacity == 0) h->capacity = count;
    }
    uint32_t count = h->next_free;
    // The stored header says the block ends where its pieces end. The
    // block itself is left as it is: a run writes the model while the
    // window thread reads it.
    Word_block_header head = *h;
    head.capacity = count;
    const uint64_t head_bytes = std::min<uint64_t>(sizeof head, (uint64_t)count * 4);
    bool ok = write_exact(fd, &head, head_bytes) &&
              write_exact(fd, (const char *)*slot + head_bytes, (uint64_t)count * 4 - head_bytes);
    if (ok && written) *written = (uint64_t)count * 4;
    return ok ? 1 : 0;
}

int _write_blk(Block_slot slot, int fd) { return write_blk_counted(slot, fd, nullptr); }

uint32_t _blk_to_bytes(Block_slot slot, void *buffer, uint32_t max, uint32_t copy) {
    if (!slot || !*slot) return 0;
    const Word_block_header *h = block_header(slot);
    uint32_t count = header_damaged(h) ? stored_count(h) : h->next_free;
    uint64_t bytes = (uint64_t)count * 4;
    if (bytes > max || (buffer && copy < sizeof(Word_block_header))) return 0;
    if (buffer) {
        memcpy(buffer, *slot, (size_t)std::min<uint64_t>(bytes, copy));
        Word_block_header *out = (Word_block_header *)buffer;
        out->guard = BLOCK_GUARD;
        out->capacity = count;
        out->next_free = count;
    }
    return (uint32_t)bytes;
}

int _sized_handle_write(const void *handle, int fd) {
    if (!handle) return 0;
    uint32_t size;
    memcpy(&size, handle, 4);
    // The size word must describe the handle it lies in.
    if (size < 4 || size > _handle_size(handle)) return 0;
    return write_exact(fd, handle, size) ? 1 : 0;
}

// ------------------------------------------------------------ reading

Block_slot read_blk_within(int fd, uint64_t remaining, uint64_t *taken) {
    Word_block_header h;
    if (remaining < sizeof h || !read_exact(fd, &h, sizeof h)) {
        v_error(5, "%s", fsid2str(1735));
        return nullptr;
    }
    if (h.guard != BLOCK_GUARD) {
        v_error(5, "%s", fsid2str(1738));
        return nullptr;
    }
    if (!stored_header_ok(&h)) {
        v_error(5, fsid2str(MSG_BLOCK_HEADER_DAMAGED), h.capacity);
        return nullptr;
    }
    // The body must be in the file before anything is allocated for it.
    uint64_t body = ((uint64_t)h.capacity - BLOCK_HEADER_WORDS) * 4;
    if (body > remaining - sizeof h) {
        v_error(5, "%s", fsid2str(1736));
        return nullptr;
    }
    Block_slot slot = hblk_start_filled((uint32_t)body);
    memcpy(*slot, &h, sizeof h);
    if (!read_exact(fd, *slot + BLOCK_HEADER_WORDS, body)) {
        _hblk_clear(slot);
        v_error(5, "%s", fsid2str(1736));
        return nullptr;
    }
    if (is_compact_mark(h.compact_mark) && !compact_free_list_ok(*slot, h.capacity, nullptr)) {
        _hblk_clear(slot);
        v_error(5, fsid2str(MSG_BLOCK_HEADER_DAMAGED), h.capacity);
        return nullptr;
    }
    if (taken) *taken = body + sizeof h;
    return slot;
}

Block_slot _read_blk(int fd) { return read_blk_within(fd, file_remaining(fd), nullptr); }

void *read_sized_within(int fd, uint64_t remaining, int *why, uint64_t *taken) {
    uint32_t size = 0;
    *why = 0;
    if (remaining < 4 || !read_exact(fd, &size, 4) || size < SIZED_HANDLE_MIN || size > SIZED_HANDLE_MAX) {
        v_error(5, "%s", fsid2str(1740));
        *why = 1;
        return nullptr;
    }
    // A body the file cannot hold is a short read: nothing is allocated.
    if (size - 4 > remaining - 4) {
        *why = 2;
        return nullptr;
    }
    void *h = _handle_alloc(size);
    memcpy(h, &size, 4);
    if (!read_exact(fd, (char *)h + 4, size - 4)) {
        _handle_free(h);
        *why = 2;
        return nullptr;
    }
    if (taken) *taken = size;
    return h;
}

void *_sized_handle_read(int fd) {
    int why;
    return read_sized_within(fd, file_remaining(fd), &why, nullptr);
}

uint32_t _blk_from_bytes(const void *bytes, uint32_t length, Block_slot *slot_out) {
    if (slot_out) *slot_out = nullptr;
    Word_block_header h;
    if (!bytes || length < sizeof h) return 0;
    memcpy(&h, bytes, sizeof h);
    if (h.guard != BLOCK_GUARD || !stored_header_ok(&h)) return 0;
    uint64_t total = (uint64_t)h.capacity * 4;
    if (total > length) return 0;
    Block_slot slot = hblk_start_filled((uint32_t)(total - sizeof h));
    memcpy(*slot, bytes, (size_t)total);
    if (is_compact_mark(h.compact_mark) && !compact_free_list_ok(*slot, h.capacity, nullptr)) {
        _hblk_clear(slot);
        return 0;
    }
    if (slot_out)
        *slot_out = slot;
    else
        _hblk_clear(slot);
    return (uint32_t)total;
}
