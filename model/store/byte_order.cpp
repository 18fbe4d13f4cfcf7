// Byte-order repair: a model or run data file written on a machine of the
// other byte order is read whole, every multi-byte field of every section reversed in
// memory (the walk knows each stored structure down to its field widths),
// and the native copy checked by the ordinary reader before it takes the
// file's place. The same walk run the other way writes a model in the other
// byte order, which is how such files are made for tests.
//
// Every count, index and length the walk follows is checked against the
// section it lies in, and every byte is reversed at most once: a file that
// breaks either is refused (message 1741) and nothing is written.
#include "model/store/byte_order.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/store/byte_walk.h"
#include "model/store/container.h"
#include "model/store/container_internal.h"
#include "model/store/store.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "runtime/vfile.h"

namespace {

// Largest foreign file the repair reads into memory.
constexpr uint64_t REPAIR_MAX_BYTES = 1ull << 30;
constexpr int MSG_CANNOT_BE_WRITTEN = 874;  // "%s cannot be written"

struct Model_walk {
    explicit Model_walk(Byte_walk &walk) : w(walk) {}
    Byte_walk &w;
    Model_header hd{};
    Stored_blk model, names, shapes, units, ranges, users, equations, lexes, comments, strings;
    std::vector<uint32_t> sorted;
    // Native symbol records by word index (only those walked: a table the
    // size of the block would take many times the file's size).
    std::unordered_map<uint32_t, Symbol_record> syms;

    bool valid_sym(uint32_t s) const { return syms.count(s) != 0; }
    // A symbol not walked reads as an empty record (the walk has failed then).
    const Symbol_record &sym(uint32_t s) const {
        static const Symbol_record none{};
        const auto found = syms.find(s);
        return found != syms.end() ? found->second : none;
    }

    void header() {
        w.claim(80, 4);  // byte order and version, checked and set by the caller
        w.r32s(88, (160 - 88) / 4);
    }

    void model_block() {
        model = w.block(false);
        if (!w.ok) return;
        size_t base = w.word_at(model, MODEL_HEADER_WORD);
        if (model.count < FIRST_SYMBOL_WORD) return (void)w.fail();
        hd = native_copy<Model_header>(w, base, [&] {
            w.r32s(base, (144 - 20) / 4);
            for (int i = 0; i < 8; i++) w.r16(base + (144 - 20) + 2 * i);
        });
        syms.clear();
        uint32_t p = symbol_walk_first();
        for (uint32_t i = 0; w.ok && i < hd.n_symbols; i++, p = symbol_walk_next(p)) {
            if ((uint64_t)p + SYMBOL_WORDS > model.count) return (void)w.fail();
            size_t at = w.word_at(model, p);
            uint32_t name;
            memcpy(&name, w.b + at, 4);
            if (w.to_native) name = __builtin_bswap32(name);
            if (!name) continue;
            uint8_t type = w.b[at + 60];
            syms[p] = native_copy<Symbol_record>(w, at, [&] {
                w.r32s(at, 13);
                if (symbol_has_descriptors(type)) {
                    w.r16(at + 52);
                    w.r16(at + 54);
                } else if (type < FN_PLAIN) {
                    w.r16(at + 52);
                } else {
                    w.r32(at + 52);
                }
                w.r16(at + 56);
                w.r16(at + 58);
            });
        }
    }

    void sorted_index() {
        size_t at = w.pos;
        if (!w.take((size_t)hd.n_symbols * 4)) return;
        sorted.resize(hd.n_symbols);
        sym_lexes.assign(sorted.size(), {});
        for (uint32_t i = 0; w.ok && i < hd.n_symbols; i++) {
            sorted[i] = w.r32(at + 4 * (size_t)i);
            if (!valid_sym(sorted[i])) w.fail();
        }
    }

