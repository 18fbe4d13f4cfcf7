// The model's settings section: text lines "code:value" after a marker
// line behind the model's data, with the runs that were loaded, the custom
// graph file, the simulation set-up, units equivalences, spreadsheet
// aliases, changed lookups, the time axis, the date basis and the chosen
// subscript elements. Read when a model is opened; rewritten (the model
// file replaced by a whole new one that keeps its modification time) when
// the options are saved.
//
// Messages: 1857 (5) a lookup group without a count; 1858 (5, "%s") more
// than 16 lookup groups; 1859 (5, "%s") a lookup group is full; 243 (8,
// "%s") a file the section names lies outside the model's folder (it is
// dropped, as the commands refuse such a name).
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "model/model.h"

constexpr int MSG_SETTINGS_GROUP_COUNT = 1857;
constexpr int MSG_SETTINGS_GROUPS_FULL = 1858;
constexpr int MSG_SETTINGS_GROUP_FULL = 1859;
constexpr int MSG_SETTING_OUTSIDE_FOLDER = 243;
constexpr int SETTINGS_MAX_CODE = 41;
constexpr int SETTINGS_MAX_LOOKUP_GROUPS = 16;

struct Changed_lookup {
    std::string name;  // with its subscript elements in brackets
    int declared = 0;  // points declared
    std::vector<float> x, y;
};
struct Lookup_group {
    std::string name;
    int capacity = 0;  // declared lookups rounded up to a multiple of 10
    std::vector<Changed_lookup> lookups;
};

// What a model's section holds beyond the runs list, the time axis and the
// custom graph set (kept where their users keep them).
struct Model_settings {
    bool set_up = false;
    const void *extension = nullptr;        // the model extension it was set up for
    std::map<int, std::string> texts;       // codes 4, 5, 9-14, 17, 18, 20, 21, 28, 29, 35, 36
    std::vector<std::string> units_equivs;  // code 22
    std::vector<std::string> aliases;       // code 30
    std::vector<Lookup_group> lookup_groups;  // codes 31-33
    float resume_time;                      // code 23 (NA: none)
    int switches[6] = {0, 0, 0, 0, 0, 0};   // code 15
    int sketch_state[2] = {0, 0};           // code 19
    int option_bytes[2] = {0, 0};           // codes 27, 34
    bool has_option_bytes[2] = {false, false};
    double date_basis[5] = {0, 0, 0, 0, 0};  // codes 37-41
    bool has_date_basis[5] = {false, false, false, false, false};
    std::vector<std::string> subscripts;    // code 6
    Model_settings();
};

struct Model_run_setup;
// The run set-up of a model opened with these settings (run name, comment,
// changes, data and control files, the run resumed from and its time, the
// switches); and the set-up written back into the settings.
void run_setup_from_settings(const Model_settings &settings, Model_run_setup *setup);
void settings_from_run_setup(const Model_run_setup &setup, Model_settings *settings);

// The settings of a model (made empty on first use); forgotten with it.
Model_settings *model_settings(Block_slot model);
// The settings of a model, or null when it has none yet (nothing is made).
const Model_settings *find_model_settings(Block_slot model);
void forget_model_settings(Block_slot model);

// Takes the section's lines (after the marker line) into the model: runs
// loaded, custom graphs read (relative names from dir), the time axis and
// the rest kept.
void apply_settings_text(Block_slot model, const std::string &lines, const char *dir);
// The section's lines as the writer writes them (after the marker line).
std::string settings_text(Block_slot model, const char *dir);

// Reads the section of the model file (the settings are set up once per
// model: a second call reports "RMS3321" and gives 0). mode 0 only sets
// up. 1, or 0.
int _read_model_settings(Block_slot model, const char *dir, const char *file, int mode);
// Rewrites the section of the model file (a new file with the model and
// the new section takes the old one's place, as runtime/file_replace.h
// says); the file keeps its modification time. Only a section the file has is rewritten (the model
// writer leaves none): 1 written, 0 not.
int _write_model_settings(Block_slot model, const char *file);

// The parts of the section that the output tools and the simulation
// window keep, reached through what they set as they start: the headless
// programs have neither, and read and keep the rest.
struct Settings_parts {
    // Reads the custom graph set the section names (relative names from
    // dir); the set's number, or 0.
    int (*read_graph_set)(const char *file, const char *dir);
    // The file of the model's custom graph set to name in the section, or
    // empty.
    std::string (*graph_set_file)(Block_slot model);
    // The simulation window's run set-up of the current model.
    const Model_run_setup &(*current_run_setup)();
};
extern Settings_parts settings_parts;
