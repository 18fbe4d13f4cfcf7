// Custom tables: a TABLE definition's rows (variables read from the runs
// their references name, and free text lines) laid out on the table's own
// times, as the rows of a spreadsheet window.
//
// Messages: 1764 (8) none of the rows has a run.
#pragma once

#include <string>

#include "model/model.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/formed_text.h"
#include "tools/text/text_sheet.h"

constexpr int MSG_CUSTOM_TABLE_NO_RUN = 1764;

// The rows of a table definition over the context's loaded runs and time
// axis; *title gets its title with values. False when nothing can be shown
// (message 1764, or no times in the first row's run).
bool custom_table_sheet(Block_slot st, const Custom_def &def, const Formed_context &context, Sheet *sheet,
                        std::string *title);
