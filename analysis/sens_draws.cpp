// The distributions of the sensitivity control file and the draw of one
// value of a varied constant: the engine's distribution functions on the
// sensitivity stream (list 1), or the steps of a VECTOR sweep.
#include <string.h>

#include "analysis/sensitivity.h"
#include "engine/engine.h"
#include "runtime/char_tables.h"

// Finds distributions by name and turns a SensParam into its next value. The control file's reader
// takes the id and argument count from the table; get_sens_rval later switches on that id and
// reads the arguments through the stored pointers. The random distributions share stream 1, so the
// order of the draws decides which constant gets which number, while a VECTOR keeps its place in
// its own SensParam. The entry with a null name ends the search.
const Dist_desc dist_table[] = {
    {"RANDOM_BETA", {"Alpha", "Beta", "#1277", "#1278"}, DIST_BETA, 6, 0},
    {"RANDOM_BINOMIAL", {"#1279", "#1280", "#1277", "#1278"}, DIST_BINOMIAL, 6, 0},
    {"RANDOM_EXPONENTIAL", {"#1277", "#1278", nullptr, nullptr}, DIST_EXPONENTIAL, 4, 0},
    {"RANDOM_GAMMA", {"#1281", "#1277", "#1278", nullptr}, DIST_GAMMA, 5, 0},
    {"RANDOM_LOOKUP", {"Lookup", "#1277", "#1278", nullptr}, DIST_LOOKUP, 5, 0},
    {"RANDOM_NEGATIVE_BINOMIAL", {"#1279", "#1282", "#1277", "#1278"}, DIST_NEGATIVE_BINOMIAL, 6, 0},
    {"RANDOM_NORMAL", {"#1283", "#1284", nullptr, nullptr}, DIST_NORMAL, 4, 0},
    {"RANDOM_POISSON", {"#1283", "#1277", "#1278", nullptr}, DIST_POISSON, 5, 0},
    {"RANDOM_TRIANGULAR", {"#1285", "#1286", "#1287", nullptr}, DIST_TRIANGULAR, 5, 0},
    {"RANDOM_UNIFORM", {nullptr, nullptr, nullptr, nullptr}, DIST_UNIFORM, 2, 0},
    {"RANDOM_WEIBULL", {"#1288", "#1277", "#1278", nullptr}, DIST_WEIBULL, 5, 0},
    {"VECTOR", {"#1289", nullptr, nullptr, nullptr}, DIST_VECTOR, 3, 0},
    {nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0, 0},
};

namespace {

// Upper case with blanks and underscores alike.
std::string dist_key(const char *text) {
    std::string k;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        k += *p == ' ' ? '_' : (char)char_upper(*p);
    return k;
}

double arg(const SensParam *p, int i) { return p->args[i] ? (double)*(const float *)p->args[i] : 0.0; }

double vector_step(SensParam *p, int wrap) {
    // With minimum 1, maximum 3 and step 1 the values are 1, 2, 3. The small factors on max keep
    // float rounding from losing the last step.
    float min = (float)arg(p, 0), max = (float)arg(p, 1), inc = (float)arg(p, 2);
    float value = (float)p->position * inc + min;
    p->position++;
    if (wrap) {
        // When wrapping, the fourth value, 4, exceeds 3.003 and becomes 1 again; position 1 makes
        // the next one 2.
        if (value > max * 1.001f) {
            value = min;
            p->position = 1;
        }
    } else if ((float)p->position * inc + min > max * 1.0001f) {
        // Without wrapping, the end is seen one step ahead: as 3 is returned the position becomes
        // -1, which tells the caller that this was the last value. Another call without a reset
        // would give min - inc.
        p->position = -1;
    }
    return value;
}

}  // namespace

const Dist_desc *find_distribution(const char *name) {
    std::string want = dist_key(name);
    for (const Dist_desc *d = dist_table; d->name; d++)
        if (dist_key(d->name) == want) return d;
    return nullptr;
}

void reset_sens_stream() {
    // Starting again from the same seed and generator kind repeats the same draws.
    SS.sens_seed = OV.sens_seed;
    SS.random_kind = OV.random_kind;
    _ran_reset(1);
}

double get_sens_rval(SensParam *p, int wrap) {
    double min = arg(p, 0), max = arg(p, 1);
    // An empty or reversed range, or a bound that is NaN, draws nothing and keeps the constant's
    // present value. Entries of type F end here too, as their null arguments read as 0 and 0.
    if (!(min < max)) return GV.values ? (double)GV.values[p->value_index] : min;
    switch (p->dist_id) {
    case DIST_BETA: return _random_beta(1, min, max, arg(p, 2), arg(p, 3), arg(p, 4), arg(p, 5), 0);
    case DIST_BINOMIAL: return _random_binomial(1, min, max, arg(p, 2), arg(p, 3), arg(p, 4), arg(p, 5), 0);
    case DIST_EXPONENTIAL: return _random_exponential(1, min, max, arg(p, 2), arg(p, 3), 0);
    case DIST_GAMMA: return _random_gamma(1, min, max, arg(p, 2), arg(p, 3), arg(p, 4), 0);
    // This argument is passed on as the record's address; reading it with arg would take its first
    // bytes for a float.
    case DIST_LOOKUP: return _random_lookup(1, (void *)p->args[2], min, max, arg(p, 3), arg(p, 4), 0);
    case DIST_NEGATIVE_BINOMIAL:
        return _random_negative_binomial(1, min, max, arg(p, 2), arg(p, 3), arg(p, 4), arg(p, 5), 0);
    case DIST_NORMAL: return _random_normal(1, min, max, arg(p, 2), arg(p, 3), 0);
    case DIST_POISSON: return _random_poisson(1, min, max, arg(p, 2), arg(p, 3), arg(p, 4), 0);
    case DIST_TRIANGULAR: return _random_triangular(1, min, max, arg(p, 2), arg(p, 3), arg(p, 4), 0);
    case DIST_WEIBULL: return _random_weibull(1, min, max, arg(p, 2), arg(p, 3), arg(p, 4), 0);
    case DIST_VECTOR: return vector_step(p, wrap);
    default: return _random_uniform(1, min, max, 0);
    }
}
