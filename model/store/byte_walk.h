// The walk that reverses a container's multi-byte fields in memory, shared
// by the model part of the byte-order repair and its run-data part. Every
// field is reversed at most once and only inside the buffer: a count, index
// or length that leaves its section, or a second visit of a byte, fails the
// walk (ok false) and the file is refused.
#pragma once

#include <stdint.h>
#include <string.h>

#include <set>
#include <vector>

#include "model/store/model_records.h"
#include "model/store/node_kinds.h"
#include "runtime/blocks.h"

struct Stored_blk {
    size_t at = 0;       // byte offset of its header in the buffer
    uint32_t count = 0;  // words stored, header included
    bool compact = false;
    bool present() const { return count != 0; }
};

struct Byte_walk {
    uint8_t *b;
    size_t n;
    bool to_native;
    size_t pos = 0;
    bool ok = true;
    std::vector<uint8_t> touched;      // bytes reversed so far
    std::set<size_t> prefixes;         // size prefixes reversed (by byte offset)
    std::set<size_t> pieces;           // pieces whose contents were reversed

    Byte_walk(uint8_t *bytes, size_t size, bool native) : b(bytes), n(size), to_native(native), touched(size, 0) {}

    bool fail() { return ok = false; }
    bool claim(size_t at, size_t len) {
        if (!ok || at > n || len > n - at) return fail();
        for (size_t i = 0; i < len; i++)
            if (touched[at + i]) return fail();
        memset(&touched[at], 1, len);
        return true;
    }
    // Reverses the field at `at` and gives its native value.
    uint32_t r32(size_t at) {
        if (!claim(at, 4)) return 0;
        uint32_t v;
        memcpy(&v, b + at, 4);
        uint32_t s = __builtin_bswap32(v);
        memcpy(b + at, &s, 4);
        return to_native ? s : v;
    }
    uint16_t r16(size_t at) {
        if (!claim(at, 2)) return 0;
        uint16_t v;
        memcpy(&v, b + at, 2);
        uint16_t s = (uint16_t)(v >> 8 | v << 8);
        memcpy(b + at, &s, 2);
        return to_native ? s : v;
    }
    void r32s(size_t at, size_t words) {
        for (size_t i = 0; ok && i < words; i++) r32(at + 4 * i);
    }
    uint8_t byte(size_t at) { return at < n ? b[at] : (fail(), 0); }
    bool take(size_t len) {
        if (!ok || len > n - pos) return fail();
        pos += len;
        return true;
    }

    // A stored block at pos: header words 1..4 reversed, the guard checked
    // unless any guard is allowed, a compact block's free list repaired.
    Stored_blk block(bool any_guard) {
        Stored_blk k;
        k.at = pos;
        if (!ok || n - pos < 20) return fail(), k;
        uint8_t mark = b[pos + 2];
        uint32_t guard = r32(pos + 4);
        uint32_t count = r32(pos + 8);
        r32(pos + 12);
        r32(pos + 16);
        if (!ok || (!any_guard && guard != BLOCK_GUARD) || count < BLOCK_HEADER_WORDS) return fail(), k;
        if ((uint64_t)count * 4 > n - pos) return fail(), k;
        k.count = count;
        k.compact = mark == 'C' || mark == 'H';
        pos += (size_t)count * 4;
        if (k.compact) free_list(k);
        return k;
    }
    size_t word_at(const Stored_blk &k, uint32_t w) const { return k.at + 4 * (size_t)w; }
    // Body words 5..count-1, all 32-bit.
    void all_words(const Stored_blk &k) {
        if (k.present()) r32s(word_at(k, BLOCK_HEADER_WORDS), k.count - BLOCK_HEADER_WORDS);
    }
    // The size prefix of the compact piece at w (reversed once); its size,
    // 0 when it does not lie inside the block.
    uint32_t prefix(const Stored_blk &k, uint32_t w) {
        if (!k.present() || !k.compact || w < 6 || w >= k.count) return fail(), 0;
        size_t at = word_at(k, w) - 2;
        uint16_t size;
        if (prefixes.insert(at).second) {
            size = r16(at);
        } else {
            memcpy(&size, b + at, 2);
            if (!to_native) size = (uint16_t)(size >> 8 | size << 8);
        }
        if ((uint64_t)w * 4 + size > (uint64_t)k.count * 4) return fail(), 0;
        return size;
    }
    // The first visit of the piece at w, for work done once per piece.
    bool first_visit(const Stored_blk &k, uint32_t w) { return pieces.insert(word_at(k, w)).second; }

