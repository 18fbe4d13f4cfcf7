// kesdump: prints a binary model file (or the symbol-table region of a run
// data file) as stable text: the container header, the model header's
// counts and flags, every stored block (kind, capacity, first free index),
// the symbols in sorted-index order and every equation as its node list.
// The file is read with the system's own reader, so it must pass the same
// checks as when a model is opened.
//
//   kesdump FILE     exit 0; a file that cannot be read gives one line on
//                    standard error and exit 1.
//   kesdump --text MODEL [-o FILE] [--order groups|sorted|comments]
//          [--no-increments] [--equations text|trees|layout] [--compact]
//                    writes the model as model text (which kmt2kmf reads
//                    back) to FILE or standard output, in the writer's
//                    order, range and equation forms.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/store/container.h"
#include "model/model.h"
#include "model/text/model_text_writer.h"
#include "rundata/exchange/data_links.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/trust.h"
#include "runtime/vfile.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"

namespace {

// ------------------------------------------------------------ messages
// Texts come from the language file in the program folder, and
// the first message of level 5 or above is kept as the error line.
std::string first_error;

// Installed by main as the message sink, so it runs whenever the reader or writer reports
// something. Level 6 is passed over although it is above 5. Once first_error holds text, later
// messages are dropped, so the line main prints names the first cause and not its consequences.
void keep_error(int level, const char *, const char *text) {
    if (level < 5 || level == 6 || !first_error.empty()) return;
    first_error = text;
    // Shown messages end in a full stop and blanks.
    while (!first_error.empty() && (first_error.back() == ' ' || first_error.back() == '.')) first_error.pop_back();
}

// ------------------------------------------------------------ printing
// A text in double quotes with ", \ and control characters escaped.
std::string quoted(const char *text) {
    // Bytes of 0x80 and above pass through unchanged, so names in a multi-byte encoding stay
    // readable. A tab comes out as \x09, while a newline has its own short form.
    std::string out = "\"";
    // The bytes are read as unsigned because a plain char may be signed: 0xE9 would then be
    // negative, pass the test for less than 0x20 and be escaped as a control character.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += (char)*p;
        } else if (*p == '\n') {
            out += "\\n";
        } else if (*p < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", *p);
            out += buf;
        } else {
            out += (char)*p;
        }
    }
    return out + "\"";
}

// The mark is tested before the paged flag, so paged decides between the two plain kinds and has
// no say once a mark of H or C is found.
const char *block_kind(const Word_block_header *h) {
    if (h->compact_mark == 'H') return "paged compact";
    if (h->compact_mark == 'C') return "compact";
    return h->paged ? "paged plain" : "plain";
}

// A block counts as absent both when there is no slot and when the slot holds a null pointer. The
// header may be read only after both tests.
void print_block(FILE *out, const char *label, Block_slot b) {
    if (!b || !*b) {
        fprintf(out, "  %-14s absent\n", label);
        return;
    }
    const Word_block_header *h = block_header(b);
    fprintf(out, "  %-14s %-14s capacity %u next_free %u\n", label, block_kind(h), h->capacity, h->next_free);
}

// Reinterprets the stored word as a float without converting its value: 0x3F800000 gives 1, where
// an ordinary cast would give 1065353216.
float bits_float(uint32_t bits) { return __builtin_bit_cast(float, bits); }

void print_header(FILE *out, const Container_header &c) {
    // The stamp is a fixed-width field that may be filled to its last byte with no zero, so it is
    // copied into a buffer one byte longer and ended there before quoted looks for the terminator.
    char stamp[sizeof c.stamp + 1];
    memcpy(stamp, c.stamp, sizeof c.stamp);
    stamp[sizeof c.stamp] = 0;
    fprintf(out, "container\n");
    fprintf(out, "  kind '%c'\n", c.kind >= 0x20 && c.kind < 0x7F ? c.kind : '?');
    fprintf(out, "  stamp %s\n", quoted(stamp).c_str());
    fprintf(out, "  byte_order %u version %u\n", c.byte_order, c.version);
    fprintf(out, "  sect1_pos %u sect2_pos %u sect3_pos %u data_pos %u\n", c.sect1_pos, c.sect2_pos, c.sect3_pos,
            c.data_pos);
    fprintf(out, "  extra_pos %u graphs_pos %u lookup_max %u has_text_block %u\n", c.extra_pos, c.graphs_or_delay_pos,
            c.lookup_max, c.has_text_block);
}

