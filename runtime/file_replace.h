// Replacing a file: the new contents go into a file made beside it, which
// takes its place by a rename once it is whole, so that a failed write
// leaves the old file as it was. The one answer to whether a file may be
// replaced, and to what is replaced: a name that is a link to a file in the
// link's folder (or below it) is written through (that file is replaced,
// the link stays), the new file takes the old one's permissions and group,
// and a write-protected file, one the user may not write, one that is no
// plain file, and (unless the writer says otherwise) one a link leads to
// out of its folder (no link out, as for every name a model gives) are not
// replaced.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "runtime/checked_place.h"

// Which links a write goes through: to a file in the link's folder or
// below it (every file a model, a screen or a command may name, and every
// file written beside a model: the default), or to a file anywhere (the
// program's own files in the user's folders, which the user links where
// they like).
enum Link_rule { LINKS_WITHIN_FOLDER, LINKS_ANYWHERE };

struct Replaced_file {
    std::string target;  // the file replaced: the name, or the file a link of that name leads to
    bool exists = false;
    mode_t mode = 0;     // its permissions, when it exists
    gid_t group = 0;
    // Where a name the folder rule let through is acted on (null for any
    // other name): the file is made beside and renamed over it in that
    // one folder descriptor.
    std::shared_ptr<Place_at> at;
};

// Whether the file at path may be replaced, and which file that is; false
// (errno set) when it exists and is write-protected (no write permission
// at all), the user may not write it or it is no plain file, or when path
// is a link the rule does not let the write through. A link whose file
// does not exist is replaced itself: a write never makes a file where a
// link points. For a held name (runtime/checked_place.h) the name itself
// is the target, reached from its checked folder's descriptor; a link
// there (one the check did not see) is not replaced.
bool replacement_target(const std::string &path, Replaced_file *out, Link_rule links = LINKS_WITHIN_FOLDER);
// The name of the attempt-th temporary file written beside target (a full
// name) before it takes target's place: target's name with the process's
// number, the attempt and ".tmp" added, its own part cut (at a character's
// start) so that the whole fits the longest name a folder takes.
std::string temp_name_beside(const std::string &target, int attempt);
// A new, empty file beside r.target, made exclusively (never through a
// link); its descriptor, or -1 (errno set); *temp gets its name. While it
// is written no one else may read it when the old file was private. With
// cleaned_after_signal it is known, from before it exists, for removing
// should a signal end the program (runtime/temp_files.h); put_in_place or
// the caller's removal must then say it ended.
int open_beside(const Replaced_file &r, std::string *temp, bool cleaned_after_signal = false);
// temp (a file made by open_beside, complete) takes the old file's
// permissions and group and its place; false (errno set) when it could
// not. temp is left for the caller. Where the group cannot be given (the
// user is no member of it), the file keeps only its owner's permissions:
// the group it has instead, and others, never gain a right to it.
bool put_in_place(const std::string &temp, const Replaced_file &r);
// Removes temp, a file made by open_beside for r that is not to take its
// place (errno kept).
void remove_beside(const Replaced_file &r, const std::string &temp);
// The permissions a replacing file takes from the old file's mode: all of
// them with the old group kept, else the owner's alone.
mode_t replaced_file_mode(mode_t mode, bool group_kept);

// The file at path (itself, not a link to it: a replacement's target, say)
// moved to the name to, taking the place of the file to leads to when that
// may be replaced (as above); false (errno set) when it may not, or the
// move failed. So a file is renamed over another, or an old file kept
// aside as a backup before new contents take its place: put_in_place with
// the target answered before the move still gives them its permissions.
bool move_onto(const std::string &path, const std::string &to, Link_rule links = LINKS_WITHIN_FOLDER);

// A file written as a stream and put in place of path when committed;
// abandoned (the temporary removed, the old file kept) otherwise.
class Replacing_write {
public:
    explicit Replacing_write(const std::string &path, Link_rule links = LINKS_WITHIN_FOLDER);
    // In place of a file replacement_target allowed to be replaced (none
    // for an empty target).
    explicit Replacing_write(const Replaced_file &target);
    ~Replacing_write();
    Replacing_write(const Replacing_write &) = delete;
    Replacing_write &operator=(const Replacing_write &) = delete;
    // The stream, null when the file may not be replaced or no file could
    // be made beside it (errno set).
    FILE *file() const { return file_; }
    // Closes the stream and puts the file in place; false (errno set) when
    // a write, the close or the rename failed.
    bool commit();

private:
    void open(const Replaced_file &target);
    Replaced_file target_;
    std::string temp_;
    FILE *file_ = nullptr;
};

// path replaced by the bytes; false (errno set) when it could not be.
bool replace_with_bytes(const std::string &path, const void *data, size_t bytes);
bool replace_with_bytes(const Replaced_file &target, const void *data, size_t bytes);
