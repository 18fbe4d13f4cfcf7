// The buffered writer of run data files: one buffer in SS (one file is
// written through it at a time), checked writes that report a short write
// with message 1271, and stored counts of 16 or 32 bits.
#include <string.h>

#include "engine/run_results.h"
#include "rundata/kdf_format.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

int _check_write(int fd, const void *data, int n) {
    if (n < 0) {
        v_error(10, "check_write too much");
        return 0;
    }
    const char *p = (const char *)data;
    int left = n;
    while (left > 0) {
        int w = _v_write(fd, p, left);
        if (w <= 0) {
            v_error(8, fsid2str(1271));
            return 0;
        }
        p += w;
        left -= w;
    }
    return n;
}

char *_setup_buf_write(int size) {
    if (SS.wbuf_handle) _handle_free(SS.wbuf_handle);
    SS.wbuf_handle = nullptr;
    SS.wbuf = nullptr;
    SS.wbuf_fill = 0;
    SS.wbuf_size = 0;
    if (size > 0) SS.wbuf_handle = _handle_alloc_raw((uint32_t)size);
    if (SS.wbuf_handle) {
        SS.wbuf = (char *)SS.wbuf_handle;
        SS.wbuf_size = size;
    }
    return SS.wbuf;
}

int _check_buf_write(int fd, const void *data, int n) {
    if (n <= 0) return _check_write(fd, data, n);
    if (!SS.wbuf) return _check_write(fd, data, n);
    if ((int64_t)SS.wbuf_fill + n > SS.wbuf_size) {
        int fill = SS.wbuf_fill;
        SS.wbuf_fill = 0;
        if (fill && _check_write(fd, SS.wbuf, fill) != fill) return 0;
    }
    if (n < SS.wbuf_size) {
        memcpy(SS.wbuf + SS.wbuf_fill, data, (size_t)n);
        SS.wbuf_fill += n;
        return n;
    }
    return _check_write(fd, data, n);
}

int _finish_buf_write(int fd) {
    int fill = SS.wbuf_fill;
    SS.wbuf_fill = 0;
    // A failed write may leave this frame (level 8); the buffer is then
    // freed by the next _setup_buf_write.
    int ok = !SS.wbuf || fill == 0 || _check_write(fd, SS.wbuf, fill) == fill;
    _setup_buf_write(0);
    return ok;
}

int _num_vals_write(uint32_t count, int fd, int wide) {
    uint8_t head[sizeof(StoredSeriesHead32)];
    kdf_store_count(head, count, wide);
    return _check_buf_write(fd, head, (int)kdf_count_bytes(wide));
}
