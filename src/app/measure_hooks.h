#pragma once
// Hidden settings for the benchmarks that run the program as a process, so that what they
// measure is the program a user runs:
//  - TARNWICK_BENCH_EVENT_ROWS=N fills the event list with N rows right after the login
//    emptied it, as if N messages had been answered before, and then prints
//    "TARNWICK_FILLED N";
//  - TARNWICK_REPORT_BUSY=1 prints "TARNWICK_BUSY <ms>" once a second, from the first line
//    on standard input on: the longest stretch since the last line during which the window's
//    thread could not answer a 1 ms timer.
// Neither is set in normal use, and then nothing here runs.

namespace tarnwick {

class QtWindowOps;

void start_measure_hooks(QtWindowOps& ops);

}  // namespace tarnwick
