// The 164-byte container header at the start of model and run data files:
// opening a container (probe, read the header, or create and write it) and
// opening or creating a plain binary file.
#include <fcntl.h>
#include <string.h>

#include "model/store/byte_order.h"
#include "model/store/container.h"
#include "model/store/container_internal.h"
#include "runtime/errors.h"
#include "runtime/vfile.h"

namespace {

bool magic_ok(const uint8_t *bytes) { return memcmp(bytes, CONTAINER_MAGIC, 3) == 0; }

}  // namespace

int _open_kmf_file(const char *name, Container_header *header, int mode, int fd) {
    int id = fd;
    if (name) {
        if (mode == KMF_PROBE || mode == KMF_READ)
            id = _v_open(name, O_RDONLY);
        else
            id = _v_create(name, 0, mode == KMF_CREATE_MEMORY);
        if (id < 0) {
            if (mode != KMF_PROBE) v_error(5, fsid2str(1727), name);
            return -1;
        }
    }
    if (id < 0) return -1;

    if (mode == KMF_PROBE) {
        uint8_t magic[3];
        if (read_exact(id, magic, 3) && magic_ok(magic)) {
            _v_lseek(id, 0, 0);
            return id;
        }
        _v_close(id);
        return -2;
    }

    if (mode == KMF_READ) {
        if (!read_exact(id, header, sizeof *header)) {
            v_error(5, fsid2str(1729), name ? name : "");
            _v_close(id);
            return -1;
        }
        if (!magic_ok(header->magic)) {
            _v_close(id);
            return -2;
        }
        // A file of the other byte order is repaired and opened again; any
        // other mark is refused by the reader (message 1732).
        if (header->byte_order == (uint16_t)(CONTAINER_BYTE_ORDER << 8) && name)
            return _reverse_st_endian(-1, header, id, name);
        return id;
    }

    // Modes 1 and 2: the header opens the new container.
    memcpy(header->magic, CONTAINER_MAGIC, 3);
    if (!write_exact(id, header, sizeof *header)) {
        if (name) v_error(5, fsid2str(1728), name);
        _v_close(id);
        return -1;
    }
    return id;
}

int _open_binary_file(const char *name, int mode, int level) {
    int id = mode == 0 ? _v_open(name, O_RDONLY) : _v_create(name, 0, mode != 1);
    if (id < 0) v_error(level, fsid2str(1739), name ? name : "");
    return id;
}
