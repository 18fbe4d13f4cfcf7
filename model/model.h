// The model subsystem as other subsystems see it. Its stages sit in
// folders of their own, each opening with a header that says what the
// others may call:
//   model/store/store.h        the symbol table, names, node kinds and
//                              symbol types, model files
//   model/text/text.h          equation and units text, value names, the
//                              model text writer and reader
//   model/analysis/analysis.h  the analysis, unit algebra, the units check,
//                              the model questions of plug-ins
//   model/codegen/codegen.h    code generation, the opcode table, the
//                              code checker and dumps
// This header is the store's, which nearly every caller needs; the rest is
// included from the stage that holds it.
#pragma once

#include "model/store/store.h"
