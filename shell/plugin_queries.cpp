#include "shell/plugin_queries.h"

#include <string>
#include <vector>

#include "model/analysis/model_query_sources.h"
#include "runtime/globals.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"

namespace {

// The answer is handed out as a pointer: it is kept until the next question.
std::string Bench;

const char *workbench_variable() {
    Bench = _benchvar();
    return Bench.c_str();
}

void loaded_runs(std::vector<std::string> *names) {
    const Model_runs *runs = GV.model ? find_model_runs((Block_slot)GV.model) : nullptr;
    if (!runs) return;
    for (const Run_entry &e : runs->entries) names->push_back(e.name);
}

}  // namespace

void install_plugin_queries() {
    model_query_sources.workbench_variable = workbench_variable;
    model_query_sources.loaded_runs = loaded_runs;
}
