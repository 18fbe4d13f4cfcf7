// Time limits in tests are for the optimised build; debug and sanitizer
// builds run models many times slower, and their limits are this much wider.
#pragma once

#ifdef KES_SLOW_BUILD
constexpr double Slow_build_factor = 20;
#else
constexpr double Slow_build_factor = 1;
#endif
