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
struct File_info_table;
struct Text_stream;
struct Chunk_pool_header;
struct Vecarg_record;
struct Eq_code_pair;
struct Model_settings_state;
struct Unit_expr;
struct Var_node;
struct Loop_context;
struct SaveChunk;

// ---------------------------------------------------------------- GV
struct Engine_globals {
    // The plug-in interface block: the fields of struct kestro_gv
    // (include/kestro_plugin.h) in its order; plug-in libraries receive &GV
    // and read these directly. engine/plugin_block.cpp checks every offset.
    uint32_t interface_magic;        // set once the call-back table is filled
    int cur_var_offset;              // value offset of the element being computed
    float *values;                   // every element's value; slot 0 is TIME
    float *rates;                    // the levels' rates
    void *lookups;                   // the interpreter's 52-byte lookup records
    float *lookup_data;              // lookup points
    void *data_series;               // text-value block in use (texts of ":IS:" symbols)
    void *interface_reserved;
    float time;                      // TIME, copied from the model's Time variable
    float time_step;                 // TIME STEP
    float time_plus_half;            // TIME + 0.5 x TIME STEP
    float time_minus_half;           // TIME - 0.5 x TIME STEP
    float final_time;
    float initial_time;
    float next_save_time;
    float saveper;
    Vecarg_record *vecarg_info;       // vector-argument records (heap handle data)
    std::atomic<unsigned char> sim_phase;  // simulation phase: 0 none, 6 in the time loop
    unsigned char game_state;        // 2 while a game is in progress
    unsigned char integ_method;      // 0 Euler, 1 RK4 Auto, 2 Difference, 3 RK2 Fixed, 4 RK2 Auto, 5 RK4 Fixed
    unsigned char run_kind;          // 5, 6: live-tuning runs; 4..6 keep the modification level
    int override_mode;               // live-tuning override flags
    float *override_values;          // per element: override values
    uint8_t *override_flags;         // byte per element: overridden
    void *extern_callbacks[72];      // call-back words 21..92
    uint32_t interface_guard;        // set once the call-back table is filled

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

    // Text input
    const char *parse_pos;           // where parsers start reading the line

    // Model store
    uint32_t time_base;              // symbol index of Time in the current table
    uint32_t initial_time_sym;       // cached by _ready_sym (0 = absent)
    uint32_t final_time_sym;
    uint32_t time_step_sym;
    uint32_t saveper_sym;
    uint32_t reduction_syms[4];      // SUM, PROD, VMIN, VMAX
    int use_var_formats;             // names are macro-local entries of var_formats
    const uint8_t *var_formats;      // 32-byte entries; word at byte 24: name word
    Chunk_pool_header *temp_pool;    // short-lived records (_restart_temp_blk)

    // Model container (model/store/container.h): set or read by _read_st/_write_st
    uint32_t password_checks[4];     // screens' "PASSWORD" check values, masked; 0 = unused
    void *saved_var_list;            // run writer: a saved-variable list is in force
    uint8_t *saved_values;           // run writer: one save byte per value slot

    // Equation, units and document output (model/text/eq_output.h, tools/text/doc_output.h)
    void (*units_printer)(const char *format, ...);  // sink of the equation and units printers
    const uint8_t *doc_state;        // lexical form of the equation being printed (comment texts)
    unsigned char doc_flag;          // flow-text mode: 0 off, 1 keep blanks between words, 2 collapse
    uint32_t cur_var;                // symbol copied into each document line record
    char *doc_line_buf;              // the document line buffer (scratch)
    int doc_line_width;              // document wrap width
    char *errwindow_title;           // heap handle: title of the error window

    // Model text writer (model/text/model_text_writer.h)
    int text_from_trees;             // equations from their trees, comments wrapped (2: white space squeezed)

    // Interpreter and run arrays (engine/interp.h): the arrays the code
    // works on, the section lists of the run, the interpreter's counters
    int vecarg_count;
    void *vecarg_handle;
    int multi_run;                   // optimisation or sensitivity runs: no new vector arguments
    float game_time;                 // scratch destination of plausitest tests
    int exog_flag;                   // ordering phase; initial-code flag during generation
    void *exog_list;                 // exogenous-data series of the run (null: none)
    int data_eq_state;               // data references of the current ":=" element
    int data_eq_hits;                // ... of them not NA
    int delay_count;                 // next free delay-state index (generation)
    int emit_code;                   // ordering appends code (code generation)
    uintptr_t **section_code[8];     // rate, delay, tstep, aux, init, reinit, init_time, init_tstep
    uintptr_t **exog_var_list;       // data equations
    Eq_code_pair *eq_codes;          // equation-code table (Eq_record.code is 1-based index)
    uint32_t eq_code_count;
    uint32_t eq_code_cap;
    Chunk_pool_header *run_pool;     // the run's pool: code, lists, work records

