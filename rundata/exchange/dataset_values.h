// Reading the values of a dataset (kind A) by the export and the tests.
#pragma once

#include <stdint.h>

#include <vector>

#include "rundata/rundata.h"

// The points of a time base of a locked dataset; false when damaged.
bool get_atv(const RunSlot *s, uint32_t time_base, std::vector<float> *times);
// A series element spread over n_points time-base points (NA where it has
// no point); false when its record is missing or damaged.
bool dataset_element(const RunSlot *s, uint32_t value_slot, size_t n_points, std::vector<float> *values);
// The time base of a series variable of a dataset, or 0.
uint32_t dataset_time_base(const RunSlot *s, uint32_t symbol);
// The present points of an element of an open dataset by its full name:
// the number of points (0: none or not a dataset series; -1: its records
// are damaged, reported as message 1995).
int dataset_vals(int handle, const char *name, std::vector<float> *times, std::vector<float> *values);
// Every time point of an open dataset (the points of all its time bases),
// ascending and each once: their number (0: not a dataset or no points;
// -1: damaged, reported as message 1995).
int dataset_times(int handle, std::vector<float> *times);
