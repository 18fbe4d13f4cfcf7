// Floating-point exception control on the SSE control and status register
// (MXCSR). The register belongs to the calling thread: masking or unmasking
// here changes only the thread that calls.
#pragma once

// Mask bits of the six exceptions in MXCSR, and the flag bits.
constexpr unsigned FP_MASK_ALL = 0x1F80u;
constexpr unsigned FP_MASK_RUN = 0x1900u;  // denormal, underflow, inexact stay masked
constexpr unsigned FP_FLAGS_ALL = 0x3Fu;

// Flag bits (and, shifted left by 7, the matching mask bits).
constexpr unsigned FP_FLAG_INVALID = 0x01u;
constexpr unsigned FP_FLAG_DENORMAL = 0x02u;
constexpr unsigned FP_FLAG_ZERO_DIVIDE = 0x04u;
constexpr unsigned FP_FLAG_OVERFLOW = 0x08u;
constexpr unsigned FP_FLAG_UNDERFLOW = 0x10u;
constexpr unsigned FP_FLAG_INEXACT = 0x20u;

// All six exceptions silent.
void v_fpmask();
// The six exception flags cleared.
void v_fpclear();
// Invalid operation, division by zero and overflow trap (SIGFPE); the
// other three stay masked.
void v_fpunmask();

// The whole control and status register of this thread.
unsigned v_fpstate();
// The exception flags raised since the last clear (bits 0x3F).
unsigned v_fpflags();
