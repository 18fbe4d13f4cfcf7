// The current model's calendar: the start date and time unit of its date
// basis (model settings), which GET TIME VALUE reads model time against.
#pragma once

#include <string>

#include "model/model.h"
#include "tools/text/time_labels.h"

// The calendar of the model's settings; false when they give no year or no
// time unit (0 year .. 7 second). A missing month or day counts as 1.
bool model_calendar_of(Block_slot model, Model_calendar *calendar);
// Whether the model's settings ask for times shown as dates (and it has a
// calendar): the calendar and the date format ("" none) then.
bool model_shows_dates(Block_slot model, Model_calendar *calendar, std::string *format);
// Lets the built-ins read the current model's calendar.
void install_model_calendar();