    // Model analysis (model/analysis/analysis.h)
    int err_mark;                    // level-5 count when the current check or ordering root began
    int simul_mark;                  // level-3 count then (a rise is the element-level retry signal)
    uint8_t *elem_marks;             // ordering: one mark byte per value slot
    Loop_context *loop_vars;         // the loop context of the reference being resolved
    int subscripts_changed;          // 1 after an analysis; 2 when generators added subscript names
    uint32_t **lookup_data_ref;      // block slot of the model's lookup points

    // Run results and the run data file writer (engine/run_results.h).
    // The run set-up and the time loop fill the first group; the writer
    // and hold_save keep the second.
    float *prev_values;              // every slot's value at the last save (held results only)
    int exog_times;                  // points of the run's data time axis
    float *time_list;                // the data time axis, ascending
    void **delay_records;            // one delay record per delay instance (null: none)
    double last_payoff;              // payoff of the last run
    void *sens_list;                 // sensitivity header in memory, in its file layout (null: none)
    const char *run_command_line;    // the run's command line, kept in its run data file
    int stream_run;                  // file id of the streamed run data file
    int stream_rows;                 // rows streamed by this run
    int save_count;                  // save times in the game file so far
    int game_slots;                  // time slots reserved in a game file
    int game_slots_wanted;           // slots asked for by the game set-up (0: worked out)

    // Run set-up, time loop, integration and random streams (engine/engine.h)
    float *integ_buffers[6];         // integration work arrays; [5] the simultaneous comparison copy
    float time_slop;                 // data times closer than time_slop / 3 are one time
    int exog_step;                   // data axis times reached in this run
    void *cur_exog;                  // data series being advanced (names a failure)
    void *payoff_def;                // the run's payoff definition (null: none)
    char *livetune_run;              // run name copy in the run pool
    float livetune_start;            // live result window
    float livetune_end;
    int livetune_runs[4];            // live-tuning result state; [0] the count, [3] cleared by resets
    int resuming;                    // the run continues from a saved run's state
    uint8_t *message_exceptions;     // one byte per value slot of quiet-warning bits (null: none)
    Chunk_pool_header *random_pool;  // list-0 random streams
    float ptest_time;                // PTEST START TIME, or TIME + TIME STEP
    int wip_run;                     // the run's results are growing
    float *mod_values;               // modification level: values (heap handle),
    void *mod_lookups;               // lookup records (heap handle),
    uint32_t **mod_lookup_data;      // lookup points (block copy),
    uint32_t **mod_data_series;      // texts (block copy)
    uint32_t **data_series_ref;      // the run's copy of the text-value block
    void *file_sources;              // FileSourceTable of the run's changes files (null: none)
    int override_hold;               // overrides hold every level still
    char token_text[512];            // the control-file reader's current token

    // Delays (engine/delays.h); GV.delay_records above holds the records
    Chunk_pool_header *delay_pool;   // free-list pool of the delay records (null: none yet)
    int delay_record_count;          // delay instances of the run (pointers in GV.delay_records)

    // Built-in functions (engine/builtins.h): work records in GV.run_pool,
    // reset by the run set-up
    void *market_work;               // market and allocation work record (null: none yet)
    int brzero_size;                 // unknowns the root finder's record was made for
    int invert_size;                 // order the inversion's record was made for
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

    // Files
    File_info_table *file_table;     // file ids and special files (heap handle)
    uint32_t program_dir_ref;        // program's folder in strings, ending in '/'
    unsigned char macro_warning_new_over[4];  // [3]: ask before overwriting a run

    // Model store
    unsigned char name_case;         // display names cased by symbol type
    unsigned char name_underscores;  // 1: blanks shown as underscores
    unsigned char units_label_mode;  // bit 0 units in place of name, bit 1 no units
    uint32_t **strings;              // slot of the application's string block
    uint32_t model_path_ref;         // current model's path in strings (0 = none)
    Model_settings_state *model_settings;

    // Equation, units and document output
    Var_node *doc_lines;             // finished document lines (sink kind 0), in writing order
    Var_node *doc_lines_tail;
    unsigned char split_tabs;        // document lines into a grid window are split at tabs
    void *units_table;               // heap handle: time units and any-units expressions
    int tree_options[2];             // set to 1 by the units set-up

    // Model text writer
    unsigned char compact_text;      // compact separators in model text

