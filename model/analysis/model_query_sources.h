// What the program information questions of plug-ins (model_query.h) read
// from the layers above the model, filled by those layers: null entries
// answer as "none".
#pragma once

#include <string>
#include <vector>

struct Model_query_sources {
    // The texts of the run request of the run under way for information
    // codes 11 to 20 (17: "1" or "0"); null when no run is under way or the
    // text is not given.
    const char *(*run_request_text)(int code);
    // The current workbench variable (code 21); null or empty for none.
    const char *(*workbench_variable)();
    // The names of the runs in the current model's runs list, in its order
    // (code 6); not called while the program keeps no runs list.
    void (*loaded_runs)(std::vector<std::string> *names);
    // The current model's time axis: start, end and the current time of
    // single-time displays (code 23); false when the model keeps none.
    bool (*time_axis)(double axis[3]);
    // The current model's custom graph set: its file (empty when it has
    // none) and the names of its graphs; false when the model has no set
    // (codes 8 and 9).
    bool (*custom_graphs)(std::string *file, std::vector<std::string> *graphs);
    // The spreadsheet aliases in force, each "old=new" (code 24).
    void (*spreadsheet_aliases)(std::vector<std::string> *texts);
};
extern Model_query_sources model_query_sources;
