// Calendar readings of model time: the built-ins ask through their
// services for the current model's time unit and start date.
#include "shell/model_calendar.h"

#include "engine/builtins.h"
#include "runtime/globals.h"
#include "shell/model_settings.h"

namespace {

// Settings codes 37 to 40 in the date basis array.
enum { BASIS_YEAR_AT = 0, BASIS_MONTH_AT = 1, BASIS_DAY_AT = 2, BASIS_UNIT_AT = 3, BASIS_DATES_AT = 4 };
// The settings code of the date format text.
constexpr int DATE_FORMAT_CODE = 36;

// Returns the time unit code and sets *base_time from the model's start date; with no current
// model or no usable date basis it returns -1 and leaves *base_time untouched.
int current_calendar(double *base_time) {
    Model_calendar c;
    if (!GV.model || !model_calendar_of((Block_slot)GV.model, &c)) return -1;
    *base_time = get_base_time(&c, 0);
    return c.time_basis;
}

}  // namespace

bool model_calendar_of(Block_slot model, Model_calendar *calendar) {
    if (!model || !*model) return false;
    const Model_settings *s = find_model_settings(model);
    if (!s || !s->has_date_basis[BASIS_YEAR_AT] || !s->has_date_basis[BASIS_UNIT_AT]) return false;
    const double year = s->date_basis[BASIS_YEAR_AT], unit = s->date_basis[BASIS_UNIT_AT];
    // Negated range tests make a NaN fail too, and what passes fits the integer casts below, which
    // drop fractions (unit 2.5 becomes 2).
    if (!(unit >= BASIS_YEAR && unit <= BASIS_SECOND) || !(year > -100000 && year < 100000)) return false;
    auto within = [&](int at, int high) {
        // An absent or out-of-range value becomes 1 rather than failing the calendar: month 13
        // gives 1, month 6.7 gives 6.
        const double v = s->has_date_basis[at] ? s->date_basis[at] : 1;
        return v >= 1 && v <= high ? (int)v : 1;
    };
    calendar->time_basis = (int)unit;
    calendar->start_year = (int32_t)year;
    calendar->start_month = (uint8_t)within(BASIS_MONTH_AT, 12);
    calendar->start_day = (uint8_t)within(BASIS_DAY_AT, 31);
    return true;
}

bool model_shows_dates(Block_slot model, Model_calendar *calendar, std::string *format) {
    const Model_settings *s = model ? find_model_settings(model) : nullptr;
    // The calendar is tried last, so it is filled only when dates are asked for.
    if (!s || !s->has_date_basis[BASIS_DATES_AT] || s->date_basis[BASIS_DATES_AT] == 0 ||
        !model_calendar_of(model, calendar))
        return false;
    auto text = s->texts.find(DATE_FORMAT_CODE);
    *format = text != s->texts.end() ? text->second : std::string();
    return true;
}

void install_model_calendar() {
    // current_calendar looks up GV.model at each call, so a change of model needs no new install.
    builtin_services.model_calendar = current_calendar;
    builtin_services.fill_time_struct = fill_time_struct;
}