    // Interpreter and code generation
    void *instr_buf;                 // heap handle of the instruction buffer (only grown)
    void *sim_lib;                   // a compiled-model library is bound
    void *sim_lib_entries[10];       // comp_rate ... init_tstep, mdl_desc, execute_curloop
    int (*ext_dispatch)(float *args, int n, int number);  // external-function library
    void *ext_lib;                   // the loaded external-function library (dlopen handle)
    int ext_funcversion;             // its function-set version (low 16 bits)
    int (*ext_sim_setup)(int phase);     // its optional run hooks
    int (*ext_sim_shutdown)(int phase);

    // Run results (engine/run_results.h)
    unsigned char stream_results;    // the run's rows stream to its run data file

    // Run set-up and time loop (engine/engine.h)
    int data_warn_count;             // data warnings given in this run
    float time_slop[3];              // TimeSlop option: [1] absolute, [2] relative tolerance (NA or 0: off)

    // Global options kept in the settings file (dialogs/global_options.h)
    unsigned char print_opts[4];
    unsigned char size_options[4];   // [2] print scaling bits; [3] graph scale bits
    float print_dimensions[2];       // page width and height in inches
    char *print_text;                // heap text printed on pages, or null
    char *printer_name;              // heap text, or null
    int err_dim[4], sel_dim[4], var_dim[4];  // x, y, width, height of remembered dialogs
    char default_variable_face[32];
    char default_fixed_face[32];
    unsigned char graphics_opts[4];
    unsigned char screen_opt2[4];    // [0] bit 0 docked control panel, bit 1 docked subscript panel
    unsigned char other_opt;
    unsigned char name_format[4];    // [0] cases subscript entries; [3] bits 0, 1 time-axis labels
    unsigned char size_centimeter[2];
    unsigned char history_comment[2];
    unsigned char control_page_index;  // the control panel's page last shown
    unsigned char subscript_choice;  // the subscript panel's range last shown
    unsigned char raw_scaling_flag[4];
    unsigned char fs_settings[3];    // live-tuning display
    float fs_settings2;              // at least 1
    unsigned char compile_options[3];
    float max_x_gap;
    int32_t graph_clr[3], graph_clr2[3], plt_clr[12], sketch_clr[4];
    char *analysis_toolset, *sketch_toolset, *new_model_toolset, *plexon_addin;  // heap texts, or null
    unsigned char mode_options[3];
    unsigned char advanced_opt[3];
    unsigned char screen_options[4];
    int polarity_offset[3];
    unsigned char sketch_def_appear[4];
    unsigned char sketch_opt3[2];
    int arrowhead_size[3];
    int init_rate_size[4];
    int graph_div[2];                // y divisions, x divisions (at least 1)
    int init_shape_size[3];
    unsigned char type_shape[2], type_shape2[2];
    unsigned char graph_mark[12];

    // Command language (screens/): the option texts of the running MENU,
    // SPECIAL or SKETCH command (scratch memory), which menu commands take
    // as file names instead of asking; the MENU commands under way; custom
    // screen buttons take the focus when clicked.
    char **open_args;
    uint8_t open_arg_count;
    std::atomic<int> menu_command_depth;
    uint8_t button_focus;
};

