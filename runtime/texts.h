// The numbered-text table in use, for a caller that loads another for a
// while (res_load_texts in errors.h) and puts this one back after.
#pragma once

// The block loaded now and its size (null and 0 when none).
const void *res_loaded_texts(unsigned *size);