    void free_list(const Stored_blk &k) {
        size_t head = word_at(k, BLOCK_HEADER_WORDS);
        if (k.count <= BLOCK_HEADER_WORDS) return;
        uint32_t cur = r32(head), prev = BLOCK_HEADER_WORDS + 1;
        while (ok && cur != 0) {
            if (cur <= prev || cur >= k.count) return (void)fail();
            prefix(k, cur);
            prev = cur;
            cur = r32(word_at(k, cur));
        }
    }

    // An equation tree of the piece [first, end): kinds and distances as
    // 16-bit fields, the value or child distance as a 32-bit one. Native
    // kinds and values of the nodes go to *kinds and *values.
    void tree(size_t first, size_t end, std::vector<uint16_t> *kinds, std::vector<uint32_t> *values) {
        if (first >= end) return;
        size_t count = (end - first) / 8;
        kinds->assign(count, 0);
        values->assign(count, 0);
        std::vector<uint8_t> seen(count, 0);
        std::vector<size_t> stack{0};
        while (ok && !stack.empty()) {
            size_t i = stack.back();
            stack.pop_back();
            for (;;) {
                if (i >= count || seen[i]) return (void)fail();
                seen[i] = 1;
                size_t at = first + 8 * i;
                uint16_t kind = r16(at);
                int16_t next = (int16_t)r16(at + 2);
                uint32_t child = r32(at + 4);
                if (!ok) return;
                (*kinds)[i] = kind;
                (*values)[i] = child;
                if (kind < NODE_VALUE_KINDS && child) {
                    if ((uint64_t)i + child >= count) return (void)fail();
                    stack.push_back(i + child);
                }
                if (next == 0) break;
                int64_t j = (int64_t)i + next;
                if (j < 0 || j >= (int64_t)count) return (void)fail();
                i = (size_t)j;
            }
        }
    }

    // A lexical form in the piece [at, end): the operands of symbol and
    // number tokens reversed, texts skipped.
    void lex(size_t at, size_t end) {
        while (ok && at < end) {
            unsigned code = b[at++];
            if (code == 0) return;
            bool symbol = code == NK_LEX_SYMBOL || (code >= NK_CALL && code <= NK_NAME) ||
                          (code >= NK_DCALL_LEVEL && code <= NK_SUBDEF_CALL);
            if (symbol || code == NK_MACRO_LOCAL || code == NK_MACRO_LOCAL2 || code == NK_NUMBER) {
                if (end - at < 4) return (void)fail();
                r32(at);
                at += 4;
            } else if (code == NK_COMMENT || code == NK_TEXT || code == NK_LEX_TEXT) {
                const void *z = memchr(b + at, 0, end - at);
                if (!z) return (void)fail();
                at = (size_t)((const uint8_t *)z - b) + 1;
            } else if (code == NK_LEX_CHAR || code == NK_LEX_BLANKS) {
                at++;
            }
        }
    }
};

// The native copy of a structure that the walk reverses: read after the
// reversal when going to native order, before it otherwise.
template <class T, class F>
T native_copy(Byte_walk &w, size_t at, F reverse) {
    T out{};
    if (at > w.n || sizeof(T) > w.n - at) {
        w.fail();
        return out;
    }
    if (!w.to_native) memcpy(&out, w.b + at, sizeof(T));
    reverse();
    if (w.to_native && w.ok) memcpy(&out, w.b + at, sizeof(T));
    return out;
}

// Reverses the run data of a run file or dataset (kinds 'A', 'R', 'S', 'P')
// behind its symbol-table region: h is the container header and hd the
// Model_header in native order, kinds_at the position of the table's slot
// kinds in the buffer. False (the walk failed) when the run data is damaged.
bool reverse_run_data(Byte_walk &w, const Container_header &h, const Model_header &hd, size_t kinds_at);