    void shape_chain() {
        std::vector<uint8_t> seen(shapes.count, 0);
        for (uint32_t idx = 5; w.ok && idx;) {
            if ((uint64_t)idx + 27 > shapes.count || seen[idx]) return (void)w.fail();
            seen[idx] = 1;
            size_t at = w.word_at(shapes, idx);
            uint32_t next = w.r32(at);
            w.r32s(at + 4, 25);
            w.r16(at + 104);
            w.r16(at + 106);
            idx = next;
        }
    }

    void units_chain() {
        std::vector<uint8_t> seen(units.count, 0);
        for (uint32_t idx = 5; w.ok && idx;) {
            if ((uint64_t)idx + 2 > units.count || seen[idx]) return (void)w.fail();
            seen[idx] = 1;
            size_t at = w.word_at(units, idx);
            uint32_t next = w.r32(at);
            uint32_t ids = (uint32_t)w.r16(at + 4) + w.r16(at + 6);
            if ((uint64_t)idx + 2 + ids > units.count) return (void)w.fail();
            w.r32s(at + 8, ids);
            idx = next;
        }
    }

    // Sketch views: headers, offsets, object blocks and picture data.
    void views() {
        if (hd.view_count < 0) return (void)w.fail();
        size_t first = w.pos;
        if (!w.take((size_t)hd.view_count * SKETCH_VIEW_BYTES)) return;
        for (int k = 0; w.ok && k < hd.view_count; k++) {
            size_t at = first + (size_t)k * SKETCH_VIEW_BYTES;
            Sketch_view_header v = native_copy<Sketch_view_header>(w, at, [&] {
                w.r32s(at, 7);
                w.r16(at + 64);
                w.r16(at + 66);
                w.r32(at + 68);
            });
            if (!v.offsets) continue;
            if (v.n_objects > v.capacity) {
                v_error(5, "%s", fsid2str(1741));
                return (void)w.fail();
            }
            size_t off_at = w.pos;
            if (!w.take((size_t)v.n_objects * 4)) return;
            std::vector<uint32_t> offsets(v.n_objects);
            for (uint32_t i = 0; i < v.n_objects; i++) offsets[i] = w.r32(off_at + 4 * (size_t)i);
            Stored_blk objects = w.block(false);
            if (!w.ok || !objects.compact) return (void)w.fail();
            std::vector<uint8_t> types(v.n_objects, 0);
            for (uint32_t i = 1; w.ok && i < v.n_objects; i++) {
                if (!offsets[i]) continue;
                uint32_t size = w.prefix(objects, offsets[i]);
                if (!w.ok || size < 8 || !w.first_visit(objects, offsets[i])) return (void)w.fail();
                size_t o = w.word_at(objects, offsets[i]);
                w.r16(o);
                uint8_t type = w.byte(o + 2);
                types[i] = type;
                object_fields(o, size, type);
            }
            if (!v.has_pictures) continue;
            for (uint32_t i = 1; w.ok && i < v.n_objects; i++) {
                if (!offsets[i]) continue;
                if (types[i] >= 30 && types[i] <= 39) picture_handle(types[i] == 30);
                else if (types[i] >= 40 && types[i] <= 47) w.block(false);
            }
        }
    }
    void object_fields(size_t o, uint32_t size, uint8_t type) {
        auto need = [&](size_t end) { return end <= size ? true : w.fail(); };
        if (type == 1) {
            if (!need(16)) return;
            w.r16(o + 4);
            w.r16(o + 6);
            uint8_t points = w.byte(o + 13);
            if (!need(16 + (size_t)points * 4)) return;
            for (size_t i = 0; i < (size_t)points * 2; i++) w.r16(o + 16 + 2 * i);
            if (w.byte(o + 12)) {
                if (!need(16 + (size_t)points * 4 + 8)) return;
                w.r32s(o + 16 + (size_t)points * 4, 2);
            }
        } else if (type >= 10) {
            if (!need(20)) return;
            w.r32(o + 4);
            for (int i = 0; i < 4; i++) w.r16(o + 8 + 2 * i);
            if (w.byte(o + 19)) {
                if (!need(36)) return;
                w.r32s(o + 24, 3);
            }
        }
    }
    void picture_handle(bool with_head) {
        size_t at = w.pos;
        if (w.n - at < 4) return (void)w.fail();
        uint32_t size = w.r32(at);
        if (size < SIZED_HANDLE_MIN || size > SIZED_HANDLE_MAX || !w.take(size)) return (void)w.fail();
        if (!with_head) return;
        if (size < 58) return (void)w.fail();
        w.r16(at + 4);
        w.r32(at + 6);
        w.r16(at + 10);
        w.r16(at + 12);
        w.r32(at + 14);
        w.r32s(at + 18, 3);
        w.r16(at + 30);
        w.r16(at + 32);
        w.r32s(at + 34, 6);
    }

