// Byte-order repair of containers written on a machine of the other byte
// order: model files, datasets and run data files that are not streamed,
// version 300.
#pragma once

#include <string>

#include "model/store/model_records.h"

// Reverses every multi-byte field of the container held in bytes: to
// native order (to_native) from a file whose byte-order mark reads 101 when
// reversed, or from native to the other order. False, with bytes in an
// undefined state, when the file is not such a container, is of version
// 400 or a streamed run, or is damaged.
bool reverse_container_bytes(std::string *bytes, bool to_native);

// Repairs the open foreign-order container in_fd (closed here): with
// out_fd >= 0 the native bytes are written into it; otherwise the file
// named name is replaced by its native copy (a package member in memory, a
// disk file through a checked temporary copy and a rename) and opened
// again with its header read into *header. The file id, or -1 (message
// 1741) with nothing changed.
int _reverse_st_endian(int out_fd, Container_header *header, int in_fd, const char *name);

// Reads the native copy of a repaired run data file (path) as the run data
// reader opens a run; false when it is refused. Set by the run data reader;
// unset, only the copy's symbol-table region is read before it replaces the
// file.
typedef bool (*Run_copy_check)(const char *path);
extern Run_copy_check run_copy_check;
