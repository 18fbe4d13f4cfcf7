// The current model (GV.model): who owns it, what happens to the model that
// stops being current, the runs it remembers opened again, and closing it.
// Without windows no sketch owns a model: a model read is made current with
// origin 1 (freed when another model takes its place), an empty model with
// origin 2.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/model.h"

enum Model_origin : uint8_t {
    ORIGIN_SKETCH = 0,    // a sketch window owns it and frees it
    ORIGIN_OFFLINE = 1,   // made current without windows: freed on deactivation
    ORIGIN_EMPTY = 2,     // the empty model: freed on deactivation
    ORIGIN_OWN_GRAPHS = 3,
};

// Makes model current (0: a new empty model) with its owner key, folder
// and path (kept as the current model's path; no directory change). The
// model that stops being current is freed unless a sketch owns it.
void _activate_model(Block_slot model, uint32_t key, Model_origin origin, const char *directory, const char *path);
// A model file about to be read: its folder is where the names its
// equations give (data files, runs, subscript files) are read from during
// the read and the analysis, so it is the model folder from the start.
// When the reader ends, the model folder is the current model's again:
// the new model's once made current, the one still open after a failed or
// stopped read.
class Model_folder_first {
public:
    explicit Model_folder_first(const std::string &folder);
    ~Model_folder_first();
    Model_folder_first(const Model_folder_first &) = delete;
    Model_folder_first &operator=(const Model_folder_first &) = delete;
};
// 1 when closed: the current model gives way to an empty one. A model a
// diagram window owns is closed with its windows.
int _close_model(int ask);
// Closes every diagram window showing model (the one owning it last, which
// frees it); 0 when one stays open (the user kept it).
extern int (*close_model_windows)(Block_slot model);
// Takes down, without asking, every window still showing a model about to
// be freed (set by the diagram windows).
extern void (*drop_model_windows)(Block_slot model);
// Asks whether the changes of a model about to be freed go into its file
// (Yes writes them); 0 when the user cancelled, and the model stays.
extern int (*offer_model_changes)(Block_slot model);
// Called on the window thread when another model has become current: the
// control panel lists that model's variables again (set by the panel).
extern void (*model_became_current)();
// Called on the window thread after model_became_current: the subscript
// control shows the ranges of the model now current (set by the control).
extern void (*subscripts_follow_model)();
// Called on the UI thread with the model another has just replaced as the
// current one (it may be freed already: only its address is of use); the
// windows made for it close.
extern void (*model_replaced)(Block_slot old_model);
// Frees the current model (unless a sketch owns it) and leaves none: the
// final shutdown.
void release_current_model();
// A new model the user asked for (New model): it is shown in a diagram of
// its own, as a model read from its file is.
void mark_new_model(Block_slot model);
// A model a command made current (SPECIAL>LOADMODEL): it is active
// without windows, so no diagram opens for it by itself.
void mark_windowless_model(Block_slot model);
// Whether the current model is one a diagram shows: read from a file (not
// by a command), or made by New model.
bool current_model_wants_diagram();
// The current model's path ("" for none) and folder.
const std::string &current_model_path();
const std::string &current_model_dir();
// The files the current model's outputs are made from: its own file and
// those of the runs loaded for it. No export or Save as of the windows
// writes over one of them (refuse_output_over_input, runtime/trust.h),
// nor over the work's other inputs that question asks of itself (the
// files the model's equations name, which the model made current holds,
// the package, the scripts being run: runtime/work_inputs.h).
std::vector<std::string> current_work_files();
Model_origin model_origin(Block_slot model);
// The model read from file that is open now: the current model, or one a
// diagram window keeps (the same file on disk); null when none.
Block_slot open_model_of_file(const char *file);
// Makes such an open model current again, with the owner, folder and path
// it had (as its diagram does when it comes to the front).
void reactivate_open_model(Block_slot model);
// Application screens take the current model over. As they start, the
// model a diagram keeps is set aside with its loaded runs; as they end, it
// is current again with the runs it had loaded (those closed since opened
// again, those loaded since closed), and a model the screens read in its
// place is freed. Nothing happens when no diagram kept the model.
void set_aside_current_model();
void give_back_set_aside_model();
// Frees a model with what is kept by its slot (runs list, settings,
// workbench), so that a model read later into the slot starts afresh.
void free_model(Block_slot model);
