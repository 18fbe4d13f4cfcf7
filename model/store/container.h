// The binary container shared by model files (kind 'H') and the
// symbol-table region of run data files: its header, stored blocks and
// sized handles, the writer _write_st and the reader _read_st, and the
// validation pass that every table read from a file goes through before it
// is handed out.
//
// Stored block: the 20-byte Word_block_header with its capacity word
// replaced by the number of words stored (its first free index), then the
// used words. Sized handle: a heap handle whose first word is its own size
// in bytes, stored as it lies.
//
// Every count, offset and index read from a file is checked against the
// file's size and against the block it indexes before it is used: a damaged
// file gives a numbered message at level 5 and a failed read, never a crash,
// a hang or an allocation larger than the file can justify.
#pragma once

#include <stdint.h>

#include "model/store/model_records.h"
#include "runtime/blocks.h"

// ------------------------------------------------------------ messages
// Numbered messages of the container (level 5 unless said):
//   1727 "%s"  container cannot be opened or created
//   1728 "%s"  the header cannot be written
//   1729 "%s"  the header cannot be read
//   1730       a write step of _write_st failed
//   1731 "%s %d"  version other than 300 or 400
//   1732 "%s"  byte-order mark other than 101
//   1733 "%s"  a model read finds a kind other than 'H'
//   1735       a stored block header is short
//   1736       a stored block body is short (or longer than the file)
//   1737       prompt of the password question
//   1738       a stored block header lacks the guard word
//   1739 "%s"  _open_binary_file cannot open or create
//   1740       a sized handle's size word is missing or out of range
//   1741       a view's object count exceeds its capacity
//   2586       (level 10) a block to be written has a damaged guard word
// Messages of our own for damaged files, all at level 5 so that the read
// fails. Each takes the file name (%s) and the word or symbol index where
// the damage was found (%u), except 1753, which takes the stored word count
// (%u) only:
enum : int {
    MSG_BLOCK_HEADER_DAMAGED = 1753,  // stored block: count below 5, first free index or free list wrong
    MSG_NOT_A_CONTAINER = 1754,       // the file does not start with the container magic
    MSG_MODEL_BLOCK_DAMAGED = 1755,   // Model_block header, record walk or sorted index inconsistent
    MSG_SYMBOL_DAMAGED = 1756,        // a symbol record's index leaves its block
    MSG_EQUATION_DAMAGED = 1757,      // an equation chain, record or tree is damaged
    MSG_SECTION_BEYOND_FILE = 1758,   // a section's count or position lies beyond the file
    MSG_RECORD_CHAIN_DAMAGED = 1759,  // shape, units, attribute, range, use-list or lookup record damaged
    MSG_VIEW_DAMAGED = 1760,          // sketch view, settings record, protection block or string values damaged
};

// ------------------------------------------------------------ container header
// _open_kmf_file modes.
enum : int {
    KMF_PROBE = -1,         // read 3 bytes: the magic gives the id (at position 0), else -2
    KMF_READ = 0,           // read the 164-byte header
    KMF_CREATE = 1,         // create a disk file and write the header
    KMF_CREATE_MEMORY = 2,  // create a memory file and write the header
};

// File id, -1 on failure, -2 when the file is not a container. With a name
// the file is opened or created; without one fd is the open file.
int _open_kmf_file(const char *name, Container_header *header, int mode, int fd);
// File id or -1: opens (mode 0) or creates (1 disk, other non-zero memory);
// a failure reports message 1739 with the name at the given level.
int _open_binary_file(const char *name, int mode, int level);

// ------------------------------------------------------------ blocks and handles
// 1 when written (a null slot writes nothing and gives 1), 0 on a short write.
int _write_blk(Block_slot slot, int fd);
// A new block read from the file's current position, or 0 with a message.
Block_slot _read_blk(int fd);
// 1 when all of the handle's size bytes were written.
int _sized_handle_write(const void *handle, int fd);
// A new sized handle read from the file, or 0.
void *_sized_handle_read(int fd);
// The stored form of a block copied into buffer (null: size only), only
// its first copy bytes when copy is smaller (at least the block header);
// the number of bytes of the whole stored form, 0 when the block is null
// or needs more than max bytes.
uint32_t _blk_to_bytes(Block_slot slot, void *buffer, uint32_t max, uint32_t copy = UINT32_MAX);
// A new block built from a stored form in memory; the number of bytes
// taken, 0 when the stored form is damaged or longer than length.
uint32_t _blk_from_bytes(const void *bytes, uint32_t length, Block_slot *slot_out);

// Sized handles hold 5 to 16 MB.
constexpr uint32_t SIZED_HANDLE_MIN = 5;
constexpr uint32_t SIZED_HANDLE_MAX = 16777216;

// ------------------------------------------------------------ symbol tables
// _read_st modes.
enum : int {
    READ_ST_RUN = 0,         // symbol-table region of a run data file; the file stays open
    READ_ST_NO_TEXTS = 1,    // a model without equations, texts, views and settings
    READ_ST_MODEL = 2,       // a model file (kind 'H' required)
    READ_ST_MODEL_NAME = 3,  // as 2, for a name that may lack its ending
};

// Writes the container: mode 0 the symbol-table region of a run data file
// (kind from the table's container header), 1-3 a model file with the
// model ending forced, 4 and above a model file with the ending added only
// when it has none. With fd >= 0 the container is written into that open
// file; otherwise the file is created from name (a model file through a
// temporary file in the same directory, put in place when the region is
// complete). Returns the open file id positioned after the region, or -1.
int _write_st(Block_slot st, int fd, const char *name, int mode);
// A new table read from the container, or 0.
Block_slot _read_st(const char *name, int mode);

// The validation pass of a table just read: every count, word index,
// symbol index, chain and tree distance checked against the blocks it
// indexes. Reports one numbered message at level 5 (about file name) and
// returns 0 at the first damage found; 1 when the table is sound. It also
// clears the words that only mean something in a running process (compiled
// code of equations, warning flags of lookup users) and drops comment
// indexes at or beyond the end of the comment block.
int _validate_st(Block_slot st, const char *name);

// ------------------------------------------------------------ protection
// The check value of a protection block: 32-bit FNV-1a over at most
// PROTECTION_MAX_BYTES bytes, starting from PROTECTION_SEED. An empty text
// gives the seed itself.
constexpr uint32_t PROTECTION_SEED = 0x6B4D5F31u;
constexpr uint32_t PROTECTION_MAX_BYTES = 256;
// Check values registered by application screens are kept combined with
// this mask (GV.password_checks).
constexpr uint32_t PASSWORD_CHECK_MASK = 0x5A3C96E1u;
uint32_t protection_check_value(const void *bytes, uint32_t length);

// Asks the user for the password of a protected model: the entered text, or
// null when cancelled. The default answers null (no application to ask).
// The text is the caller's to wipe once it has been compared: the clear
// text is kept no longer than that.
typedef char *(*Password_entry_hook)(const char *prompt);
extern Password_entry_hook password_entry_hook;

// ------------------------------------------------------------ later readers
// Reads the custom graph definitions stored behind a model file from the
// given file position, for the model being read (owner), and returns the
// number of the new custom graph set (0 = none). Not set yet: the
// definitions are not read.
typedef int (*User_graphs_reader)(Block_slot owner, const char *model_file, uint32_t position);
extern User_graphs_reader user_graphs_reader;
