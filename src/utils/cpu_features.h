// What the processor running the library offers beyond the x86-64 baseline.
// Only loops whose results are the same either way use it.
#pragma once

// 1 when AVX2 instructions can run (the processor has them and the system
// saves their registers), 0 otherwise and on other architectures. Found on
// the first call and remembered.
int cpuHasAvx2();
