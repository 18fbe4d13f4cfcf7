// The ten most recently used models: slot 0 the most recent, kept in the
// settings under "ModelsOld0" to "ModelsOld9" and shown as the entries 568
// to 577 of the main menu's first submenu.
#pragma once

#include <string>

constexpr int RECENT_MODEL_SLOTS = 10;
constexpr int RECENT_MODEL_FIRST_ID = 568;
constexpr int RECENT_ENTRY_CHARS = 50;

struct Recent_models {
    std::string slots[RECENT_MODEL_SLOTS];  // empty: no model
};

// The program's list (filled at start-up, grown by each model read).
Recent_models *recent_models();

// Adds a path (made full against the current folder): loading keeps the
// stored order (first empty slot, else the last); a use moves the path to
// the front, replacing the same path or, in a full list, the oldest. The
// slot the path went to.
int add_oldmodel_string(Recent_models *list, const char *path, bool loading);
// The menu text of a path: itself, or its last 50 characters.
std::string recent_entry_text(const std::string &path);
// Shows the list in the main menu's first submenu: a separator, then the
// paths of the non-empty slots in slot order (entries 568 + slot), each as
// recent_entry_text gives it. Called after each change of the list.
void show_recent_models(const Recent_models &list);
// From the loaded settings; true when at least one path was read.
bool recent_models_load(Recent_models *list);
// To the loaded settings: each slot's key, and "ModelsOld" as slot 9's.
// The last write's result.
int recent_models_save(const Recent_models &list);