// The counts printed here are the bounds of the later loops: n_symbols for symbols and equations,
// the two slot counts together for values, and n_lookups, n_string_slots and view_count for the
// rest.
void print_model_header(FILE *out, Block_slot st) {
    const Model_header *h = model_header(st);
    fprintf(out, "model\n");
    fprintf(out, "  n_symbols %u hash_size %u default_group %u\n", h->n_symbols, h->hash_size, h->default_group);
    fprintf(out, "  n_level_slots %u n_other_slots %u n_delay_records %u n_lookups %u n_string_slots %u\n",
            h->n_level_slots, h->n_other_slots, h->n_delay_records, h->n_lookups, h->n_string_slots);
    fprintf(out, "  view_count %d funcversion %u notice %u\n", h->view_count, h->funcversion, h->notice);
    fprintf(out, "  flags 0x%02x analysis_state %u ordered %u stored_mark %u model_kind %u\n", h->flags,
            h->analysis_state, h->ordered, h->stored_mark, h->model_kind);
    fprintf(out, "  init_all_aux %u check_options 0x%02x write_options 0x%02x format_mark %u\n", h->init_all_aux,
            h->check_options, h->write_options, h->format_mark);
}

// The model header holds block ids, which st_block turns into slots, while st is already a slot
// and is printed directly. The order of the table is the order of the output, so moving a row
// changes the dump of every model.
void print_blocks(FILE *out, Block_slot st) {
    const Model_header *h = model_header(st);
    fprintf(out, "blocks\n");
    print_block(out, "model_block", st);
    struct {
        const char *label;
        uint32_t id;
    } blocks[] = {{"names", h->names},
                  {"shapes", h->shapes},
                  {"units_recs", h->units_recs},
                  {"ranges", h->ranges},
                  {"user_lists", h->user_lists},
                  {"protection", h->protection},
                  {"equations", h->equations},
                  {"lex_forms", h->lex_forms},
                  {"comments", h->comments},
                  {"lookup_data", h->lookup_data},
                  {"string_values", h->string_values}};
    for (auto &b : blocks) print_block(out, b.label, st_block(b.id));
}

// rec is a word offset into the units block, and 0 means the symbol has no units. The ids follow
// two words after the record's start, numerators first. With n_num 1 and n_den 2 the result is " a
// / b c"; with n_den 0 the loop ends before the slash is added. The leading blank lets the caller
// append the text straight after the record number.
std::string units_text(Block_slot st, uint32_t rec) {
    Block_slot units = st_block(model_header(st)->units_recs);
    if (!rec || !units) return "";
    const Units_record *u = (const Units_record *)(*units + rec);
    const uint32_t *ids = *units + rec + 2;
    std::string text;
    for (uint32_t i = 0; i < (uint32_t)u->n_num + u->n_den; i++) {
        if (i == u->n_num) text += " /";
        text += " ";
        text += symbol_name(st, ids[i]);
    }
    return text;
}

void print_symbols(FILE *out, Block_slot st) {
    const Model_header *h = model_header(st);
    const uint32_t *sorted = st_sorted(st);
    Block_slot comments = st_block(h->comments);
    fprintf(out, "symbols\n");
    for (uint32_t k = 0; k < h->n_symbols; k++) {
        // k is the place in sorted order and s the symbol's own index. The dump shows s in
        // brackets, so it matches the symbol numbers that print_nodes gives for name nodes.
        uint32_t s = sorted[k];
        const Symbol_record *r = symbol_at(st, s);
        // For a units name or a macro the units field is printed as a number but not followed as a
        // record offset. The temporary strings behind the c_str calls live until the fprintf call
        // is complete, so they must stay inside this one expression.
        fprintf(out, "  [%u] %s type %u flags 0x%04x shape %u units %u%s value_off %u", s,
                quoted(symbol_name(st, s)).c_str(), r->type, r->flags, r->shape, r->units,
                r->type == SYM_UNITS_NAME || r->type == SYM_MACRO ? "" : units_text(st, r->units).c_str(),
                r->value_off);
        // The comment field of a function symbol is not followed as text. For other symbols it is
        // a word offset into the comments block, with 0 for none: offset 5 is byte 20.
        bool descriptor = symbol_is_function(r->type);
        if (!descriptor && r->comment && comments)
            fprintf(out, " comment %s", quoted((const char *)(*comments + r->comment)).c_str());
        fprintf(out, "\n");
    }
}

