// The calls the model store makes into subsystems that are not part of it.
// Each neighbour fills its entry when it starts; until then the entry is
// null and the store does only what the table itself needs:
//   names_changed             dialogs: _set_var_list(0, 0, 0) after a new name
//   constraints_changed       analysis: set_con_list() after a new name
//   delete_subscript_control  dialogs: when a table with loaded settings is freed
//   close_all_runs            run data: close_all_kdf(1) when the table has loaded runs
//   close_open_package        file layer: _close_open_package for a packaged model
//   free_user_graphs          shell: _free_user_cntrl of the table's custom graph set
//   allocate_user_graphs      shell: _allocate_user_cntrl for an empty model
//   read_model_settings       text tools: _read_model_settings with empty names
//   analyze                   model analysis: _analyze_eq of the empty model
//   doc_text                  text tools: docprintf("%s", text) to the document lines
//   ask_yes_or_no             dialogs: the question about a bad symbol index
//   setup_external_functions  engine: loading the external-function library
//   units_text                units output: the units text of a time-axis label
#include "model/analysis/analysis.h"
#include "model/store/store.h"

// The analysis lives in this library, so its entry is there from the start
// (constant-initialised: no start-up order between files matters).
Model_hooks model_hooks = {
    nullptr,          // names_changed
    nullptr,          // constraints_changed
    nullptr,          // delete_subscript_control
    nullptr,          // close_all_runs
    nullptr,          // close_open_package
    nullptr,          // free_user_graphs
    nullptr,          // allocate_user_graphs
    nullptr,          // read_model_settings
    analyze_eq_hook,  // analyze
    nullptr,          // doc_text
    nullptr,          // ask_yes_or_no
    nullptr,          // setup_external_functions
    nullptr,          // units_text
};
static_assert(sizeof(Model_hooks) == 13 * sizeof(void *), "every entry of the hooks is listed above");