// ---------------------------------------------------------------- SS
// One enclosing level of the text-input nest.
struct Input_level {
    Text_stream *stream;             // null for a strings stream
    const char *const *strings;
    int strings_direct;
    int line_cut;
    int kind;
    int line;
    char name[512];
};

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
    uint32_t *ini_file;              // pairs of word indexes into ini_strings: key, value
    uint32_t **ini_strings;          // compact block of the texts
    int ini_count;
    int ini_capacity;

    // Text input
    Text_stream *input_stream;       // null for a strings stream
    int input_depth;                 // 0 to 5
    int line_cut;                    // the last line piece was cut
    const char *const *input_strings;
    int input_strings_direct;
    int input_lock_level;            // the level that holds GV.vfile_mutex, 0 none
    char *long_line;                 // the long-line buffer (heap handle)
    int long_line_cap;
    Input_level input_stack[5];      // the enclosing streams, by level

    // Model store
    int varformat_quiet;             // no more questions about bad indexes

    // Equation, units and document output
    int in_macro_output;             // a macro definition is being printed
    int doc_buf_len;                 // size of the document line buffer
    int doc_pos;                     // bytes in the document line buffer
    int doc_style;                   // line-end style -1 .. 4
    int doc_kind;                    // sink kind 0 .. 5
    void *doc_window;                // text or grid window of sink kinds 1, 2, 5
    int doc_follow;                  // follow flag handed to the window sink
    FILE *doc_file;                  // file of sink kind 3
    Unit_expr *time_units;           // units of TIME STEP's first numerator, or none
    Unit_expr *any_units;            // the any-units expression (recognised by address)
    uint32_t dmnl_unit;              // representative of the dimensionless group, 0 none
    int strict_units;                // any-units is dimensionless, not a wildcard
    int max_equiv_group;             // most names found in one equivalence group

    // Interpreter registers (engine/interp.h)
    float *dest;                     // where the end of an element stores
    int dest_elm;                    // element index of the destination
    uint32_t test_sym;               // plausitest test being evaluated
    void *test_rec;
    float fallback;                  // fallback of the current ":=" element
    float func_results[32];          // results of an equation's vector functions
    uintptr_t **curloop_list;        // rest of the loop list while op 95 runs
    void *ptest_window;              // receiver of plausitest messages
    int computing_rates;             // rate-type code runs
    int constraint_mode;             // mode of the last code generation

    // Run results and buffered writer (engine/run_results.h)
    Chunk_pool_header *save_pool;    // the held save times (null: none yet)
    SaveChunk *save_head;
    SaveChunk *save_tail;
    int n_saved;                     // saved slots per held save time
    char *wbuf;                      // buffered writer: its buffer,
    void *wbuf_handle;               // its heap handle (null: writes go straight to the file),
    int wbuf_size;                   // capacity
    int wbuf_fill;                   // and bytes held
    uint64_t pause_clock;            // SIMULATION PAUSE: tick of the last pause (0 none yet)
    double pause_owed;               // seconds of pause still owed
    float *pause_value;              // the value of SIMULATION PAUSE (null: the model has none)
    uint32_t stream_base_rows;       // rows in the streamed file before this run's stream
    uint32_t stream_data_pos;        // data_pos of the streamed file
    char run_file_name[512];         // the run data file written last (kdf_fid name)

    // Run set-up, time loop, integration and random streams (engine/engine.h)
    float *time_var;                 // the time-control variables in GV.values
    float *time_step_var;
    float *initial_time_var;
    float *final_time_var;
    float *saveper_var;
    uint32_t n_values;               // value slots of the run
    void *const_values;              // the model's own value array (or the compact constants)
    void *model_lookups;             // the model's own lookup records
    uint32_t **model_lookup_data;    // the model's own lookup points
    uint32_t **model_strings;        // the model's own text values
    int kalman_run;
    int kal_init;                    // the Kalman filter is being initialised
    int step_reports;                // prediction-step reports
    float *init_check_copy;          // TimeSlop consistency check
    int rk_substeps;                 // auto integration: sub-steps per TIME STEP
    float abs_tol;                   // auto integration tolerances
    float rel_tol;
    uint8_t *limit_state;            // per value slot: 0 in range, 1 above, 2 below (reported)
    struct Limit_slot *limit_slots;  // the slots with a declared range, gathered by the first check
    uint32_t n_limit_slots;
    int flt_err_shown;               // a failure mark is shown
    struct RandomStream *random_streams[2];  // list heads: 0 simulation, 1 sensitivity and optimiser
    int random_kind;                 // generator of list 1: 1 subtractive, else congruential
    int sens_seed;                   // seed of list 1's default stream

    // Error display (dialogs/)
    std::atomic<int> error_box_open;  // an error box is up: no second one

    // Built-in functions (engine/builtins.h)
    void *brzero_state;              // the root finder's work record (GV.run_pool)
    void *invert_work;               // the matrix inversion's work record (GV.run_pool)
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

    // Model store: spellings and names (filled at start-up and with each
    // language resource file)
    const char *tokens[255];         // spelling of every node kind
    const char *time_name;
    const char *time_step_name;
    const char *saveper_name;
    const char *initial_time_name;
    const char *final_time_name;
    const char *noise_seed_name;
    const char *control_comments[4]; // TIME STEP, SAVEPER, INITIAL TIME, FINAL TIME
    int type_codes[14];
    const char *type_names[14];
    unsigned char settings_marker[9];
    const char *sketch_markers[2];

    // Questions and message boxes (dialogs/)
    std::atomic<unsigned char> auto_answer;  // questions answered Yes, boxes below level 10 not shown
};

extern Engine_globals GV;
extern Environment_globals EV;
extern Module_state SS;
extern General_globals GGV;

// The missing value NA: the float with bits 0xF6800000 (-2^110).
constexpr uint32_t NA_BITS = 0xF6800000u;
constexpr float NA = __builtin_bit_cast(float, NA_BITS);
// Whether a stored value is NA (its bits, so that no rounding can make one).
inline bool value_is_na(float v) { return __builtin_bit_cast(uint32_t, v) == NA_BITS; }
