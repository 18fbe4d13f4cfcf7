// Model text: the stage that turns stored equations into text and model
// text into a symbol table.
//
// Other folders may include:
//   model/text/eq_output.h          equation trees, lexical forms, comments
//                                   and units printed as model text, names
//                                   of values, equation dumps
//   model/text/eq_line.h            an equation or expression as one line
//   model/text/model_text_writer.h  a whole model written as text
//   model/text/model_text_reader.h  model text read into a new table
// This header includes them all. The folder's other headers are its own:
// eq_output_internal.h (the printers' sink and token texts),
// text_reader_internal.h (tokens and parsed equations of the reader),
// text_sketch.h (the sketch section) and text_tests.h (plausitest forms).
//
// Calls out of the stage: the document output of tools/text (the printers'
// sink for listings), the sketch record layout of sketch/ (the sketch
// section), and the unit algebra of model/analysis/units_expr.h (the units
// of a product).
#pragma once

#include "model/text/eq_line.h"
#include "model/text/eq_output.h"
#include "model/text/model_text_reader.h"
#include "model/text/model_text_writer.h"
