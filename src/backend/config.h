// Per-context quality and caching settings, optionally overridden by a small
// text file of "KEY value" lines read at every context creation, so that a
// changed file takes effect for the contexts created after the change.
#pragma once

#include "utils/numeric.h"

// The file read by configRead.
constexpr const char kConfigSystemPath[] = "/etc/zentrova.conf";

struct ContextConfig {
  f32 curvesQuality;        // base flattening tolerance, squared device pixels
  i32 maxCachingBoxWidth;   // widest device box whose fill is cached
  i32 maxCachingBoxHeight;  // highest such box
  i32 snapBetter;           // 1: a cached fill may be replayed at any vertical
  i32 snapFaster;           //    offset at the BETTER, FASTER and
  i32 snapNoaa;             //    NONANTIALIASED qualities respectively
};

// Writes the built-in defaults.
void configDefaults(ContextConfig* config);

// Writes the defaults, then applies the file at path when it can be opened.
// Nothing is reported: unknown keys, malformed lines, bad values and an
// unreadable file leave the affected settings as they were.
void configReadFile(ContextConfig* config, const char* path);

// configReadFile of kConfigSystemPath.
void configRead(ContextConfig* config);