// The nodes come out in array order, not tree order, with n set by the caller to one past the
// highest node reached. The number before the colon is the array index, so adding next to it gives
// the following node's index.
void print_nodes(FILE *out, Block_slot st, const Eq_record *e, uint32_t n) {
    const Eq_node *nodes = eq_nodes((Eq_record *)e);
    for (uint32_t i = 0; i < n; i++) {
        const Eq_node &node = nodes[i];
        fprintf(out, "      %u: kind %u next %d ", i, node.kind, node.next);
        // The child word has two meanings. Below NODE_VALUE_KINDS it is a distance to the first
        // child, with 0 for none; in the other kinds it is the value itself, such as the bits of a
        // float or a symbol index.
        if (node.kind < NODE_VALUE_KINDS)
            fprintf(out, "child %u\n", node.child);
        else if (node.kind == NK_NUMBER)
            fprintf(out, "number %g\n", (double)bits_float(node.child));
        else if (node.kind == NK_NAME)
            fprintf(out, "symbol %u %s\n", node.child, quoted(symbol_name(st, node.child)).c_str());
        else
            fprintf(out, "value %u\n", node.child);
    }
}

// Takes the symbols in sorted order and follows each one's chain from first_eq through next until
// an index of 0. Symbols without an equation are left out, and the numbering starts again at 1 for
// each symbol.
void print_equations(FILE *out, Block_slot st) {
    const Model_header *h = model_header(st);
    Block_slot eqs = st_block(h->equations);
    fprintf(out, "equations\n");
    if (!eqs) return;
    const uint32_t *sorted = st_sorted(st);
    for (uint32_t k = 0; k < h->n_symbols; k++) {
        uint32_t s = sorted[k];
        uint32_t idx = symbol_at(st, s)->first_eq;
        if (!idx) continue;
        fprintf(out, "  %s\n", quoted(symbol_name(st, s)).c_str());
        for (uint32_t number = 1; idx; number++) {
            const Eq_record *e = (const Eq_record *)(*eqs + idx);
            // The piece size is in bytes. Taking off the record head and dividing by the node size
            // gives the number of nodes that fit, which is the upper bound for the walk below and
            // not the number in use.
            uint32_t size = _cblk_piece_size(eqs, idx);
            uint32_t n = (size - sizeof(Eq_record)) / sizeof(Eq_node);
            // Records keep room to spare: print the nodes the tree reaches.
            uint32_t used = 0;
            const Eq_node *nodes = eq_nodes((Eq_record *)e);
            // The walk starts at node 0, follows next along a chain and stacks the children for
            // later. If node 0 has child 1, and node 1 has next 2, the walk reaches 0, 1 and 3, so
            // used becomes 4 and node 2 is printed as well.
            std::vector<uint32_t> todo = {0};
            std::vector<uint8_t> seen(n, 0);
            while (!todo.empty()) {
                uint32_t i = todo.back();
                todo.pop_back();
                // Both tests guard the array and the loop. A node already seen ends the chain, so
                // links that form a ring still finish. A negative step past the start, such as 2
                // with next -3, wraps to a huge unsigned number and fails i < n.
                while (i < n && !seen[i]) {
                    seen[i] = 1;
                    if (i + 1 > used) used = i + 1;
                    if (nodes[i].kind < NODE_VALUE_KINDS && nodes[i].child) todo.push_back(i + nodes[i].child);
                    if (!nodes[i].next) break;
                    i = (uint32_t)((int)i + nodes[i].next);
                }
            }
            fprintf(out, "    equation %u lex %s\n", number, e->lex ? "yes" : "no");
            print_nodes(out, st, e, used);
            idx = e->next;
        }
    }
}

