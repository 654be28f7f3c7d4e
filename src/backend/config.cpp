#include "backend/config.h"

#include <cstdio>
#include <cstring>

#include "utils/strings.h"

namespace {

// Longest piece of a line handled at once; the rest of a longer line is read
// as a line of its own.
constexpr int kConfigLineChars = 254;

constexpr i32 kConfigMaxBoxSize = 4096;

enum ConfigValueKind { kConfigBoxSize, kConfigSnap, kConfigCurvesQuality };

struct ConfigKey {
  const char* name;
  ConfigValueKind kind;
  i32 ContextConfig::*field;  // null for CURVESQUALITY, which is a float
};

const ConfigKey kConfigKeys[] = {
    {"MAXCACHINGBOXWIDTH", kConfigBoxSize, &ContextConfig::maxCachingBoxWidth},
    {"MAXCACHINGBOXHEIGHT", kConfigBoxSize, &ContextConfig::maxCachingBoxHeight},
    {"ALLOWVERTICALSNAPTOPIXELBETTER", kConfigSnap, &ContextConfig::snapBetter},
    {"ALLOWVERTICALSNAPTOPIXELFASTER", kConfigSnap, &ContextConfig::snapFaster},
    {"ALLOWVERTICALSNAPTOPIXELNOAA", kConfigSnap, &ContextConfig::snapNoaa},
    {"CURVESQUALITY", kConfigCurvesQuality, nullptr},
};

i32 configIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

i32 configIsSeparator(char c) { return configIsBlank(c) || c == '\n'; }

// Upper-cases the token starting at text in place and terminates it; *rest
// is where scanning goes on (never beyond the line's own terminator).
char* configTakeToken(char* text, char** rest) {
  char* end = text;
  for (; *end != '\0' && !configIsSeparator(*end); ++end) {
    if (*end >= 'a' && *end <= 'z') *end = static_cast<char>(*end - 'a' + 'A');
  }
  *rest = end;
  if (*end != '\0') {
    *end = '\0';
    *rest = end + 1;
  }
  return text;
}

// 1 when the value is a whole number: an optional sign and at least one
// digit, nothing else. A value that is not one leaves its setting as it
// was, whatever the key.
i32 configIsWholeNumber(const char* value) {
  const char* p = value;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return 0;
  while (*p >= '0' && *p <= '9') ++p;
  return *p == '\0' ? 1 : 0;
}

// The whole value is converted, so a longer number is refused rather than
// cut to its first digits. stringToInt wraps around beyond 32 bits, which
// could bring a huge number back into range: a run of more than nine
// significant digits is far beyond the limit and is refused before
// converting.
i32 configParseBoxSize(const char* value, i32* size) {
  if (!configIsWholeNumber(value)) return 0;
  const char* p = value;
  while ((*p >= 9 && *p <= 14) || *p == ' ') ++p;  // what stringToInt skips
  if (*p == '+' || *p == '-') ++p;
  while (*p == '0') ++p;
  int digits = 0;
  while (p[digits] >= '0' && p[digits] <= '9') ++digits;
  if (digits > 9) return 0;
  const i32 number = stringToInt(value);
  if (number < 0 || number > kConfigMaxBoxSize) return 0;
  *size = number;
  return 1;
}

// Only the first three characters of a whole number count, so "1000" is
// read as 100; negative qualities count as 0.
i32 configParseCurvesQuality(const char* value, f32* tolerance) {
  if (!configIsWholeNumber(value)) return 0;
  char head[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3 && value[i] != '\0'; ++i) head[i] = value[i];
  const i32 quality = stringToInt(head);
  f32 x = 0.0f;
  if (quality <= 100) x = static_cast<f32>(100 - (quality < 0 ? 0 : quality)) * 0.01f;
  *tolerance = x * x * 1.49f + 0.01f;
  return 1;
}

void configApplyLine(ContextConfig* config, char* line) {
  char* p = line;
  while (configIsBlank(*p)) ++p;
  const char* key = configTakeToken(p, &p);
  if (key[0] < 'A' || key[0] > 'Z') return;
  while (configIsBlank(*p)) ++p;
  const char* value = configTakeToken(p, &p);
  if (value[0] == '\0') return;

  for (const ConfigKey& entry : kConfigKeys) {
    if (std::strcmp(key, entry.name) != 0) continue;
    switch (entry.kind) {
      case kConfigBoxSize: {
        i32 size;
        if (configParseBoxSize(value, &size)) config->*entry.field = size;
        break;
      }
      case kConfigSnap:
        if (std::strcmp(value, "TRUE") == 0) config->*entry.field = 1;
        if (std::strcmp(value, "FALSE") == 0) config->*entry.field = 0;
        break;
      case kConfigCurvesQuality: {
        f32 tolerance;
        if (configParseCurvesQuality(value, &tolerance)) config->curvesQuality = tolerance;
        break;
      }
    }
    return;
  }
}

}  // namespace

void configDefaults(ContextConfig* config) {
  config->curvesQuality = 0.0249f;  // the tolerance of quality 90
  config->maxCachingBoxWidth = 128;
  config->maxCachingBoxHeight = 128;
  // BETTER coverage follows the exact sub-pixel position, so replaying a
  // cached fill at another fractional offset would show; the coarser
  // qualities hide it.
  config->snapBetter = 0;
  config->snapFaster = 1;
  config->snapNoaa = 1;
}

void configReadFile(ContextConfig* config, const char* path) {
  configDefaults(config);
  if (path == nullptr) return;
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return;
  char line[kConfigLineChars + 1];
  // fgets returns null at the end of the file and on a read error alike.
  // Both must end the loop: a directory opens fine on some systems, then
  // fails every read without ever reaching its end.
  while (std::fgets(line, sizeof line, file) != nullptr && !std::ferror(file)) {
    configApplyLine(config, line);
  }
  std::fclose(file);
}

void configRead(ContextConfig* config) { configReadFile(config, kConfigSystemPath); }
