// How many worker threads a transfer runs: one for each core this process may run on.
#pragma once

// The cores in the process's affinity mask (as `taskset` or a container limits it), else the
// cores the machine has; at least 1.
unsigned CountUsableCores();