void print_values(FILE *out, Block_slot st) {
    const Model_header *h = model_header(st);
    const float *values = (const float *)st_words(h->values);
    const uint8_t *kinds = (const uint8_t *)st_words(h->slot_kinds);
    uint32_t slots = h->n_level_slots + h->n_other_slots;
    fprintf(out, "values\n");
    for (uint32_t i = 0; i < slots && (values || kinds); i++) {
        fprintf(out, "  %u:", i);
        if (kinds) fprintf(out, " kind %u", kinds[i]);
        if (values) fprintf(out, " value %g", (double)values[i]);
        fprintf(out, "\n");
    }
    const uint32_t *lookups = st_words(h->lookups);
    Block_slot data = st_block(h->lookup_data);
    for (uint32_t i = 0; lookups && i < h->n_lookups; i++) {
        // Word 8 of a lookup record is the number of points; words 5 and 6 are where the two
        // coordinates start in the lookup data. They are stored as separate runs: with starts 10
        // and 13 and 3 points, the pairs are words 10 and 13, 11 and 14, 12 and 15.
        const uint32_t *r = lookups + i * (LOOKUP_RECORD_BYTES / 4);
        fprintf(out, "  lookup %u:", i);
        for (uint32_t p = 0; data && p < r[8]; p++)
            fprintf(out, " (%g, %g)", (double)bits_float((*data)[r[5] + p]), (double)bits_float((*data)[r[6] + p]));
        fprintf(out, "\n");
    }
    Block_slot strings = st_block(h->string_values);
    for (uint32_t i = 0; strings && i < h->n_string_slots; i++) {
        // The table of text offsets starts at word 7 of the block, so string 2 is found through
        // word 9. An offset of 0 means that the slot has no text.
        uint32_t t = (*strings)[7 + i];
        fprintf(out, "  string %u: %s\n", i, t ? quoted((const char *)(*strings + t)).c_str() : "none");
    }
}

void print_views(FILE *out, Block_slot st) {
    const Model_header *h = model_header(st);
    const Sketch_view_header *views = (const Sketch_view_header *)st_words(h->views);
    fprintf(out, "views\n");
    for (int k = 0; views && k < h->view_count; k++) {
        const Sketch_view_header *v = &views[k];
        const uint32_t *offsets = st_words(v->offsets);
        Block_slot objects = st_block(v->objects);
        fprintf(out, "  view %d: objects %u capacity %u pictures %u\n", k, v->n_objects, v->capacity, v->has_pictures);
        // Entry 0 is not an object to print, so n_objects 4 visits 1, 2 and 3. An offset of 0
        // marks an unused entry, and the object numbers may therefore have gaps.
        for (uint32_t i = 1; offsets && objects && i < v->n_objects; i++) {
            if (!offsets[i]) continue;
            const Sketch_object_head *o = (const Sketch_object_head *)(*objects + offsets[i]);
            fprintf(out, "    object %u: type %u length %u", i, o->type, o->length);
            // How the reference is read depends on the type and on has_pictures. In types 30 to 39
            // it is a handle whose first word is printed as a byte count, in 40 to 47 a block
            // whose capacity is printed. Without pictures it is not followed for these types, and
            // nothing is added to the line.
            if (v->has_pictures && o->type >= 30 && o->type <= 39)
                fprintf(out, " picture handle %u bytes", *(const uint32_t *)st_words(o->reference));
            else if (v->has_pictures && o->type >= 40 && o->type <= 47)
                fprintf(out, " picture block %u words", block_header(st_block(o->reference))->capacity);
            else if (o->type < 30)
                fprintf(out, " reference %u", o->reference);
            fprintf(out, "\n");
        }
    }
}

