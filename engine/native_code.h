// Native code for section lists (x86-64): the sections run as machine code
// made from their checked blocks, one equation after another with the
// value stack in registers and the element loops of subscripted equations
// as loops of their own (sums, products, minima and maxima over ranges
// included; plain arithmetic on elements four at a time), instead of through the interpreter's dispatch loop. Each equation gives the same bits as the interpreter (the
// same single-precision operations in the same order, the same stores of
// SS.dest, the same floating-point exceptions, so a trapped fault leaves
// through ERRV.flt_jmp as it does from the interpreter). A block holding
// anything the native writer does not handle runs through the interpreter,
// called from the native code in its place in the list.
//
// The code is written into memory mapped writable, then made read and
// execute (never both writable and executable), and freed with the list's
// record. Other architectures, KESTRO_NO_NATIVE=1 in the environment, or
// native_code_allowed = false keep the interpreter everywhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Native_list;

// What a compiled list holds, for tests and benchmarks.
struct Native_list_stats {
    int native_equations;   // equations made into machine code
    int interpreted_blocks; // list entries left to the interpreter
    int vector_blocks;      // blocks whose element loop runs four elements at a time
    size_t code_bytes;
    double compile_ms;      // the time its making took
    bool code_reused;       // found, the same, in the memory of a freed list
};

// False turns native code off for lists compiled from then on (tests that
// compare both paths).
extern bool native_code_allowed;
// True plants a known fault in lists compiled from then on: each loop over
// a block's elements stops one element short. Only for the tests that
// prove the comparison with the interpreter catches a wrong block.
extern bool native_planted_fault;
// Whether lists compiled from then on may use AVX's three-operand forms
// (true where the processor and system have AVX). Tests set it false to
// check the plain SSE forms as well.
extern bool native_avx_forms;
// Called, when set, with the bytes of each list's code as it is written
// (before it is made executable): for benchmarks and tests that compare
// the code one writer writes with another's.
extern void (*native_code_written)(const uint8_t *bytes, size_t size);
// native_code_allowed, unless KESTRO_NO_NATIVE is set (to anything but 0)
// or the processor is not x86-64.
bool native_code_enabled();

// The native form of a zero-ended list of checked (possibly run-form)
// blocks, or null when native code is off or no block of the list can be
// made native. loops_only leaves the blocks of one element to the
// interpreter (for a list that runs once, where making their code would
// cost more than running them). The list and its blocks must outlive the
// record.
Native_list *native_compile_list(uintptr_t *const *list, bool loops_only = false);
// Runs the list as run_code_list would.
void native_run_list(const Native_list *n);
void native_free_list(Native_list *n);
Native_list_stats native_list_stats(const Native_list *n);

// Called by the floating-point trap with the faulting instruction's
// address and the loop counters (r13, r14, r15, rbp at the fault): when it
// lies in native code, sets SS.dest and SS.dest_elm to the equation and
// element it belongs to (as the interpreter would have them) and returns
// true. Safe in a signal handler (no allocation, no lock).
bool native_fault_site(uintptr_t pc, const uint64_t counters[4]);

// Called by the floating-point trap first: when pc lies in the code that
// computes four elements at a time, where to go on instead (the loop that
// computes them again one by one, stopping at the exact failing element);
// 0 elsewhere. Safe in a signal handler.
uintptr_t native_vector_resume(uintptr_t pc);

// The run's sections (rate, delay, TIME STEP, auxiliaries, and the blocks
// of several elements of the initial ones): made native after code
// generation, released before the run pool is cleared. section_runs: how
// often the run will evaluate each per-step section, as far as its set-up
// can tell (0: not known); a run of so few that making the code of a
// one-element block costs more than running it through the interpreter
// leaves those blocks to the interpreter, as the initial sections do.
void native_compile_sections(long section_runs = 0);
// The fewest section evaluations for which the one-element blocks of the
// per-step sections are made native (making one costs about as much as
// running it through the interpreter thirty times). Tests that compare
// both paths on short runs set it to 0.
extern long native_min_section_runs;
void native_release_sections();
// The Euler step over the n level slots (v = r * h + v, slot by slot, as
// the compiled loop computes it) as native code made with the sections;
// false when there is none for these slots.
bool native_euler_step(uint32_t n);
// What the latest making of the Euler step gave; kept after its run.
Native_list_stats native_euler_stats();
// Runs section index natively when its list has native code made for it;
// false when the interpreter must run it.
bool native_run_section(int index);
// What the latest making of section index gave (all zero when it made none);
// kept after the run that used it has ended.
Native_list_stats native_section_stats(int index);
