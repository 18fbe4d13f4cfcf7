// GET TIME VALUE: a calendar reading of model time (the model's start date
// plus TIME, through the time basis services) or of the computer's clock.
#include <time.h>

#include "engine/bi_internal.h"

namespace {

// Day number of a Gregorian date counted from year 0 (leap years by the
// 4/100/400 rule), as the time basis services count days.
int32_t day_number(int32_t year, int32_t month, int32_t day) {
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int64_t d = 365LL * year + (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400 + before[(month - 1) % 12] + day;
    if (!(leap && month >= 3)) d -= 1;
    return (int32_t)d;
}

bool wall_clock(Time_fields *f) {
    time_t now = time(nullptr);
    struct tm tm;
    if (!localtime_r(&now, &tm)) return false;
    f->year = tm.tm_year + 1900;
    f->quarter = tm.tm_mon / 3 + 1;
    f->month = tm.tm_mon + 1;
    f->day = tm.tm_mday;
    f->weekday = tm.tm_wday;
    f->hour = tm.tm_hour;
    f->minute = tm.tm_min;
    f->second = tm.tm_sec;
    f->seconds = tm.tm_sec;
    f->day_number = day_number(f->year, f->month, f->day);
    return true;
}

bool model_clock(double value, Time_fields *f) {
    if (!builtin_services.model_calendar || !builtin_services.fill_time_struct) return false;
    double base = 0;
    int unit = builtin_services.model_calendar(&base);
    if (unit < 0 || unit > 7) return false;
    builtin_services.fill_time_struct(base + value, f, unit);
    return true;
}

}  // namespace

double _GET_TIME_VALUE(double source, double offset, double item) {
    const int k = bi_trunc_int(item + 0.5);
    Time_fields f = {};
    double reading0;
    bool have;
    if (source > 1.5) {
        reading0 = NA_D;
        have = wall_clock(&f);
    } else {
        reading0 = (double)GV.time + offset;
        have = model_clock(reading0, &f);
    }
    if (k == 0) return reading0;
    if (k < 0 || k > 10 || !have) return NA_D;
    switch (k) {
    case 1: return f.year;
    case 2: return f.quarter;
    case 3: return f.month;
    case 4: return f.day;
    case 5: return f.weekday;
    case 6: return f.day_number;
    case 7: return f.hour;
    case 8: return f.minute;
    case 9: return f.seconds;
    default: {  // seconds of the day count, kept below 500000
        int64_t s = (int64_t)f.day_number * 86400 + (int64_t)f.hour * 3600 + (int64_t)f.minute * 60 + f.second;
        return (double)(s % 500000);
    }
    }
}