int dump(FILE *out, const char *path) {
    Container_header header;
    // This first opening serves to learn the container's kind; the descriptor is closed again and
    // _read_st gets the path. A result of -2 is reported here as not a container. Other negative
    // results add no message, so main prints what keep_error kept or its own "cannot be read".
    int fd = _open_kmf_file(path, &header, KMF_READ, -2);
    if (fd == -2) {
        v_error(5, fsid2str(MSG_NOT_A_CONTAINER), path);
        return 1;
    }
    if (fd < 0) return 1;
    _v_close(fd);
    // Kind H is read as a model and any other kind as run data.
    int mode = header.kind == 'H' ? READ_ST_MODEL : READ_ST_RUN;
    Block_slot st = _read_st(path, mode);
    if (!st) return 1;
    Model_extension *ext = st_extension(st);
    // Reading run data leaves its file open in the extension's header, so it is closed here. The
    // run texts are cleared too, and the pointer is set to null so that nothing later finds them
    // through it.
    if (mode == READ_ST_RUN) {
        _v_close((int)ext->header.open_fd);
        if (ext->run_texts) _hblk_clear(ext->run_texts);
        ext->run_texts = nullptr;
    }
    // The header shown is the one _read_st stored with the table, not the local copy that chose
    // the mode. It belongs to the extension, so all printing comes before _free_st.
    print_header(out, ext->header);
    print_model_header(out, st);
    print_blocks(out, st);
    print_symbols(out, st);
    print_equations(out, st);
    print_values(out, st);
    print_views(out, st);
    _free_st(st);
    return 0;
}

// How the model text is written: the writer's order mode and range
// option, where the equations come from (GV.text_from_trees: 0 their
// stored text, 1 their trees, 2 their trees in document layout) and the
// compact separators.
struct Text_form {
    int order = TEXT_ORDER_GROUPS;
    int ranges = 0;  // 0 with increments, 299 without
    int equations = 0;
    bool compact = false;
};

// The model as model text (the form kmt2kmf reads) into path; standard
// output (through a private file) when path is null.
int write_model_text(const char *model, const char *path, const Text_form &form) {
    Block_slot st = _read_st(model, READ_ST_MODEL);
    if (!st) return 1;
    // The text never takes the place of the model it is made from, nor of
    // a file the model's equations name (taken beside it).
    const std::string name = parsed_name(nullptr, model);
    // Keeps everything up to and including the last slash: /a/b/m.kmf gives /a/b/. Without a
    // slash, rfind gives npos, adding 1 wraps to 0 and the folder is empty. The folder is set
    // before the inputs are gathered because the file names in equations are taken relative to it.
    set_model_folder(name.substr(0, name.rfind('/') + 1).c_str());
    set_model_inputs(st, model);
    std::string input;
    // This must come before _output_model, while the file at path is still untouched. Standard
    // output needs no such check, as its text goes to a newly created file.
    if (path && output_is_input(path, {model}, &input)) {
        first_error = output_over_input_text(path, input);
        _free_st(st);
        return 1;
    }
    std::string target = path ? path : "";
    if (!path) {
        const char *tmp = getenv("TMPDIR");
        target = std::string(tmp && *tmp ? tmp : "/tmp") + "/kesdump-XXXXXX";
        // mkstemp replaces the six X characters in place, which is why it gets the string's own
        // buffer; afterwards target holds the real name. The file exists from then on, so the name
        // stays taken after the descriptor is closed.
        int fd = mkstemp(&target[0]);
        if (fd < 0) {
            _free_st(st);
            first_error = "no private file for the text";
            return 1;
        }
        close(fd);
    }
    // The writer takes these two settings from globals and not as arguments, so they must be set
    // before the call below.
    GV.text_from_trees = form.equations;
    EV.compact_text = form.compact ? 1 : 0;
    const int written = _output_model(st, target.c_str(), form.order, form.ranges);
    _free_st(st);
    int status = written > 0 ? 0 : 1;
    if (!path) {
        FILE *in = status == 0 ? fopen(target.c_str(), "rb") : nullptr;
        char buffer[4096];
        size_t n;
        while (in && (n = fread(buffer, 1, sizeof buffer, in)) > 0)
            if (fwrite(buffer, 1, n, stdout) != n) status = 1;
        if (in) fclose(in);
        // The private file is removed whether the writing and copying worked or not.
        unlink(target.c_str());
        // Output is buffered, so a full disk may show up only when the buffer is flushed. Without
        // this test such a loss could end with exit status 0.
        if (fflush(stdout) != 0) status = 1;
    }
    if (status && first_error.empty()) first_error = "the model text was not written";
    return status;
}

