// Equations and expressions as one line of text (for reports and for the
// answers to plug-in libraries): the printers' pieces joined with single
// blanks.
#pragma once

#include <string>

#include "model/store/store.h"

// The expression whose chain starts at node.
std::string expression_line(Block_slot st, const Eq_node *node);
// An equation record: from its lexical form when it has one, else from its
// tree.
std::string equation_line(Block_slot st, Eq_record *record);
// A units record (an index into Model_header.units_recs; 0 gives "").
std::string units_line(Block_slot st, uint32_t units_index);
