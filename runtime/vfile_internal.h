// Helpers shared by the files of the virtual file layer; not for other
// modules.
#pragma once

// Like _v_read, but -1 on a read error so that a copy can tell a failure
// from the end of the file.
int vfile_read_checked(int id, void *buffer, int n);

// Full path of a name in scratch memory; null for a null or empty name.
const char *vfile_full_path(const char *name);

// Before a new file of that name is made: a run open under it is closed
// and a special file of that name dropped; a disk file stays.
void vfile_release_name(const char *name);

// A file id over an open disk descriptor (taken over; closed on failure),
// or -1.
int vfile_disk_id(int fd);
