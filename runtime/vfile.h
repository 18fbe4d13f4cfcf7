// The virtual file layer: every file of the system is reached through an
// integer file id, so that plain disk files, members of the open file
// package and memory files look alike to readers and writers.
//
// Names registered as package members or memory files are special files. A
// table of them, sorted by full path, is consulted before the disk whenever a
// name is opened, tested, copied, renamed or deleted.
//
// The file table is shared by the UI thread and the workers. It is guarded
// by its own recursive mutex (File_table_hold), held only for short table
// work: never across a wait for another thread, a question or a message.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "runtime/blocks.h"
#include "runtime/threads.h"

// Kinds of file ids and special files.
constexpr int VFILE_DISK = 0;       // plain OS file
constexpr int VFILE_MEMBER = 1;     // member of the open package (read only)
constexpr int VFILE_SCRAMBLED = 2;  // scrambled output while a package is rewritten
constexpr int VFILE_MEMORY = 3;     // whole file kept in memory under its name
constexpr int VFILE_DEAD = -1;      // its special file was dropped while open

// One file id. All zero when taken.
struct File_info_entry {
    int32_t kind;
    int32_t offset;     // start of the member in the package file (kinds 1, 2)
    int32_t size;       // member size, memory-file length, bytes written (kind 2)
    uint32_t spare;     // fourth word of the member's directory entry
    void *buffer;       // memory-file data (heap handle)
    uint8_t key[4];     // scrambling key (kinds 1, 2)
    char *data;         // the memory-file data used for access
    int32_t record;     // word index of the special-file record (kinds 1, 3)
    int32_t capacity;   // buffer capacity of a memory file open for writing
    int32_t position;   // counted from the member's or memory file's start
    uint8_t in_use;
    uint8_t writable;   // memory file opened with write access
    int32_t fd;         // OS descriptor (kind 1: the package's)
};

// The table header; the entry slots follow it in the same heap handle (the
// file id is the slot's index).
struct alignas(8) File_info_table {
    Block_slot special_block;  // compact block: records, sorted index, write buffer
    uint32_t index_piece;      // sorted index: record indexes ordered by full path
    uint32_t wbuf_piece;       // scramble buffer of kind-2 writes
    uint32_t wbuf_size;
    int32_t special_count;
    int32_t index_capacity;    // grows in steps of 10
    int32_t package_fd;        // the open package, -1 when none
    int32_t entry_count;       // 10 at creation, growing by 10
    int32_t package_seek_fid;  // id for which package_fd was last positioned
    uint8_t package_kind;      // 'm' or 'a'
};

inline File_info_entry *file_entries(File_info_table *t) { return (File_info_entry *)(t + 1); }

// A special file: a piece of the special-file block. The first six fields
// are those of the entry; the memory-file buffer is held as a handle id (the
// record lives in a block of 32-bit words). The full path follows, zero
// terminated, at SPECIAL_PATH_OFFSET.
struct Special_file_record {
    int32_t kind;
    int32_t offset;
    int32_t size;
    uint32_t spare;
    uint32_t buffer_id;  // handle id of the memory-file data (0 = none)
    uint8_t key[4];
    uint8_t shown;       // the package's model member: sketch windows show it
    uint8_t spare_byte;
};
constexpr uint32_t SPECIAL_PATH_OFFSET = sizeof(Special_file_record);
static_assert(sizeof(Special_file_record) == 28, "the path starts on a word after the fields");

// Opening, reading and writing through file ids. Flags are POSIX open flags.
int _v_open(const char *name, int flags);
int _v_open_raw(const char *name, int flags, int raw);
// An empty file of that name: a memory file, or a disk file made beside
// the file the name leads to (-1 when that may not be replaced, see
// runtime/file_replace.h) that takes its place when the id is closed,
// unless a write to it failed; until then the old file stays.
int _v_create(const char *name, int x, int memory);
int _v_read(int id, void *buffer, int n);
// Reads exactly n bytes at file position at; false on a short read, a
// failed seek or a position beyond what a file id can address. Where the
// file's position is afterwards is not defined: a later plain read seeks
// first.
bool _v_read_at(int id, uint64_t at, void *buffer, uint64_t n);
int _v_write(int id, const void *buffer, int n);
long _v_lseek(int id, long offset, int whence);
int _v_chsize(int id, long size);
int _v_close(int id);
// A mode beginning with 'w' writes a new file as _v_create does (in place
// when the stream is closed); 'a' adds to the file the name leads to when
// it may be replaced.
FILE *_v_fopen(const char *name, const char *mode);
// A stdio stream over an open file id (its writes go through _v_write);
// closing the stream closes the id. Null when it cannot be made (the id is
// closed then).
FILE *_v_stream(int id, const char *mode);
int _v_fclose(FILE *stream);