    // The model settings record: its fixed part, entries and blocks.
    void settings_record() {
        size_t at = w.pos;
        if (!w.take(MODEL_SETTINGS_FIXED)) return;
        uint32_t words[28];
        for (int i = 0; i < 28; i++) words[i] = w.r32(at + 4 * (size_t)i);
        uint32_t in_use = words[96 / 4], n = words[100 / 4];
        if (in_use > n) return (void)w.fail();
        size_t entries = w.pos;
        if (!w.take((size_t)n * SETTINGS_ENTRY_BYTES)) return;
        Stored_blk blocks[SETTINGS_BLOCKS];
        for (int i = 0; w.ok && i < SETTINGS_BLOCKS; i++)
            if (words[i]) blocks[i] = w.block(false);
        for (uint32_t i = 0; w.ok && i < in_use; i++) {
            size_t e = entries + (size_t)i * SETTINGS_ENTRY_BYTES;
            uint32_t piece = w.r32(e);
            w.r32(e + 4);
            w.r16(e + 8);
            uint8_t which = w.byte(e + 10);
            if (!piece) continue;
            if (which >= SETTINGS_BLOCKS || !blocks[which].present()) return (void)w.fail();
            w.prefix(blocks[which], piece);
        }
    }

    // Native facts of an equation record kept for the lexical forms.
    struct Eq_seen {
        uint32_t lex;
        uint32_t next;
        uint32_t macro_sym;  // the symbol of a ":MACRO:" root, 0 otherwise
    };

    // One Eq_record at idx: size prefix, head, tree.
    bool eq_record(uint32_t idx, Eq_seen *out) {
        uint32_t size = w.prefix(equations, idx);
        if (!w.ok || size < sizeof(Eq_record) || !w.first_visit(equations, idx)) return w.fail();
        size_t at = w.word_at(equations, idx);
        Eq_record head = native_copy<Eq_record>(w, at, [&] { w.r32s(at, 4); });
        std::vector<uint16_t> kinds;
        std::vector<uint32_t> values;
        w.tree(at + sizeof(Eq_record), at + size, &kinds, &values);
        out->lex = head.lex;
        out->macro_sym = 0;
        out->next = head.next;
        for (size_t i = 0; w.ok && i < kinds.size();) {
            if (kinds[i] != NK_COMMENT && kinds[i] != NK_IGNORE) {
                if (kinds[i] == SYM_MACRO) out->macro_sym = values[i];
                break;
            }
            int16_t next;
            memcpy(&next, w.b + at + sizeof(Eq_record) + 8 * i + 2, 2);
            if (!w.to_native) next = (int16_t)__builtin_bswap16((uint16_t)next);
            if (next == 0) break;
            i = (size_t)((int64_t)i + next);
        }
        return w.ok;
    }

    // Per sorted position: lexical forms of its records (none when the
    // model has no equation block).
    std::vector<std::vector<uint32_t>> sym_lexes;
    std::set<uint32_t> macros_done;

