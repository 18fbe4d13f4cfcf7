// Test support: a fluent builder of symbol tables over the system's own
// calls (_new_st, _hinsert, the block allocators, _write_st), for fixtures
// that model text cannot express: odd records, every stored section, and
// damaged models (build a sound table, then change raw fields through
// table() before writing it).
//
//   Model_builder b("small.kmf");
//   b.symbol("birth rate", SYM_CONSTANT).constant(0.02f).comment("per year")
//    .units({"people"}, {"year"});
//   b.write(path);
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "model/model.h"

// One node of an equation tree as it is stored.
struct Node_spec {
    uint16_t kind;
    int16_t next;
    uint32_t child;  // kinds below 130: distance to the first child; else the value
};

inline uint32_t f32_bits(float f) { return __builtin_bit_cast(uint32_t, f); }

class Model_builder {
public:
    // A new table (_new_st with the time controls unless asked otherwise).
    explicit Model_builder(const char *file_name = nullptr, bool time_controls = true);
    ~Model_builder();
    Model_builder(const Model_builder &) = delete;
    Model_builder &operator=(const Model_builder &) = delete;

    // The table, still owned by the builder; take() hands it over.
    Block_slot table() const { return st_; }
    Block_slot take();

    // Symbol index of a name, inserted when absent.
    uint32_t sym(const char *name);
    // The symbol the following calls describe.
    uint32_t current() const { return cur_; }

    // Selects the symbol (inserting it when absent) and sets its type; the
    // shape is scalar unless subscripts() says otherwise.
    Model_builder &symbol(const char *name, uint8_t type = SYM_AUX);
    // Selects the symbol (inserting it when absent) without changing it.
    Model_builder &select(const char *name);
    Model_builder &flags(uint16_t flags);
    Model_builder &comment(const char *text);
    Model_builder &group(const char *group_name);
    Model_builder &range(float min, float max, float step);
    Model_builder &value_off(uint32_t slot);
    // Units: numerator and denominator unit names (stored as "-name"
    // symbols of type 135) in a new units record.
    Model_builder &units(std::initializer_list<const char *> num, std::initializer_list<const char *> den = {});
    // A shape over the given ranges (defined with subscript_range first).
    Model_builder &subscripts(std::initializer_list<const char *> ranges);
    // An attribute record (name symbol, comment) on the symbol's chain.
    Model_builder &attribute(const char *name, const char *comment);
    // The symbol's own lexical form.
    Model_builder &lex(const std::vector<uint8_t> &bytes);

    // An equation record appended to the symbol's chain: a 16-byte head
    // (with the lexical form when given) and the nodes, root first.
    Model_builder &equation(const std::vector<Node_spec> &nodes, const std::vector<uint8_t> &lex = {});
    // name = value (root 23, left side the name, right side the number).
    Model_builder &constant(float value);
    // name = a + b + ... over existing names (root 17).
    Model_builder &sum_of(std::initializer_list<const char *> terms);
    // name = INTEG(rate, initial) (root 8).
    Model_builder &level(const char *rate, float initial);

    // A subscript range with its elements: symbols of types 132 and 131,
    // the range's equation, its range list (in Model_header.ranges) and a
    // one-dimensional shape record.
    Model_builder &subscript_range(const char *range, std::initializer_list<const char *> elements);
    // The current symbol's use list (in Model_header.user_lists).
    Model_builder &uses(std::initializer_list<const char *> users);
    // Value slots: counts, values and kind bytes.
    Model_builder &slots(uint32_t n_level, uint32_t n_other, const std::vector<float> &values,
                         const std::vector<uint8_t> &kinds);
    // A lookup record with its points for the current symbol (value_off =
    // the record's number).
    Model_builder &lookup(const std::vector<float> &x, const std::vector<float> &y);
    // The string values block: one text per string slot.
    Model_builder &strings(std::initializer_list<const char *> texts);
    // A sketch view with room for capacity objects; objects go into the
    // last view made.
    Model_builder &view(uint16_t capacity, bool pictures = false);
    Model_builder &object(uint8_t type, uint32_t reference = 0, uint16_t length = 8);
    // Picture objects: data in a sized handle (types 30-39) or a word block
    // (types 40-47).
    Model_builder &picture_handle(uint8_t type, const std::vector<uint8_t> &data);
    Model_builder &picture_block(uint8_t type, const std::vector<uint32_t> &words);
    // The model settings record: one compact block holding the texts, one
    // entry naming each.
    Model_builder &settings_record(std::initializer_list<const char *> texts);
    // The protection block: protected with a password (its check value), or
    // not protected (the check value of the payload); an optional notice.
    Model_builder &protection(bool is_protected, const char *password = nullptr, const char *notice = nullptr);
    // The container stamp.
    Model_builder &stamp(const char *text);

    // Leaves the table as a reader would: the hash rebuilt from the
    // records.
    Model_builder &finish();
    // _write_st (mode 1: a model file; 0 a run file's region with the
    // given kind) and closes the file; false when the write failed.
    bool write(const std::string &path, int mode = 1, char kind = 'R');

private:
    Block_slot st_ = nullptr;
    uint32_t cur_ = 0;
    uint32_t eq_append(uint32_t piece);
    uint32_t ensure_block(uint32_t Model_header::*field, bool compact, bool paged);
};

// The bytes of a file ("" when it cannot be read).
std::string read_file_bytes(const std::string &path);
bool write_file_bytes(const std::string &path, const std::string &bytes);
// A fresh empty directory for a test's files, removed with what is left in
// it when the test process ends.
std::string test_directory(const char *tag);
