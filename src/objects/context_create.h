// Creating, sharing, releasing and destroying contexts: every parameter
// and the engine state to its initial value, the namespace joined or made,
// the default paint, the scan converters' and fillers' tables.
#pragma once

#include "utils/numeric.h"

struct Context;

// A new context, joining the namespace of `shareWith` when given; null when
// 64 contexts exist, `shareWith` is not a live context or memory runs out.
Context* contextCreate(Context* shareWith);
i32 contextInit(Context* context, Context* shareWith);
void contextRelease(Context* context);
void contextDestroy(Context* context);
void contextFreeResources(Context* context);