    void macro(uint32_t s, std::vector<uint32_t> *lexes) {
        if (!valid_sym(s)) return (void)w.fail();
        uint32_t idx = sym(s).units;
        if (!macros_done.insert(idx).second) return;
        uint32_t size = w.prefix(equations, idx);
        if (!w.ok || size < 24) return (void)w.fail();
        size_t at = w.word_at(equations, idx);
        uint32_t m[6];
        for (int i = 0; i < 6; i++) m[i] = w.r32(at + 4 * (size_t)i);
        uint64_t entries = (uint64_t)m[0] + m[1] + m[2] + 1;
        if (24 + entries * 32 > size) return (void)w.fail();
        for (uint64_t i = 0; w.ok && i < entries; i++) {
            size_t e = at + 24 + 32 * (size_t)i;
            uint32_t word[7];
            for (int k = 0; k < 7; k++) word[k] = w.r32(e + 4 * (size_t)k);
            if (word[2]) {
                Eq_seen seen;
                if (eq_record(word[2], &seen) && seen.lex) lexes->push_back(seen.lex);
            }
            if (word[3]) {
                uint32_t tsize = w.prefix(equations, word[3]);
                if (!w.ok || !w.first_visit(equations, word[3])) return (void)w.fail();
                std::vector<uint16_t> kinds;
                std::vector<uint32_t> values;
                size_t t = w.word_at(equations, word[3]);
                w.tree(t, t + tsize, &kinds, &values);
            }
            if (word[4]) lexes->push_back(word[4]);
        }
    }

    void equation_chains() {
        for (size_t i = 0; w.ok && i < sorted.size(); i++) {
            std::set<uint32_t> chain;
            for (uint32_t idx = sym(sorted[i]).first_eq; w.ok && idx;) {
                if (!chain.insert(idx).second) return (void)w.fail();
                Eq_seen seen;
                if (!eq_record(idx, &seen)) return;
                if (seen.lex) sym_lexes[i].push_back(seen.lex);
                if (seen.macro_sym) macro(seen.macro_sym, &sym_lexes[i]);
                idx = seen.next;
            }
        }
    }

    void lexical_forms() {
        for (size_t i = 0; w.ok && i < sorted.size(); i++) {
            std::vector<uint32_t> all = sym_lexes[i];
            if (sym(sorted[i]).lex) all.push_back(sym(sorted[i]).lex);
            for (uint32_t idx : all) {
                uint32_t size = w.prefix(lexes, idx);
                if (!w.ok) return;
                if (!w.first_visit(lexes, idx)) continue;
                size_t at = w.word_at(lexes, idx);
                w.lex(at, at + size);
            }
        }
    }

    void comment_pieces() {
        std::vector<uint8_t> attr_seen(shapes.present() ? shapes.count : 0, 0);
        for (size_t i = 0; w.ok && i < sorted.size(); i++) {
            const Symbol_record &r = sym(sorted[i]);
            if (symbol_is_function(r.type)) continue;
            if (r.comment && comments.present() && r.comment < comments.count) w.prefix(comments, r.comment);
            for (uint32_t a = r.attr_list; w.ok && a;) {
                if (!shapes.present() || (uint64_t)a + 3 > shapes.count || attr_seen[a]) return (void)w.fail();
                attr_seen[a] = 1;
                size_t at = w.word_at(shapes, a);
                w.r32(at);
                uint32_t comment = w.r32(at + 4);
                uint32_t next = w.r32(at + 8);
                if (comment && comments.present()) w.prefix(comments, comment);
                a = next;
            }
        }
    }

    void string_values() {
        strings = w.block(false);
        if (!w.ok || !hd.n_string_slots) return;
        if (7 + (uint64_t)hd.n_string_slots > strings.count) return (void)w.fail();
        for (uint32_t i = 0; w.ok && i < hd.n_string_slots; i++) {
            uint32_t t = w.r32(w.word_at(strings, 7 + i));
            if (t) w.prefix(strings, t);
        }
    }