// Asked for with --help this goes to standard output with status 0; after a wrong command line it
// goes to standard error with status 2. The option words and defaults repeat those in text_options
// and Text_form and must change with them.
const char USAGE[] =
    "usage: kesdump FILE\n"
    "       kesdump --text MODEL [-o FILE] [--order groups|sorted|comments] [--no-increments]\n"
    "               [--equations text|trees|layout] [--compact]\n"
    "Prints a model file (or the symbol-table region of a run data file) as stable text: the container\n"
    "header, the model's counts and flags, its blocks, symbols, equations, values and views.\n"
    "With --text, writes the model as model text (the form kmt2kmf reads) to FILE or standard output:\n"
    "  --order groups     the groups in their order, each with its variables in model order (default)\n"
    "  --order sorted     the groups and their variables in the order of their names\n"
    "  --order comments   only each variable's name and comment (a listing, not a model)\n"
    "  --no-increments    ranges without their increments\n"
    "  --equations text   the equations as they were written (default)\n"
    "  --equations trees  the equations printed from the model's equation trees, comments wrapped\n"
    "  --equations layout as trees, with blanks squeezed out of the equations\n"
    "  --compact          units, range and comment on lines of their own, with short separators\n"
    "Exit status: 0 done, 1 the file cannot be read or written, 2 a usage error.\n";

// The --text options after MODEL into *out_path and *form; false for a
// word that is no option, or an option without its value.
bool text_options(int argc, char **argv, const char **out_path, Text_form *form) {
    // Starts at 3 because the program name, --text and MODEL come first. An option with a value
    // advances i once more, so "--order sorted --compact" goes on at --compact. A repeated --order
    // takes the last value, but a second -o is refused. After false the results may be partly
    // filled, and main does not use them.
    for (int i = 3; i < argc; i++) {
        const std::string a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--no-increments") {
            form->ranges = 299;
        } else if (a == "--compact") {
            form->compact = true;
        } else if (a == "-o" && value && !*out_path) {
            *out_path = value;
            i++;
        } else if (a == "--order" && value) {
            const std::string v = value;
            if (v == "groups") form->order = TEXT_ORDER_GROUPS;
            else if (v == "sorted") form->order = TEXT_ORDER_SORTED;
            else if (v == "comments") form->order = TEXT_ORDER_COMMENTS;
            else return false;
            i++;
        } else if (a == "--equations" && value) {
            const std::string v = value;
            if (v == "text") form->equations = 0;
            else if (v == "trees") form->equations = 1;
            else if (v == "layout") form->equations = 2;
            else return false;
            i++;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    setup_mutex();
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    // A lone --text leaves this false, and the leading dash then makes it unusable as a file name,
    // so it ends in the usage text. A file whose name starts with a dash can be given as ./-name.
    const bool text = argc >= 3 && strcmp(argv[1], "--text") == 0;
    const char *out_path = nullptr;
    Text_form form;
    const bool usable = text ? argv[2][0] != '-' && text_options(argc, argv, &out_path, &form)
                             : argc == 2 && argv[1][0] != '-';
    if (!usable) {
        fputs(USAGE, stderr);
        return 2;
    }
    const char *input = text ? argv[2] : argv[1];
    // The language file is loaded after the command line is checked, so help and usage errors work
    // without it. Its own failure is printed directly, since message texts come from that file.
    if (!vr_get_resource_file(0, nullptr)) {
        fprintf(stderr, "kesdump: the language file %s cannot be used: %s\n", res_default_file_name().c_str(),
                res_last_problem().c_str());
        return 1;
    }
    set_message_sink(keep_error);
    // Starts as failed, so work that recovery cuts short before the assignment below still counts
    // as a failure.
    int status = 1;
    int result = run_with_top_recovery(
        [&] { status = text ? write_model_text(input, out_path, form) : dump(stdout, input); });
    // Failure can show as a nonzero recovery result or as a returned status. Either is noted
    // before work_failed is asked and the exit status is taken.
    if (result != 0 || status != 0) note_failure();
    if (work_failed())
        fprintf(stderr, "kesdump: %s: %s\n", input, first_error.empty() ? "cannot be read" : first_error.c_str());
    return program_exit_status();
}
