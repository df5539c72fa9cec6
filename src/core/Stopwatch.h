#pragma once
// Time stamps for the tests: seconds as a double with millisecond resolution,
// from the monotonic clock, so a clock change during a test cannot distort it.
// Only differences of two readings mean anything.

double StopwatchNow();

// The same clock to the nanosecond, for the costs of single files.
double PreciseSeconds();
