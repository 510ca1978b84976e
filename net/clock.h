// The clock the network's waits and limits are measured on.
#pragma once

// Milliseconds of a clock that only moves forward.
long MonotonicMs();