    bool run(const Container_header &h) {
        header();
        w.pos = sizeof(Container_header);
        if (h.has_text_block) text_block();
        model_block();
        if (w.ok) sorted_index();
        if (w.ok && hd.names) {
            names = w.block(false);
            for (uint32_t s : sorted)
                if (w.ok && sym(s).name) w.prefix(names, sym(s).name);
        }
        if (w.ok && hd.shapes) {
            shapes = w.block(false);
            if (w.ok) shape_chain();
        }
        if (w.ok && hd.units_recs) {
            units = w.block(false);
            if (w.ok) units_chain();
        }
        if (w.ok && hd.ranges) {
            ranges = w.block(false);
            w.all_words(ranges);
        }
        if (w.ok && hd.user_lists) {
            users = w.block(false);
            w.all_words(users);
        }
        uint64_t slots = (uint64_t)hd.n_level_slots + hd.n_other_slots;
        if (w.ok && hd.slot_kinds && slots > w.n) w.fail();
        size_t kinds_at = w.pos;
        if (w.ok && hd.slot_kinds) w.take((size_t)slots);
        bool model_file = h.kind == 'H';
        if (!w.ok) return false;
        if (h.kind == 'A') return reverse_run_data(w, h, hd, kinds_at);
        if (!model_file) goto sections;
        if (w.ok && hd.view_count) views();
        if (w.ok && hd.settings_rec) settings_record();
        if (w.ok && hd.protection) w.block(true);
        if (w.ok && hd.equations) equations = w.block(false);
        if (w.ok && hd.lex_forms) lexes = w.block(false);
        if (w.ok && hd.comments) comments = w.block(false);
        if (w.ok && equations.present()) equation_chains();
        if (w.ok && lexes.present()) lexical_forms();
        if (w.ok) comment_pieces();
        if (!w.ok) return false;
    sections:
        // The sections at recorded positions.
        if (hd.values) {
            if (slots * 4 > w.n || h.sect1_pos > w.n - slots * 4) return w.fail();
            w.r32s(h.sect1_pos, (size_t)slots);
        }
        if (w.ok && hd.lookups) {
            uint64_t bytes = (uint64_t)hd.n_lookups * LOOKUP_RECORD_BYTES;
            if (bytes > w.n || h.sect2_pos > w.n - bytes) return w.fail();
            w.r32s(h.sect2_pos, (size_t)bytes / 4);
            w.pos = h.sect2_pos + (size_t)bytes;
            if (hd.lookup_data) w.all_words(w.block(false));
        }
        if (w.ok && hd.string_values) {
            if (h.sect3_pos > w.n) return w.fail();
            w.pos = h.sect3_pos;
            string_values();
        }
        if (w.ok && !model_file) return reverse_run_data(w, h, hd, kinds_at);
        return w.ok;
    }

    // The text block of a run file: a compact block of texts that nothing
    // indexes; every piece's size prefix, walking the pieces in order.
    void text_block() {
        Stored_blk t = w.block(false);
        if (!w.ok || !t.compact) return (void)w.fail();
        uint32_t p = 7;
        while (w.ok && p + 1 < t.count) {
            uint32_t size = w.prefix(t, p);
            p += (size + 2 + 3) / 4;
        }
        if (w.ok && p + 1 != t.count) w.fail();
    }
};

}  // namespace

bool reverse_container_bytes(std::string *bytes, bool to_native) {
    if (bytes->size() < sizeof(Container_header)) return false;
    Container_header h;
    memcpy(&h, bytes->data(), sizeof h);
    uint16_t order = h.byte_order, version = h.version;
    if (to_native) {
        order = (uint16_t)(order >> 8 | order << 8);
        version = (uint16_t)(version >> 8 | version << 8);
    }
    // Version 400 containers and streamed runs are not repaired.
    bool known = h.kind == 'H' || h.kind == 'A' || h.kind == 'R' || h.kind == 'S' || h.kind == 'P';
    if (order != CONTAINER_BYTE_ORDER || version != CONTAINER_VERSION || !known) return false;
    Byte_walk w((uint8_t *)&(*bytes)[0], bytes->size(), to_native);
    // The header's own numbers, native for the walk.
    Container_header native = h;
    if (to_native) {
        uint32_t *words = (uint32_t *)((uint8_t *)&native + 88);
        for (int i = 0; i < 18; i++) words[i] = __builtin_bswap32(words[i]);
    }
    Model_walk m(w);
    if (!m.run(native)) return false;
    uint16_t out_order = to_native ? CONTAINER_BYTE_ORDER : (uint16_t)(CONTAINER_BYTE_ORDER << 8);
    uint16_t out_version = to_native ? CONTAINER_VERSION : (uint16_t)(CONTAINER_VERSION >> 8 | CONTAINER_VERSION << 8);
    memcpy(&(*bytes)[80], &out_order, 2);
    memcpy(&(*bytes)[82], &out_version, 2);
    return true;
}

