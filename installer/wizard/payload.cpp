// Payload reading through libzip: a source over the file that undoes the
// positional scrambling, member look-up by exact name, extraction to
// memory or to a file with progress.
#include "installer/wizard/payload.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <vector>

#include "installer/file_replace.h"

namespace {

// Reads a ZIP archive that lies scrambled in a file, either whole or behind a program, and hands
// out its members checked. payload_open settles where the archive starts and ends, then gives
// libzip a source whose reads go through source_callback, so libzip sees a plain archive. Both
// extraction functions read through read_entry. The source keeps a pointer to its Payload, which
// must therefore stay at the same address until payload_close. write_payload goes the other way
// and must agree with payload_open on the trailer and on scrambling positions counted from the
// archive's start.
const uint8_t Key[4] = {0x5B, 0xC6, 0x1D, 0x93};
// A member in memory is at most this large (the script and the licence).
constexpr uint64_t MEMORY_MEMBER_LIMIT = 64u << 20;

// The state libzip hands back on each callback. pos counts from the archive's first byte, not the
// file's, and error keeps a failure until libzip asks for it with ZIP_SOURCE_ERROR.
struct Source_state {
    Payload *p;
    uint64_t pos;
    zip_error_t error;
};

zip_int64_t source_callback(void *user, void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
    Source_state *s = (Source_state *)user;
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        if (s->pos >= s->p->size) return 0;
        // Reads stop at the archive's end, so a trailer behind it never reaches libzip: with size
        // 384 and pos 300, a request for 4096 bytes becomes 84.
        uint64_t n = std::min<uint64_t>(len, s->p->size - s->pos);
        ssize_t got = pread(s->p->fd, data, n, (off_t)(s->p->base + s->pos));
        if (got < 0) {
            zip_error_set(&s->error, ZIP_ER_READ, errno);
            return -1;
        }
        // Only the bytes really read are unscrambled, and with pos as it was before the read;
        // advancing pos first would pair them with the wrong key bytes.
        scramble_payload((uint8_t *)data, (size_t)got, s->pos);
        s->pos += (uint64_t)got;
        return got;
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t *st = (zip_stat_t *)data;
        zip_stat_init(st);
        // The size reported is the archive's, not the file's, as libzip looks for the end record
        // from there.
        st->size = s->p->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    // libzip sends this when it drops the source, so the state must not be deleted elsewhere once
    // a source exists.
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SEEK: {
        // The helper refuses a target outside 0 to size and records the error itself.
        zip_int64_t to = zip_source_seek_compute_offset(s->pos, s->p->size, data, len, &s->error);
        if (to < 0) return -1;
        s->pos = (uint64_t)to;
        return 0;
    }
    case ZIP_SOURCE_TELL: return (zip_int64_t)s->pos;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

bool fail(Payload *p, const std::string &why) {
    p->problem = why;
    return false;
}

// Reads entry index in pieces, handing each to sink; false on a damaged member.
bool read_entry(Payload *p, int64_t index, const std::function<bool(const char *, size_t)> &sink,
                const std::function<void(uint64_t, uint64_t)> &progress, uint64_t limit) {
    zip_stat_t st;
    if (zip_stat_index(p->archive, (zip_uint64_t)index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail(p, "damaged archive entry");
    // The recorded size is checked before any data is unpacked; the loop below then holds the
    // member to that size, so limit also bounds what sink receives.
    if (st.size > limit) return fail(p, "member too large");
    zip_file_t *f = zip_fopen_index(p->archive, (zip_uint64_t)index, 0);
    if (!f) return fail(p, zip_strerror(p->archive));
    char buffer[65536];
    uint64_t done = 0;
    bool ok = true;
    for (;;) {
        zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
        if (n < 0) {
            ok = fail(p, zip_file_strerror(f));
            break;
        }
        if (n == 0) break;
        done += (uint64_t)n;
        // The length is tested first, so a piece that runs past the recorded size is never handed
        // to sink.
        if (done > st.size || !sink(buffer, (size_t)n)) {
            ok = fail(p, done > st.size ? "member longer than its directory entry" : "write failure");
            break;
        }
        if (progress) progress(done, st.size);
    }
    // libzip checks the CRC at the end of the data and reports it on close.
    if (zip_fclose(f) != 0 && ok) ok = fail(p, "damaged member (check value)");
    // Reached with an earlier failure too, so ok is tested first to keep the first message in
    // problem.
    if (ok && done != st.size) ok = fail(p, "member shorter than its directory entry");
    return ok;
}

}  // namespace

// XOR is its own inverse, so one function serves both directions. The key byte depends on the
// position alone, which lets a read begin anywhere: at pos 6 the first byte uses Key[2].
void scramble_payload(uint8_t *bytes, size_t count, uint64_t pos) {
    for (size_t i = 0; i < count; i++) bytes[i] ^= Key[(pos + i) & 3];
}

int progress_percent(uint64_t done, uint64_t size) {
    if (size == 0 || done >= size) return 100;
    // The product is taken in 128 bits because done * 100 can overflow 64. The result rounds down,
    // so 1 of 3 gives 33 and 100 appears only when all is done.
    return (int)((unsigned __int128)done * 100 / size);
}

// The archive goes first, since libzip may still call the source, which reads through fd.
// Resetting both fields makes a second call harmless.
void payload_close(Payload *p) {
    if (p->archive) zip_discard(p->archive);
    p->archive = nullptr;
    if (p->fd >= 0) close(p->fd);
    p->fd = -1;
}

int payload_open(Payload *p, const char *file, bool own_file) {
    // Closing first lets a Payload be opened again, but it also means fd and archive must hold
    // valid values or their defaults on entry.
    payload_close(p);
    p->file = file ? file : "";
    p->problem.clear();
    p->fd = open(p->file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (p->fd < 0 || fstat(p->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        p->problem = "cannot open " + p->file;
        payload_close(p);
        return -1;
    }
    const uint64_t length = (uint64_t)st.st_size;
    p->base = 0;
    p->size = length;
    if (own_file) {
        uint8_t trailer[PAYLOAD_TRAILER];
        uint64_t base = 0;
        if (length < PAYLOAD_TRAILER ||
            pread(p->fd, trailer, sizeof trailer, (off_t)(length - PAYLOAD_TRAILER)) != PAYLOAD_TRAILER ||
            memcmp(trailer, PAYLOAD_MAGIC, 8) != 0) {
            p->problem = "no payload in " + p->file;
            payload_close(p);
            return -1;
        }
        // The lowest byte comes first. In a file of 1000 bytes the trailer starts at 984; a base
        // of 600 then leaves 1000 - 16 - 600 = 384 bytes of archive.
        for (int i = 0; i < 8; i++) base |= (uint64_t)trailer[8 + i] << (8 * i);
        // Without this test the unsigned subtraction for size would wrap round to a huge number.
        if (base > length - PAYLOAD_TRAILER) {
            p->problem = "damaged payload trailer";
            payload_close(p);
            return -1;
        }
        p->base = base;
        p->size = length - PAYLOAD_TRAILER - base;
    }
    if (p->size < 22) {  // shorter than the archive's end record (libzip takes nothing for an empty archive)
        p->problem = "damaged archive: too short";
        payload_close(p);
        return -1;
    }
    Source_state *state = new Source_state{p, 0, {}};
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_function_create(source_callback, state, &error);
    if (!source) {
        // No source was made, so no ZIP_SOURCE_FREE will come and the state is released here.
        zip_error_fini(&state->error);
        delete state;
    } else {
        // On success the archive owns the source and zip_discard releases it; on failure it is
        // still ours, and zip_source_free below also deletes the state through the callback.
        // ZIP_CHECKCONS adds libzip's stricter consistency checks.
        p->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!p->archive) {
            p->problem = std::string("damaged archive: ") + zip_error_strerror(&error);
            zip_source_free(source);
        }
    }
    zip_error_fini(&error);
    if (!p->archive) {
        if (p->problem.empty()) p->problem = "damaged archive";
        payload_close(p);
        return -1;
    }
    return 0;
}

// Names are compared byte for byte as stored, without conversion or case folding. The scan goes on
// after a match, because a second one makes the name ambiguous.
int64_t payload_find(Payload *p, const std::string &name) {
    if (!p->archive) return -1;
    int64_t found = -1;
    zip_int64_t count = zip_get_num_entries(p->archive, 0);
    for (zip_int64_t i = 0; i < count; i++) {
        const char *n = zip_get_name(p->archive, (zip_uint64_t)i, ZIP_FL_ENC_RAW);
        if (!n || name != n) continue;
        if (found >= 0) return -1;  // matched twice: treated as missing
        found = i;
    }
    return found;
}

bool ExtractMemberToMemory(Payload *p, const std::string &name, std::string *out) {
    out->clear();
    int64_t index = payload_find(p, name);
    if (index < 0) return fail(p, "no member " + name);
    // Pieces are appended before the check value is known, so out is meaningful only when true is
    // returned.
    return read_entry(
        p, index, [&](const char *b, size_t n) { out->append(b, n); return true; }, nullptr, MEMORY_MEMBER_LIMIT);
}

int payload_member_mode(Payload *p, int64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // The upper 16 bits hold the Unix mode, file type included: 0100755 there comes back as 0755.
    if (!p->archive || zip_file_get_external_attributes(p->archive, (zip_uint64_t)index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX || (attributes >> 16) == 0)
        return -1;
    return (int)((attributes >> 16) & 07777);
}

bool payload_extract_to_file(Payload *p, int64_t index, const std::string &target, bool append, mode_t mode,
                             const std::function<void(uint64_t, uint64_t)> &progress) {
    int old = -1;
    struct stat st;
    if (append) {
        // The old file is opened before the replacement begins, and O_NOFOLLOW refuses a target
        // that is itself a link.
        old = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (old < 0 || fstat(old, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (old >= 0) close(old);
            return fail(p, "cannot append to " + target);
        }
        mode = st.st_mode & 07777;
    }
    File_replacement r;
    if (!begin_replacement(target, mode, &r)) {
        if (old >= 0) close(old);
        return fail(p, "cannot write beside " + target + ": " + strerror(errno));
    }
    bool ok = true;
    if (old >= 0) {  // the existing bytes first
        char buffer[65536];
        ssize_t n;
        while (ok && (n = read(old, buffer, sizeof buffer)) != 0)
            ok = n > 0 && write_all(r.fd, buffer, (size_t)n);
        close(old);
        if (!ok) fail(p, "cannot read " + target);
    }
    ok = ok && read_entry(p, index, [&](const char *b, size_t n) { return write_all(r.fd, b, n); }, progress,
                          UINT64_MAX);
    // Called on failure as well, so the temporary file is dealt with either way; the test of ok
    // keeps an earlier, more exact message.
    if (!finish_replacement(&r, ok) && ok) ok = fail(p, "cannot write " + target + ": " + strerror(errno));
    return ok;
}

int write_payload(const std::string &zip_file, const std::string &installer, const std::string &out,
                  std::string *problem) {
    std::string head, archive;
    if (!installer.empty() && !read_whole_file(installer, &head)) return *problem = "cannot read " + installer, -1;
    if (!read_whole_file(zip_file, &archive)) return *problem = "cannot read " + zip_file, -1;
    // Positions start at 0 at the archive's first byte, whatever the installer's length, matching
    // the pos that source_callback uses.
    scramble_payload((uint8_t *)archive.data(), archive.size(), 0);
    std::string all = head + archive;
    if (!installer.empty()) {
        // The installer's length is where the archive starts. A length of 500000 (0x7A120) is
        // written as 20 A1 07 and five zero bytes; the trailer itself is not scrambled.
        uint64_t base = head.size();
        all.append((const char *)PAYLOAD_MAGIC, 8);
        for (int i = 0; i < 8; i++) all.push_back((char)(uint8_t)(base >> (8 * i)));
    }
    File_replacement r;
    if (!begin_replacement(out, installer.empty() ? 0644 : 0755, &r) ||
        !finish_replacement(&r, write_all(r.fd, all.data(), all.size())))
        return *problem = "cannot write " + out, -1;
    return 0;
}
