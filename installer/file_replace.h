// Files the installers write are put in place whole: the new bytes go
// into a temporary file beside the target, which a rename puts in the
// target's place only once it is complete. A failure at any point leaves
// the target as it was and nothing beside it. A file they edit is read
// whole first: one read only in part is never written back.
#pragma once

#include <sys/types.h>

#include <string>

struct File_replacement {
    int fd = -1;
    std::string temporary;  // the new file beside the target, until it is renamed
    std::string target;
};

// Opens a new temporary file with mode in target's folder. false (errno
// set) when none can be made.
bool begin_replacement(const std::string &target, mode_t mode, File_replacement *r);
// Writes all of bytes; false on a failed or short write.
bool write_all(int fd, const void *bytes, size_t count);
// Closes the temporary and, when whole is true and the close succeeds,
// renames it over the target; otherwise removes it (a scratch file made
// with begin_replacement goes this way). true once in place.
bool finish_replacement(File_replacement *r, bool whole);
// The whole of the regular file at path in *bytes; false (errno set) when
// it cannot be opened, is not a regular file (a pipe put in its place
// does not make the read wait) or a read fails part-way.
bool read_whole_file(const std::string &path, std::string *bytes);
// The target replaced by bytes with mode; true once in place.
bool replace_file(const std::string &target, const std::string &bytes, mode_t mode);