namespace {

// Reads the whole file from position 0; false when it is too large or a
// read fails.
bool read_whole(int fd, std::string *out) {
    long end = _v_lseek(fd, 0, 2);
    if (end < 0 || (uint64_t)end > REPAIR_MAX_BYTES || _v_lseek(fd, 0, 0) != 0) return false;
    out->resize((size_t)end);
    return end == 0 || read_exact(fd, &(*out)[0], (uint64_t)end);
}

// The native copy in a new file beside the one path leads to, when that
// may be replaced (runtime/file_replace.h); *temp gets its name. False,
// with nothing left behind, when it could not be made or written.
bool write_beside_file(const std::string &path, const std::string &bytes, std::string *temp) {
    const int id = _v_create_beside(path.c_str(), temp, 0);
    if (id < 0) return false;
    bool ok = bytes.empty() || write_exact(id, bytes.data(), bytes.size());
    if (!_v_close(id)) ok = false;
    if (!ok) _v_delete_file(temp->c_str(), -1);
    return ok;
}

}  // namespace

Run_copy_check run_copy_check;

int _reverse_st_endian(int out_fd, Container_header *header, int in_fd, const char *name) {
    std::string bytes;
    bool ok = read_whole(in_fd, &bytes) && reverse_container_bytes(&bytes, true);
    _v_close(in_fd);
    if (!ok) {
        v_error(5, "%s", fsid2str(1741));
        return -1;
    }
    if (out_fd >= 0) {
        if (!write_exact(out_fd, bytes.data(), bytes.size())) return -1;
        memcpy(header, bytes.data(), sizeof *header);
        return out_fd;
    }
    if (!name) return -1;
    std::string path = _full_path(nullptr, name);
    // A package member is replaced by its native bytes in memory; the
    // package file stays as it is.
    if (package_member_replace(path.c_str(), bytes.data(), bytes.size()))
        return _open_kmf_file(path.c_str(), header, KMF_READ, -1);

    // A disk file: the native copy is written beside it and checked by the
    // reader before it takes the file's place (keeping its permissions) in
    // one rename. A file that may not be replaced stays as it is.
    std::string tmp;
    if (!write_beside_file(path, bytes, &tmp)) {
        v_error(5, fsid2str(MSG_CANNOT_BE_WRITTEN), path.c_str());
        return -1;
    }
    // The copy must read through the container reader (and a run through
    // the run data reader) before it replaces the file.
    void *saved_lookups = GV.lookups;
    bool model = bytes[3] == 'H';
    Block_slot check = _read_st(tmp.c_str(), model ? READ_ST_MODEL : READ_ST_RUN);
    GV.lookups = saved_lookups;
    if (check && !model) {
        // The reader leaves a run file open behind its symbol table.
        Model_extension *ext = st_extension(check);
        if (ext) _v_close((int)ext->header.open_fd);
    }
    // A run's data is read as the run data reader reads it.
    if (check && !model && run_copy_check && !run_copy_check(tmp.c_str())) {
        _free_st(check);
        check = nullptr;
    }
    if (!check) {
        _v_delete_file(tmp.c_str(), -1);
        v_error(5, "%s", fsid2str(1741));
        return -1;
    }
    _free_st(check);
    if (_v_put_in_place(tmp.c_str(), path.c_str()) != 1) {
        _v_delete_file(tmp.c_str(), -1);
        v_error(5, fsid2str(MSG_CANNOT_BE_WRITTEN), path.c_str());
        return -1;
    }
    return _open_kmf_file(path.c_str(), header, KMF_READ, -1);
}
