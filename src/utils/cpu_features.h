// What the processor running the library offers beyond the x86-64 baseline.
// Only loops whose results are the same either way use it.
#pragma once

#include "utils/numeric.h"

// What cpuHasAvx2 found: 0 not yet asked, 1 absent, 2 present. Racing first
// calls store the same value.
inline int gCpuAvx2State = 0;

// Asks the processor and the system; 1 when AVX2 instructions can run.
i32 cpuDetectAvx2();

// 1 when AVX2 instructions can run (the processor has them and the system
// saves their registers), 0 otherwise and on other architectures. Found on
// the first call and remembered, so the check costs one load.
inline i32 cpuHasAvx2() {
  int state = __atomic_load_n(&gCpuAvx2State, __ATOMIC_RELAXED);
  if (state == 0) {
    state = cpuDetectAvx2() ? 2 : 1;
    __atomic_store_n(&gCpuAvx2State, state, __ATOMIC_RELAXED);
  }
  return state == 2;
}