// Names: 0 nothing, 1 a disk file, 2 a memory file, 3 a package member (2
// and 3 only when disk_only is 0).
int _v_access(const char *name, int disk_only);
// A disk file takes the place of the file the new name leads to only when
// that may be replaced (runtime/file_replace.h: move_onto).
int _v_rename(const char *old_name, const char *new_name);
// Mode -2 only drops a special file; -1 never drops one; other modes drop
// the special file and remove the disk file.
int _v_delete_file(const char *name, int mode);
// 1 copied, 0 failed, -1 source and destination are the same file. With
// no destination name, dst_id is written and then closed.
int _v_copy(const char *src, const char *dst, int dst_id);
// Writes the memory file at sorted position which, or all of them (-1), to
// disk, or discards all (-2); the number written, -1 for a bad request.
int _memfile_to_disk(int which);
// The memory file of that name written to disk as above: 1 written, 0 not
// (reported), -1 when the name holds no memory file.
int _memfile_name_to_disk(const char *name);
// Special files of that file type in the folder relative names are opened
// in (the working directory, else the current one): their names without
// ending in a scratch array; the number of names.
int _get_special_files(int type, char ***out);
// 1 when the file may be written. Nothing is created, truncated or deleted.
int _can_overwrite_file(const char *name);
// 0 name free, 1 accepted for (over)writing, -1 cancelled; *name may be
// replaced by a scratch copy of another name chosen by the user.
int _validate_run_name(const char **name, int no_ask);
// A new file beside path that takes its place (_v_put_in_place) once
// complete: a disk file created exclusively beside the file path leads to
// (see runtime/file_replace.h: -1 when that may not be replaced), or with
// memory set a memory file. Its id, or -1; *temp gets its name.
int _v_create_beside(const char *path, std::string *temp, int memory);
// The complete file temp (made by _v_create_beside) takes the place of the
// file path leads to, with its permissions and group (a memory file or a
// name a special file holds: renamed as _v_rename does); 1 done, 0 not.
int _v_put_in_place(const char *temp, const char *path);
// Test hook: after that many more successful writes every _v_write fails
// (-1, the default, never).
void vfile_fail_writes_after(int writes);
// Shutdown: drops all special files, closes the package, frees the table.
void _clean_fileio_memory();

// Name forms kept for callers written against the older names.
char *_fn2macc(const char *name);
char *_fn2mac(const char *name);
char *_macc2fn(const char *name);

// The table and its special files, for the package reader. Callers hold
// File_table_hold around these and reload record addresses after every
// _add_special_file (the block may move).
class File_table_hold : public Mutex_hold {
public:
    File_table_hold();
};
File_info_table *_increase_finfo_alloc();
int _get_new_fid();
// Sorted position of the full path, or -1; *insert_at (when not null) gets
// the position where it would go.
int _find_special_file(const char *path, int *insert_at);
// Word index of the path's record, new or reused; 0 when there is no room.
uint32_t _add_special_file(const char *path, int shown);
void _delete_special_file(int pos);
Special_file_record *special_file_record(uint32_t record);
const char *special_file_path(uint32_t record);
// Record index at a sorted position (0 when out of range).
uint32_t special_file_at(int pos);
// The entry of an id in use, or null.
File_info_entry *vfile_entry(int id);

// What the file layer needs of the open runs (run data files). The run data
// reader sets these when it starts; while they are null no run is open.
struct Vfile_run_hooks {
    // Closes the run open under that name; 1 when one was closed.
    int (*close_run)(const char *name);
    // Locks the run open under that name, closes its file id and marks it
    // -2 (being replaced), unlocks; the run's handle, or -1 when none.
    int (*detach_run)(const char *name);
    // Gives the detached run a new file id on the written file, or closes
    // the run when fid is negative.
    void (*reattach_run)(int handle, int fid);
    // Clears the run request's remembered run-file name.
    void (*forget_run_name)();
};
extern Vfile_run_hooks vfile_run_hooks;

// Questions of the file layer, put to the user where one can answer. The
// replace question answers yes, no or cancel (1, 0, -1), or NOBODY_TO_ASK
// where no one can be asked (no windows, or questions answered
// automatically): so it does with no application. The file dialog answers
// null (cancel) with no application.
constexpr int NOBODY_TO_ASK = -2;
struct Vfile_ui_hooks {
    int (*ask_yes_or_no_cancel)(const char *question);
    const char *(*get_file_name)(const char *title, const char *initial, const char *filter, const char *ending);
};
extern Vfile_ui_hooks vfile_ui_hooks;

// Whether a file may be replaced: the one answer every road that would
// replace a file asks. The user answers the question where one can be
// asked (1 yes, 0 no, -1 cancel). Where nobody can be asked, the command
// that named the file answers yes (named_by_command: a run file the run
// names); for any other file the answer is NOBODY_TO_ASK, a no, and the
// file stays. Either automatic answer goes to the log with the question.
int may_replace_file(const char *question, bool named_by_command);
