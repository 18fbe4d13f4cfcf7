// The main menu's file commands: data imported into datasets, runs
// exported to other formats, the sensitivity export, a game's decisions,
// and changes files added to the next run or written from the pending
// changes. Each asks for its files with the file dialog (a cancel ends it
// without a message) and hands the work to the worker thread, so the
// window stays alive while a large file is read or written.
//
// Messages: 151 the title of the import dialog; 2144 the title of the
// dialog choosing a run to export, 1994 of the export's output; 2145 and
// 2146 the game decisions' run and output; 1996 ("%s") whether an export
// replaces the file of its run's name; 2148 and 2150 the changes file
// to add and to write; 2149 the question whether the changes typed so far
// go with the added file; 2152 the sensitivity run to export; 2153 (6, "%s")
// the run held no sensitivity simulations.
#pragma once

#include <string>

// The commands take their files from the options of the command string
// that runs them (EV.open_args) and ask only when it gives none, or gives
// "?title" for a name (a dialog under that title). Imports: input, output
// ("!" the input's name as a run file), then the kind's fields (DAT: code
// page; tables: format file, then code page or sheet). Exports: run ("!"
// the model's current run), output (none: the run's name with the
// format's ending, asking first when that file exists; "!" the same
// without asking), list file, option letters, numbers. Sensitivity export:
// run, output, option letters, code page.
//
// Source kinds of the import commands (533, 540, 548, 549, 550): 0 DAT
// text, 1 tab table, -1 by the input's ending, 2 Lotus worksheet, 3
// workbook. The dataset made is loaded into the model's runs.
int import_data_command(int kind);
// Export formats of the export commands (543 to 547, 586): 0 DAT text, 1
// tab table, 2 Lotus worksheet, 3 workbook, 4 data list, -1 by the ending
// of the output chosen.
int export_runs_command(int format);
// The format an output name asks for by its ending (tab when none fits).
int export_format_of(const std::string &output);
int export_sensitivity_command();
int game_decisions_command();
int add_changes_file_command();
int write_changes_file_command();
// Writes the current model as model text (group order, ranges with their
// increments, equations as written) into a file the user names.
int write_model_text_command();

// Puts the file and list dialogs into the data exchange's questions: a
// "?name" data file of a model, the sheet of a workbook to convert.
void install_exchange_questions();

// Waits until the file commands handed to the worker have ended (tests
// and shutdown); false on time-out.
bool data_commands_idle(int wait_ms);
