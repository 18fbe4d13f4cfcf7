// The program's large state records: GV (engine), EV (environment and
// options), SS (private module state), GGV (general tables).
//
// Each record is one zero-initialised global. Fields are added by the module
// that owns them, grouped under that module's heading. Words that several
// threads change are atomic. Records that hold only in-memory state keep
// native pointers; nothing here is stored in a file as it lies.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

typedef pthread_mutex_t kestro_mutex;
struct Kestro_event;
struct Chunk_header;
struct Job_record;

// ---------------------------------------------------------------- GV
struct Engine_globals {
    // Message reporting
    std::atomic<int> msg_count[11];  // messages counted per level
    std::atomic<int> running;        // 0 idle, 1 a run, 2 a live re-run
    FILE *opt_log_file;              // optional log of every message
    FILE *err_file;                  // the log and error file while open
    int no_err_file;                 // set: messages go to the run's error list
    int log_only;                    // -1: messages below 6 are only logged
    int wrap_indent;                 // continuation indent of wrapped output
    void *error_source;              // what the current message is about
    void *model;                     // the current model's symbol table slot
    char line_buf[512];              // the current input line
    const char *line_start;          // line of the control-file parser
    int src_line_valid;              // line_buf holds the input line
    int input_kind;                  // >0 a file, 0 model analysis, <0 strings
    char input_name[512];            // name of the input file, or empty
    int input_line;                  // line number in the input

    // Mutexes and events, created at start-up by setup_mutex
    kestro_mutex scratch_mutex;
    kestro_mutex busy_mutex;
    kestro_mutex results_mutex;
    kestro_mutex screen_mutex;
    kestro_mutex wip_mutex;
    kestro_mutex vfile_mutex;
    kestro_mutex livetune_mutex;
    kestro_mutex slider_mutex;
    kestro_mutex model_read_mutex;
    kestro_mutex request_slot_mutex;
    kestro_mutex color_circle_mutex;
    kestro_mutex resource_mutex;
    Kestro_event *thread_start_event;

    // Threads and busy counts (changed under busy_mutex)
    pthread_t ui_thread_id;
    std::atomic<int> busy_count;
    std::atomic<int> worker_state;   // 0 no worker, 1 idle, 2 job handed over
    Job_record *worker_job;
    std::atomic<int> worker_count;
    std::atomic<int> stop_request;
};

// ---------------------------------------------------------------- EV
struct Environment_globals {
    // Message reporting
    signed char quiet_level;
    int msg_cap_low;
    int msg_cap_high;

    // Jobs
    std::atomic<int> work_count;     // background jobs under way

    // Number text
    unsigned char xls_options[4];    // [2]: decimal comma
    int app_mode;                    // an application screen runs

    // Directories
    char work_dir[512];              // working directory, empty = none
};

// ---------------------------------------------------------------- SS
struct Module_state {
    // Scratch pool
    Chunk_header *scratch_search;
    Chunk_header *scratch_chain;
    int scratch_chunks;

    // Block slots
    uintptr_t *slot_pages;
    uintptr_t *slot_page;
    int slot_index;
    int cblk_free_reported;

    // Wrapped output
    int wrap_column;

    // Settings file
    char *ini_path;
};

// ---------------------------------------------------------------- GGV
struct Char_tables {
    const uint16_t *lower;           // lower-case map, code points 0..1415
    const uint16_t *upper;           // upper-case map
    const uint8_t *classes;          // class bytes: 4 digit, 8 white space
    const uint16_t *order;           // sort order
};

struct General_globals {
    Char_tables char_tables;
    kestro_mutex message_mutex;
};

extern Engine_globals GV;
extern Environment_globals EV;
extern Module_state SS;
extern General_globals GGV;

// The missing value NA: the float with bits 0xF6800000 (-2^110).
constexpr uint32_t NA_BITS = 0xF6800000u;
constexpr float NA = __builtin_bit_cast(float, NA_BITS);
