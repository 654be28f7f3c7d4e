// The colour-ramp table builder against a channel-by-channel model of the
// same arithmetic: on random stops, both interpolations, premultiplied or
// not, both periods, every 32-bit format and with or without a colour
// transform, every word of every table must be the model's word, from the
// widest vector code the processor runs and from the baseline's alike.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "objects/vgcontext.h"
#include "objects/vgpaint.h"
#include "pixels/gradient_ramps.h"
#include "pixels/pixel_formats.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// The model: one channel at a time, in single precision, each channel through
// the library's float-to-channel rounding.

f32 modelClamp(f32 v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }
f32 modelRatio(f32 n, f32 d) { return d != 0.0f ? n / d : 0.0f; }

f32 modelDecode(f32 x) {
  if (x <= 0.03928f) return x * 0.07739938f;
  const double base = (static_cast<double>(x) + static_cast<double>(0.0556f)) * static_cast<double>(0.9473285f);
  return static_cast<f32>(std::pow(base, static_cast<double>(2.4f)));
}

struct ModelStop {
  f32 t;
  f32 c[4];  // R, G, B, A
  f32 in[4];
  f32 out[4];
};

void modelTangents(ModelStop* w, u32 m) {
  const u32 e = m - 1;
  if (m == 2) {
    for (int k = 0; k < 4; ++k) {
      const f32 t = (w[1].c[k] - w[0].c[k]) * 0.5f;
      w[0].in[k] = w[0].out[k] = w[1].in[k] = w[1].out[k] = t;
    }
    return;
  }
  const f32 startWeight = modelRatio(w[0].t - w[1].t, 2.0f * (w[2].t - w[0].t));
  const f32 endWeight = modelRatio(w[e - 1].t - w[e].t, 2.0f * (w[e].t - w[e - 2].t));
  int endsEqual = 1;
  for (int k = 0; k < 4; ++k) {
    w[0].out[k] = 1.5f * (w[1].c[k] - w[0].c[k]) + startWeight * (w[2].c[k] - w[0].c[k]);
    w[e].out[k] = 1.5f * (w[e].c[k] - w[e - 1].c[k]) + endWeight * (w[e].c[k] - w[e - 2].c[k]);
    if (w[0].c[k] != w[e].c[k]) endsEqual = 0;
  }
  for (u32 i = 1; i < e; ++i) {
    const f32 span = w[i + 1].t - w[i - 1].t;
    const f32 inWeight = modelRatio(w[i].t - w[i - 1].t, span);
    const f32 outWeight = modelRatio(w[i + 1].t - w[i].t, span);
    for (int k = 0; k < 4; ++k) {
      const f32 chord = w[i + 1].c[k] - w[i - 1].c[k];
      w[i].in[k] = inWeight * chord;
      w[i].out[k] = outWeight * chord;
    }
  }
  for (int k = 0; k < 4; ++k) {
    if (endsEqual) w[0].out[k] = w[e].out[k] = (w[0].out[k] + w[e].out[k]) * 0.5f;
    w[0].in[k] = w[0].out[k];
    w[e].in[k] = w[e].out[k];
  }
}

void modelProcess(const PixelFormatDescriptor* d, i32 premultipliedRamp, const f32* T, f32 c[4]) {
  const int linear = (d->flags & kPixelFormatLinear) != 0;
  const int premultipliedTarget = (d->flags & kPixelFormatPremultiplied) != 0;
  if (premultipliedRamp) {
    for (int k = 0; k < 3; ++k) c[k] = minOf(modelClamp(c[k]), modelClamp(c[3]));
    if (T && c[3] != 0.0f) {
      for (int k = 0; k < 3; ++k) c[k] /= c[3];
      for (int k = 0; k < 4; ++k) c[k] = modelClamp(c[k] * T[k] + T[4 + k]);
      for (int k = 0; k < 3; ++k) c[k] *= c[3];
    }
    if (c[3] == 0.0f) return;
    if (premultipliedTarget && !linear) return;
    for (int k = 0; k < 3; ++k) c[k] /= c[3];
    if (linear)
      for (int k = 0; k < 3; ++k) c[k] = modelDecode(c[k]);
    if (premultipliedTarget)
      for (int k = 0; k < 3; ++k) c[k] *= c[3];
    return;
  }
  if (T)
    for (int k = 0; k < 4; ++k) c[k] = modelClamp(c[k] * T[k] + T[4 + k]);
  if (linear)
    for (int k = 0; k < 3; ++k) c[k] = modelDecode(c[k]);
  if (premultipliedTarget)
    for (int k = 0; k < 3; ++k) c[k] *= c[3];
}

u32 modelPack(const PixelFormatDescriptor* d, const f32 c[4]) {
  const f32 a = modelClamp(c[3]);
  const int premultiplied = (d->flags & kPixelFormatPremultiplied) != 0;
  const i32 shifts[4] = {d->redShift, d->greenShift, d->blueShift, d->alphaShift};
  u32 pixel = colorFloatToChannel(a, 8) << shifts[3];
  for (int k = 0; k < 3; ++k) {
    const f32 v = premultiplied ? minOf(modelClamp(c[k]), a) : modelClamp(c[k]);
    pixel |= colorFloatToChannel(v, 8) << shifts[k];
  }
  return pixel;
}

std::vector<u32> modelRamp(u32 count, const ColorStop* stops, u32 n, i32 reflect, i32 linearInterpolation,
                           i32 premultiplied, i32 formatIndex, const f32* T) {
  const u32 m = reflect ? 2 * n - 1 : n;
  std::vector<ModelStop> w(m);
  for (u32 i = 0; i < n; ++i) {
    w[i].t = stops[i].offset;
    for (int k = 0; k < 4; ++k) w[i].c[k] = stops[i].color[k];
    if (premultiplied)
      for (int k = 0; k < 3; ++k) w[i].c[k] *= w[i].c[3];
  }
  for (u32 i = n; i < m; ++i) {
    w[i] = w[2 * n - 2 - i];
    w[i].t = 2.0f - w[i].t;
  }
  if (!linearInterpolation) modelTangents(w.data(), m);
  const PixelFormatDescriptor* d = &pixelFormatTable[formatIndex];
  std::vector<u32> out(count);
  const f32 step = (reflect ? 2.0f : 1.0f) / static_cast<f32>(count - 1);
  f32 t = 0.0f;
  u32 b = 1;
  for (u32 k = 0; k < count; ++k, t += step) {
    while (b < m - 1 && !(w[b].t > t)) ++b;
    const ModelStop* p = &w[b - 1];
    const ModelStop* q = &w[b];
    const f32 s = modelClamp(modelRatio(t - p->t, q->t - p->t));
    f32 c[4];
    if (linearInterpolation) {
      for (int j = 0; j < 4; ++j) c[j] = (1.0f - s) * p->c[j] + s * q->c[j];
    } else {
      const f32 s2 = s * s;
      const f32 s3 = s2 * s;
      const f32 h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
      const f32 h01 = 3.0f * s2 - 2.0f * s3;
      const f32 h10 = s3 - 2.0f * s2 + s;
      const f32 h11 = s3 - s2;
      for (int j = 0; j < 4; ++j) c[j] = modelClamp(h00 * p->c[j] + h01 * q->c[j] + h10 * p->out[j] + h11 * q->in[j]);
    }
    modelProcess(d, premultiplied, T, c);
    out[k] = modelPack(d, c);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Random inputs

// A value from 0..1 that is often an end or the middle exactly.
f32 randomUnit(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0:
      return 0.0f;
    case 1:
      return 1.0f;
    case 2:
      return 0.5f;
    default:
      return std::uniform_real_distribution<f32>(0.0f, 1.0f)(rng);
  }
}

// Application stops: mostly in order, sometimes repeated offsets, offsets
// and channels out of range, or stops out of order (the default ramp).
std::vector<ColorStop> randomStops(std::mt19937& rng) {
  const u32 count = rng() % 8;
  std::vector<ColorStop> stops(count);
  f32 offset = std::uniform_real_distribution<f32>(-0.2f, 0.6f)(rng);
  for (ColorStop& stop : stops) {
    if (rng() % 4 != 0) offset += std::uniform_real_distribution<f32>(0.0f, 0.5f)(rng);
    if (rng() % 16 == 0) offset -= 0.3f;  // out of order
    stop.offset = rng() % 10 == 0 ? randomUnit(rng) : offset;
    for (f32& c : stop.color)
      c = rng() % 10 == 0 ? std::uniform_real_distribution<f32>(-0.5f, 1.5f)(rng) : randomUnit(rng);
  }
  return stops;
}

// `count` stops evenly spaced over 0..1, of random colours.
std::vector<ColorStop> evenStops(std::mt19937& rng, u32 count) {
  std::vector<ColorStop> stops(count);
  for (u32 i = 0; i < count; ++i) {
    stops[i].offset = static_cast<f32>(i) / static_cast<f32>(count - 1);
    for (f32& c : stops[i].color) c = randomUnit(rng);
  }
  return stops;
}

// Eight effective values: scales that shrink, grow, negate or vanish, and
// biases, now and then far beyond any colour.
void randomTransform(std::mt19937& rng, f32 T[8]) {
  for (int k = 0; k < 8; ++k) {
    switch (rng() % 10) {
      case 0:
        T[k] = k < 4 ? 1.0f : 0.0f;
        break;
      case 1:
        T[k] = rng() % 2 ? FLT_MAX : -FLT_MAX;
        break;
      case 2:
        T[k] = 0.0f;
        break;
      default:
        T[k] = k < 4 ? std::uniform_real_distribution<f32>(-2.0f, 2.0f)(rng)
                     : std::uniform_real_distribution<f32>(-1.0f, 1.0f)(rng);
        break;
    }
  }
}

std::string describe(const std::vector<ColorStop>& list, i32 reflect, i32 linear, i32 premultiplied, i32 formatIndex,
                     const f32* T) {
  std::string text = "format index " + std::to_string(formatIndex) + (reflect ? ", mirrored" : ", one period") +
                     (linear ? ", linear" : ", smooth") + (premultiplied ? ", premultiplied" : "") + "; stops";
  char item[96];
  for (const ColorStop& s : list) {
    std::snprintf(item, sizeof item, " (%a: %a %a %a %a)", s.offset, s.color[0], s.color[1], s.color[2], s.color[3]);
    text += item;
  }
  if (T) {
    text += "; transform";
    for (int k = 0; k < 8; ++k) {
      std::snprintf(item, sizeof item, " %a", T[k]);
      text += item;
    }
  }
  return text;
}

TEST(RampBuilder, EveryWordMatchesTheChannelByChannelModel) {
  std::vector<i32> formats;
  for (u32 f = 0; f < kPixelFormatTableSize; ++f)
    if (pixelFormatTable[f].bitsPerPixel == 32) formats.push_back(static_cast<i32>(f));
  ASSERT_GE(formats.size(), 12u) << "sRGB and linear, premultiplied or not, in every channel order";

  std::mt19937 rng(20261215);
  const int stopSets = kSanitizedBuild ? 8 : 80;
  std::vector<u32> table(kColorRampSize);
  for (int set = 0; set < stopSets; ++set) {
    const std::vector<ColorStop> stops = randomStops(rng);
    GrowableArray<ColorStop> list;
    ASSERT_EQ(arrayCreate(&list, static_cast<u32>(stops.size()) + 2), 1);
    f32 minAlpha, maxAlpha;
    gradientStopsValidate(&list, stops.data(), static_cast<u32>(stops.size()), &minAlpha, &maxAlpha);
    const std::vector<ColorStop> valid(list.items, list.items + list.count);
    arrayFree(&list);
    f32 T[8];
    randomTransform(rng, T);
    for (const i32 formatIndex : formats) {
      for (int variant = 0; variant < 16; ++variant) {
        const i32 reflect = variant & 1, linear = variant >> 1 & 1, premultiplied = variant >> 2 & 1;
        const f32* transform = variant & 8 ? T : nullptr;
        const std::vector<u32> want = modelRamp(kColorRampSize, valid.data(), static_cast<u32>(valid.size()), reflect,
                                                linear, premultiplied, formatIndex, transform);
        // The widest vector code this processor runs, then (for every fourth
        // set of stops, to keep the test short) the baseline's.
        for (int narrow = 0; narrow < (set % 4 == 0 ? 2 : 1); ++narrow) {
          std::fill(table.begin(), table.end(), 0u);
          {
            std::optional<WithoutAvx2> baseline;
            if (narrow) baseline.emplace();
            ASSERT_EQ(gradientRampBuild(table.data(), kColorRampSize, valid.data(), static_cast<u32>(valid.size()),
                                        reflect, linear, premultiplied, formatIndex, transform),
                      1);
          }
          for (u32 k = 0; k < kColorRampSize; ++k) {
            if (table[k] == want[k]) continue;
            char words[64];
            std::snprintf(words, sizeof words, "entry %u: 0x%08X, model 0x%08X", k, table[k], want[k]);
            FAIL() << words << (narrow ? " (baseline vector code); " : "; ")
                   << describe(valid, reflect, linear, premultiplied, formatIndex, transform);
          }
        }
      }
    }
  }
}

// Stops that jump from one colour to another at an offset: the table
// changes colour exactly between the entries on either side of the offset,
// over one period and, mirrored, over two, as the model has it. A walk that
// ends a pair's run of entries one early or late shows as a whole colour.
TEST(RampBuilder, HardStopsJumpBetweenTheEntriesAroundTheirOffset) {
  std::mt19937 rng(20261218);
  const i32 formatIndex = pixelFormatIndex(VG_sARGB_8888_PRE);
  std::vector<u32> table(kColorRampSize);
  for (int set = 0; set < 64; ++set) {
    // Offsets near entry positions as well as anywhere.
    const f32 x = set % 2 ? std::uniform_real_distribution<f32>(0.01f, 0.99f)(rng)
                          : static_cast<f32>(1 + rng() % (kColorRampSize - 2)) / static_cast<f32>(kColorRampSize - 1);
    const ColorStop stops[4] = {{0.0f, {0, 0, 0, 1}}, {x, {0, 0, 0, 1}}, {x, {1, 1, 1, 1}}, {1.0f, {1, 1, 1, 1}}};
    for (int variant = 0; variant < 4; ++variant) {
      const i32 reflect = variant & 1, linear = variant >> 1 & 1;
      const std::vector<u32> want = modelRamp(kColorRampSize, stops, 4, reflect, linear, 1, formatIndex, nullptr);
      ASSERT_EQ(gradientRampBuild(table.data(), kColorRampSize, stops, 4, reflect, linear, 1, formatIndex, nullptr), 1);
      for (u32 k = 0; k < kColorRampSize; ++k)
        ASSERT_EQ(table[k], want[k]) << "entry " << k << ", offset " << x << (reflect ? ", mirrored" : "")
                                     << (linear ? ", linear" : ", smooth");
    }
  }
}

// The surface formats ramp tables are built for: every 32-bit format, by
// its VGImageFormat value.
std::vector<i32> tableSurfaceFormats() {
  std::vector<i32> formats;
  for (u32 f = 0; f < kPixelFormatTableSize; ++f) {
    if (pixelFormatTable[f].bitsPerPixel != 32) continue;
    const i32 format = static_cast<i32>(f % 15 | (f / 15) << 6);
    if (pixelFormatIndex(format) == static_cast<i32>(f)) formats.push_back(format);
  }
  return formats;
}

// The words gradientRampBuild gives table `which` of a paint's record for a
// surface of `format`.
std::vector<u32> wholeTable(const std::vector<ColorStop>& stops, i32 which, i32 linear, i32 premultiplied, i32 format,
                            const f32* T) {
  GrowableArray<ColorStop> list;
  EXPECT_EQ(arrayCreate(&list, static_cast<u32>(stops.size()) + 2), 1);
  f32 minAlpha, maxAlpha;
  gradientStopsValidate(&list, stops.data(), static_cast<u32>(stops.size()), &minAlpha, &maxAlpha);
  const i32 srgbPre = which == kRampTableNormalSrgbPre || which == kRampTableReflectSrgbPre;
  const i32 reflect = which == kRampTableReflect || which == kRampTableReflectSrgbPre;
  const i32 index =
      srgbPre ? kSrgbPremultipliedIndex[pixelFormatDescriptor(format)->orderCode] : pixelFormatIndex(format);
  std::vector<u32> table(kColorRampSize);
  EXPECT_EQ(gradientRampBuild(table.data(), kColorRampSize, list.items, list.count, reflect, linear, premultiplied,
                              index, T),
            1);
  arrayFree(&list);
  return table;
}

// Variant `variant` (0..31) of the tables of a paint: which table, linear
// or smooth, premultiplied or not, with the transform T or without (the
// sRGB premultiplied tables never carry it).
struct TableVariant {
  i32 which, linear, premultiplied;
  const f32* transform;
  TableVariant(int variant, const f32* T)
      : which(variant & 3),
        linear(variant >> 2 & 1),
        premultiplied(variant >> 3 & 1),
        transform(variant & 16 && (variant & 3) < kRampTableNormalSrgbPre ? T : nullptr) {}
};

// Table `v.which` of `ramps` started partial for `stops` on a surface of
// `format`, from stale tables as new stops leave them; null on failure.
RampTableKey* partialTableStart(GradientRamps* ramps, const std::vector<ColorStop>& stops, const TableVariant& v,
                                i32 format) {
  gradientRampsInvalidate(ramps);
  if (gradientRampsUpdate(ramps, v.which, stops.data(), static_cast<u32>(stops.size()), v.linear, v.premultiplied,
                          format, v.transform, 7, 1) != 1)
    return nullptr;
  return &ramps->built[v.which];
}

// A table left partial is filled entry by entry as it is read, in any order;
// each entry must be the word of the whole-table build, and so must every
// entry once the rest of the table is completed in one go, by the caller or
// by the table itself after kRampEntriesAlone single entries. Entries not
// read stay unfilled until then.
TEST(RampBuilder, EntriesFilledAloneMatchTheWholeTable) {
  const std::vector<i32> formats = tableSurfaceFormats();
  ASSERT_GE(formats.size(), 12u) << "sRGB and linear, premultiplied or not, in every channel order";
  std::mt19937 rng(20261216);
  const int stopSets = kSanitizedBuild ? 3 : 20;
  GradientRamps ramps;
  gradientRampsInit(&ramps);
  std::vector<u32> order(kColorRampSize);
  for (u32 k = 0; k < kColorRampSize; ++k) order[k] = k;
  for (int set = 0; set < stopSets; ++set) {
    const std::vector<ColorStop> stops = randomStops(rng);
    f32 T[8];
    randomTransform(rng, T);
    for (const i32 format : formats) {
      for (int variant = 0; variant < 32; ++variant) {
        const TableVariant v(variant, T);
        const i32 which = v.which, linear = v.linear, premultiplied = v.premultiplied;
        const f32* transform = v.transform;
        const std::vector<u32> want = wholeTable(stops, which, linear, premultiplied, format, transform);
        RampTableKey* table = partialTableStart(&ramps, stops, v, format);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->complete, 0);
        std::shuffle(order.begin(), order.end(), rng);
        // Mostly fewer entries than a partial table fills alone.
        const u32 read = 1 + rng() % (variant % 4 == 0 ? kColorRampSize - 1 : kRampEntriesAlone);
        const auto where = [&](u32 k) {
          std::vector<ColorStop> list(stops);
          return "entry " + std::to_string(k) + ", table " + std::to_string(which) + "; " +
                 describe(list, which & 1, linear, premultiplied, pixelFormatIndex(format), transform);
        };
        for (u32 j = 0; j < read; ++j) {
          const u32 k = order[j];
          ASSERT_EQ(gradientRampEntry(table, k), want[k]) << where(k);
          ASSERT_EQ(gradientRampEntry(table, k), want[k]) << "read again: " << where(k);
        }
        if (read <= kRampEntriesAlone) {
          const u32 unread = order[read];
          ASSERT_EQ(table->filled[unread >> 5] >> (unread & 31) & 1u, 0u) << "never read: " << where(unread);
          ASSERT_EQ(table->complete, 0);
        } else {
          ASSERT_EQ(table->complete, 1) << "past the entries filled alone the table completes itself";
        }
        gradientRampsComplete(&ramps, which);
        ASSERT_EQ(table->complete, 1);
        for (u32 k = 0; k < kColorRampSize; ++k) ASSERT_EQ(table->pixels[k], want[k]) << "completed: " << where(k);
      }
    }
  }
  gradientRampsFree(&ramps);
}

// Reads left pending by a draw are counted when the table is next used:
// with the entries the table has filled alone since, they complete it once
// past kRampEntriesAlone, and otherwise only add to its count.
TEST(RampBuilder, PendingReadsCompleteTheTableOncePastTheEntriesFilledAlone) {
  std::mt19937 rng(20261217);
  GradientRamps ramps;
  gradientRampsInit(&ramps);
  const std::vector<ColorStop> stops = randomStops(rng);
  const TableVariant v(kRampTableNormalSrgbPre, nullptr);
  const std::vector<u32> want = wholeTable(stops, v.which, v.linear, v.premultiplied, VG_sARGB_8888_PRE, nullptr);
  struct Case {
    u32 alone, reads, pending;
    bool completes;
  } cases[] = {{150, 10, 0, false}, {150, 11, 0, true}, {150, 11, 3, true}, {100, 20, 5, false}, {0, 161, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.alone) + " alone, " + std::to_string(c.reads) + " reads, " +
                 std::to_string(c.pending) + " entries pending");
    RampTableKey* table = partialTableStart(&ramps, stops, v, VG_sARGB_8888_PRE);
    ASSERT_NE(table, nullptr);
    for (u32 k = 0; k < c.alone; ++k) ASSERT_EQ(gradientRampEntry(table, k), want[k]);
    ASSERT_EQ(table->filledAlone, c.alone);
    table->pendingReads = c.reads;
    table->pendingCount = c.pending;
    for (u32 j = 0; j < c.pending; ++j) table->pending[j] = kColorRampSize - 1 - j;
    gradientRampPendingStore(table);
    EXPECT_EQ(gradientRampPendingAny(table), 0);
    ASSERT_EQ(table->complete, c.completes ? 1 : 0);
    if (!c.completes) {
      EXPECT_EQ(table->filledAlone, c.alone + c.reads + c.pending);
    }
    for (u32 k = 0; k < kColorRampSize; ++k) {
      if (table->filled[k >> 5] >> (k & 31) & 1u) {
        ASSERT_EQ(table->pixels[k], want[k]) << "entry " << k;
      }
    }
    // The pending entries are held either way.
    for (u32 j = 0; j < c.pending; ++j) {
      const u32 k = kColorRampSize - 1 - j;
      EXPECT_EQ(table->filled[k >> 5] >> (k & 31) & 1u, 1u) << "entry " << k;
    }
  }
  gradientRampsFree(&ramps);
}

// Entries filled four at a time, as the gradient fillers' lanes ask for
// them, scattered over the ramp, each group mixing entries of different stop
// pairs, repeated indexes and entries already filled (alone or in an
// earlier group): each must be the word of the whole-table build. Entries
// never asked for stay unfilled until the table has filled more than
// kRampEntriesAlone entries this way, and then it is complete.
TEST(RampBuilder, EntriesFilledFourAtATimeMatchTheWholeTable) {
  const std::vector<i32> formats = tableSurfaceFormats();
  ASSERT_GE(formats.size(), 12u) << "sRGB and linear, premultiplied or not, in every channel order";
  std::mt19937 rng(20261217);
  const int stopSets = kSanitizedBuild ? 3 : 12;
  GradientRamps ramps;
  gradientRampsInit(&ramps);
  std::vector<u32> order(kColorRampSize);
  for (u32 k = 0; k < kColorRampSize; ++k) order[k] = k;
  for (int set = 0; set < stopSets; ++set) {
    // Now and then many stops: their pairs are searched for, not counted.
    const std::vector<ColorStop> stops = set % 4 == 3 ? evenStops(rng, 40) : randomStops(rng);
    f32 T[8];
    randomTransform(rng, T);
    for (const i32 format : formats) {
      for (int variant = 0; variant < 32; ++variant) {
        const TableVariant v(variant, T);
        const std::vector<u32> want = wholeTable(stops, v.which, v.linear, v.premultiplied, format, v.transform);
        RampTableKey* table = partialTableStart(&ramps, stops, v, format);
        ASSERT_NE(table, nullptr);
        std::shuffle(order.begin(), order.end(), rng);
        const auto where = [&](u32 k) {
          return "entry " + std::to_string(k) + ", table " + std::to_string(v.which) + "; " +
                 describe(stops, v.which & 1, v.linear, v.premultiplied, pixelFormatIndex(format), v.transform);
        };
        // A few entries alone first.
        const u32 alone = rng() % 8;
        for (u32 j = 0; j < alone; ++j)
          ASSERT_EQ(gradientRampEntry(table, order[j]), want[order[j]]) << where(order[j]);
        u32 next = alone, asked = alone;
        while (table->complete == 0 && next + 4 <= kColorRampSize) {
          u32 k[4];
          for (u32 j = 0; j < 4; ++j) {
            const u32 pick = rng() % 8;
            // Mostly a new entry; else one already asked for, or the group's first again.
            if (pick < 5 || next == 0)
              k[j] = order[next++];
            else
              k[j] = pick < 7 || j == 0 ? order[rng() % next] : k[0];
          }
          asked = next;
          gradientRampEntriesEnsure(table, k);
          for (const u32 index : k) {
            ASSERT_EQ(table->filled[index >> 5] >> (index & 31) & 1u, 1u) << "filled: " << where(index);
            ASSERT_EQ(table->pixels[index], want[index]) << where(index);
          }
          if (table->complete == 0 && next < kColorRampSize) {
            const u32 unread = order[next];
            ASSERT_EQ(table->filled[unread >> 5] >> (unread & 31) & 1u, 0u) << "never asked: " << where(unread);
          }
        }
        ASSERT_EQ(table->complete, 1) << "the table completes itself after enough entries";
        ASSERT_GT(asked, kRampEntriesAlone) << "not before kRampEntriesAlone entries";
        ASSERT_LE(asked, kRampEntriesAlone + 4) << "with the group that takes it past them";
        for (u32 k = 0; k < kColorRampSize; ++k) ASSERT_EQ(table->pixels[k], want[k]) << "completed: " << where(k);
      }
    }
  }
  gradientRampsFree(&ramps);
}

// Calls check(v, format, want, table) for every table variant on every
// surface format, `table` started partial for `stops` and `want` the words
// of its whole build; stops at the first fatal failure.
template <class Check>
void eachPartialTable(GradientRamps* ramps, const std::vector<ColorStop>& stops, const f32 T[8], Check check) {
  for (const i32 format : tableSurfaceFormats()) {
    for (int variant = 0; variant < 32; ++variant) {
      const TableVariant v(variant, T);
      const std::vector<u32> want = wholeTable(stops, v.which, v.linear, v.premultiplied, format, v.transform);
      RampTableKey* table = partialTableStart(ramps, stops, v, format);
      ASSERT_NE(table, nullptr);
      check(v, format, want, table);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// Entries read in runs, as a radial gradient's box rows read them: each
// word that of the whole-table build, the run's words written over its
// indexes; a table read past kRampEntriesAlone entries this way completes
// itself, and reads on from the complete table.
TEST(RampBuilder, EntriesReadInRunsMatchTheWholeTable) {
  std::mt19937 rng(20261218);
  const int stopSets = kSanitizedBuild ? 2 : 6;
  GradientRamps ramps;
  gradientRampsInit(&ramps);
  for (int set = 0; set < stopSets; ++set) {
    const std::vector<ColorStop> stops = randomStops(rng);
    f32 T[8];
    randomTransform(rng, T);
    eachPartialTable(
        &ramps, stops, T, [&](const TableVariant& v, i32 format, const std::vector<u32>& want, RampTableKey* table) {
          u32 read = 0;
          while (read <= kRampEntriesAlone + 40) {
            // 1 to 40 indexes, now and then one repeated.
            std::vector<u32> k(1 + rng() % 40);
            for (u32& index : k) index = rng() % 8 == 0 ? k[0] : rng() % kColorRampSize;
            std::vector<u32> words(k.size());
            const bool inPlace = rng() % 2 == 0;
            if (inPlace) {
              words = k;
              gradientRampEntriesRead(table, words.data(), static_cast<u32>(k.size()), words.data());
            } else {
              gradientRampEntriesRead(table, k.data(), static_cast<u32>(k.size()), words.data());
            }
            read += static_cast<u32>(k.size());
            for (size_t j = 0; j < k.size(); ++j)
              ASSERT_EQ(words[j], want[k[j]])
                  << "entry " << k[j] << " of a run of " << k.size() << ", table " << v.which
                  << (inPlace ? ", in place" : "") << "; "
                  << describe(stops, v.which & 1, v.linear, v.premultiplied, pixelFormatIndex(format), v.transform);
            ASSERT_EQ(table->complete, read > kRampEntriesAlone ? 1 : 0) << read << " entries read";
          }
        });
    if (HasFatalFailure()) break;
  }
  gradientRampsFree(&ramps);
}

// Runs read from a table kept partial, mostly of eight entries or more
// (read eight at a time where the processor allows): every word that of the
// whole-table build, for few stops, for more stops than are counted (their
// pairs searched for) and for hard stops.
TEST(RampBuilder, LongRunsFromAPartialTableMatchTheWholeTable) {
  std::mt19937 rng(20261219);
  struct Case {
    const char* name;
    std::vector<ColorStop> stops;
  };
  const std::vector<ColorStop> few = randomStops(rng);
  std::vector<ColorStop> hard = evenStops(rng, 6);
  hard[2].offset = hard[3].offset = 0.5f;
  const Case cases[] = {{"few stops", few}, {"40 stops", evenStops(rng, 40)}, {"hard stops", hard}};
  GradientRamps ramps;
  gradientRampsInit(&ramps);
  for (const Case& c : cases) {
    f32 T[8];
    randomTransform(rng, T);
    eachPartialTable(
        &ramps, c.stops, T, [&](const TableVariant& v, i32 format, const std::vector<u32>& want, RampTableKey* table) {
          u32 read = 0;
          for (;;) {
            // 8, 16 or 24 entries and a tail of 0 to 7, anywhere on the ramp.
            std::vector<u32> k(8 * (1 + rng() % 3) + rng() % 8);
            if (read + k.size() > kRampEntriesAlone) break;
            for (u32& index : k) index = rng() % kColorRampSize;
            std::vector<u32> words = k;
            const bool inPlace = rng() % 2 == 0;
            gradientRampEntriesRead(table, inPlace ? words.data() : k.data(), static_cast<u32>(k.size()), words.data());
            read += static_cast<u32>(k.size());
            for (size_t j = 0; j < k.size(); ++j)
              ASSERT_EQ(words[j], want[k[j]])
                  << c.name << ": entry " << k[j] << " at " << j << " of a run of " << k.size() << ", table " << v.which
                  << (inPlace ? ", in place" : "") << "; "
                  << describe(c.stops, v.which & 1, v.linear, v.premultiplied, pixelFormatIndex(format), v.transform);
          }
          ASSERT_EQ(table->complete, 0) << c.name << ": the runs were computed, not read from a completed table";
        });
    if (HasFatalFailure()) break;
  }
  gradientRampsFree(&ramps);
}

// Entries computed from the stop pairs a partial table keeps lane by lane
// (ramps of up to kRampPairLanes pairs, under AVX2) against the same
// entries from the working stops, as tables without kept pairs compute
// them: word for word, read in runs, filled alone and four at a time, for every
// table variant on every format, with few and many stops, hard stops and
// ramps of exactly as many pairs as are kept and one more.
TEST(RampBuilder, EntriesFromKeptPairsMatchTheWorkingStopPath) {
  if (!cpuHasAvx2()) GTEST_SKIP() << "pairs are kept lane by lane only under AVX2";
  std::mt19937 rng(20261220);
  struct Case {
    const char* name;
    std::vector<ColorStop> stops;
    u32 exact;  // an entry of the single-period tables lying exactly on a stop, read often; or 0
  };
  std::vector<ColorStop> hard = evenStops(rng, 5);
  hard[1].offset = hard[2].offset = 0.25f;
  // A hard stop exactly at the position of entry 300 of the single-period
  // tables (positions summed step by step from 0): that entry takes the
  // colour after the jump.
  constexpr u32 kExact = 300;
  f32 atExact = 0.0f;
  for (u32 k = 0; k < kExact; ++k) atExact += 1.0f / static_cast<f32>(kColorRampSize - 1);
  std::vector<ColorStop> onEntry = evenStops(rng, 5);
  onEntry[1].offset = onEntry[2].offset = atExact;
  const Case cases[] = {{"random", randomStops(rng), 0},
                        {"random", randomStops(rng), 0},
                        {"two stops", evenStops(rng, 2), 0},
                        {"hard stops", hard, 0},
                        {"hard stop on an entry", onEntry, kExact},
                        {"5 stops", evenStops(rng, 5), 0},
                        {"9 stops", evenStops(rng, 9), 0},
                        {"10 stops", evenStops(rng, 10), 0},
                        {"40 stops", evenStops(rng, 40), 0}};
  GradientRamps kept, stops;
  gradientRampsInit(&kept);
  gradientRampsInit(&stops);
  u32 tablesWithPairs = 0;
  for (const Case& c : cases) {
    f32 T[8];
    randomTransform(rng, T);
    eachPartialTable(
        &kept, c.stops, T, [&](const TableVariant& v, i32 format, const std::vector<u32>& want, RampTableKey* table) {
          const auto where = [&](u32 k) {
            return std::string(c.name) + ": entry " + std::to_string(k) + ", table " + std::to_string(v.which) + "; " +
                   describe(c.stops, v.which & 1, v.linear, v.premultiplied, pixelFormatIndex(format), v.transform);
          };
          const bool fits = table->stopCount - 1 <= kRampPairLanes;
          ASSERT_EQ(table->entriesFromPairs != nullptr, fits) << where(0);
          tablesWithPairs += fits ? 1 : 0;
          RampTableKey* plain = partialTableStart(&stops, c.stops, v, format);
          ASSERT_NE(plain, nullptr);
          plain->entriesFromPairs = nullptr;
          u32 read = 0;
          while (read + 28 <= kRampEntriesAlone) {
            // A run of 1 to 24 indexes, now and then one repeated.
            std::vector<u32> k(1 + rng() % 24);
            for (u32& index : k)
              index = rng() % 8 == 0 ? k[0] : (c.exact && rng() % 4 == 0 ? c.exact : rng() % kColorRampSize);
            std::vector<u32> got = k, base = k;
            gradientRampEntriesRead(table, got.data(), static_cast<u32>(k.size()), got.data());
            gradientRampEntriesRead(plain, base.data(), static_cast<u32>(k.size()), base.data());
            for (size_t j = 0; j < k.size(); ++j) {
              ASSERT_EQ(got[j], base[j]) << "at " << j << " of a run of " << k.size() << ": " << where(k[j]);
              ASSERT_EQ(got[j], want[k[j]]) << where(k[j]);
            }
            // An entry filled alone into both tables.
            const u32 alone = c.exact && rng() % 4 == 0 ? c.exact : rng() % kColorRampSize;
            ASSERT_EQ(gradientRampEntry(table, alone), gradientRampEntry(plain, alone)) << where(alone);
            ASSERT_EQ(table->pixels[alone], want[alone]) << "alone: " << where(alone);
            // A group of four filled into both tables.
            u32 group[4];
            for (u32 j = 0; j < 4; ++j) group[j] = j > 0 && rng() % 4 == 0 ? group[0] : rng() % kColorRampSize;
            gradientRampEntriesEnsure(table, group);
            gradientRampEntriesEnsure(plain, group);
            for (const u32 index : group) {
              ASSERT_EQ(table->pixels[index], plain->pixels[index]) << "filled: " << where(index);
              ASSERT_EQ(table->pixels[index], want[index]) << "filled: " << where(index);
            }
            read += static_cast<u32>(k.size()) + 5;
          }
          ASSERT_EQ(table->complete, 0) << where(0);
        });
    if (HasFatalFailure()) break;
  }
  EXPECT_GT(tablesWithPairs, 0u);
  gradientRampsFree(&kept);
  gradientRampsFree(&stops);
}

// Entries filled from a bitmap of the entries a box uses, as a small linear
// box's rows fill them: each call stores the words of the entries it marks
// that the table lacks (the whole-table build's), marks them filled and
// counts each once as an entry filled alone, leaving every other entry as
// it was; past kRampEntriesAlone the table completes itself. Bitmaps of a
// few entries to more than the table fills alone, some entries already
// filled one by one, some marked again.
TEST(RampBuilder, EntriesFilledFromAUsedBitmapMatchTheWholeTable) {
  std::mt19937 rng(20261220);
  const int stopSets = kSanitizedBuild ? 2 : 5;
  constexpr u32 kWords = kColorRampSize / 32;
  GradientRamps ramps;
  gradientRampsInit(&ramps);
  for (int set = 0; set < stopSets; ++set) {
    const std::vector<ColorStop> stops = set % 3 == 2 ? evenStops(rng, 40) : randomStops(rng);
    f32 T[8];
    randomTransform(rng, T);
    eachPartialTable(
        &ramps, stops, T, [&](const TableVariant& v, i32 format, const std::vector<u32>& want, RampTableKey* table) {
          const auto where = [&](u32 k) {
            return "entry " + std::to_string(k) + ", table " + std::to_string(v.which) + "; " +
                   describe(stops, v.which & 1, v.linear, v.premultiplied, pixelFormatIndex(format), v.transform);
          };
          // The model: which entries the table holds, how many it filled alone.
          std::vector<bool> held(kColorRampSize, false);
          u32 alone = 0;
          for (u32 j = rng() % 6; j > 0; --j) {
            const u32 k = rng() % kColorRampSize;
            ASSERT_EQ(gradientRampEntry(table, k), want[k]) << where(k);
            if (!held[k]) ++alone;
            held[k] = true;
          }
          while (table->complete == 0) {
            // Up to 300 marks: now and then more than the table fills alone.
            const u32 marks = rng() % 4 == 0 ? 1 + rng() % 300 : 1 + rng() % 40;
            u32 used[kWords] = {};
            for (u32 j = 0; j < marks; ++j) {
              const u32 k = rng() % kColorRampSize;
              used[k >> 5] |= 1u << (k & 31);
            }
            const std::vector<u32> before(table->pixels, table->pixels + kColorRampSize);
            u32 fresh = 0;
            for (u32 k = 0; k < kColorRampSize; ++k) fresh += (used[k >> 5] >> (k & 31) & 1u) && !held[k] ? 1 : 0;
            gradientRampEntriesFillUsed(table, used);
            alone += fresh;
            if (alone > kRampEntriesAlone) {
              ASSERT_EQ(table->complete, 1) << alone << " entries filled alone";
              ASSERT_EQ(table->filledAlone, alone) << "every new entry counted";
              for (u32 k = 0; k < kColorRampSize; ++k)
                ASSERT_EQ(table->pixels[k], want[k]) << "completed: " << where(k);
              break;
            }
            ASSERT_EQ(table->complete, 0) << alone << " entries filled alone";
            ASSERT_EQ(table->filledAlone, alone);
            for (u32 k = 0; k < kColorRampSize; ++k) {
              const bool marked = used[k >> 5] >> (k & 31) & 1u;
              held[k] = held[k] || marked;
              ASSERT_EQ(table->filled[k >> 5] >> (k & 31) & 1u, held[k] ? 1u : 0u) << "filled bit: " << where(k);
              if (held[k]) {
                ASSERT_EQ(table->pixels[k], want[k]) << where(k);
              } else {
                ASSERT_EQ(table->pixels[k], before[k]) << "left alone: " << where(k);
              }
            }
          }
        });
    if (HasFatalFailure()) break;
  }
  gradientRampsFree(&ramps);
}

// Entries of a used bitmap filled together with the words of a box's
// pixels (each pixel's entry marked in the bitmap), and the pixels' words
// computed first and then stored with the bitmap, against the same bitmap
// filled into a twin table whose words are then read from it: the same
// words, and after every call the same table (entries held and their
// words, the count filled alone, whether it completed). Pixels of mostly
// new entries (whose words are computed one per pixel), of mostly held ones
// (read back), entries repeated, and runs past what the table fills alone.
TEST(RampBuilder, UsedEntriesFilledWithTheirWordsMatchFillingThenReading) {
  std::mt19937 rng(20261230);
  const int stopSets = kSanitizedBuild ? 2 : 4;
  constexpr u32 kWords = kColorRampSize / 32;
  GradientRamps ramps, twins, thirds;
  gradientRampsInit(&ramps);
  gradientRampsInit(&twins);
  gradientRampsInit(&thirds);
  int computed = 0, readBack = 0, computedFirst = 0;
  for (int set = 0; set < stopSets; ++set) {
    const std::vector<ColorStop> stops = set % 3 == 2 ? evenStops(rng, 40) : randomStops(rng);
    f32 T[8];
    randomTransform(rng, T);
    eachPartialTable(
        &ramps, stops, T, [&](const TableVariant& v, i32 format, const std::vector<u32>&, RampTableKey* table) {
          RampTableKey* twin = partialTableStart(&twins, stops, v, format);
          ASSERT_NE(twin, nullptr);
          // A third table whose words are computed first and then stored.
          RampTableKey* third = partialTableStart(&thirds, stops, v, format);
          ASSERT_NE(third, nullptr);
          const auto where = [&] {
            return "table " + std::to_string(v.which) + "; " +
                   describe(stops, v.which & 1, v.linear, v.premultiplied, pixelFormatIndex(format), v.transform);
          };
          std::vector<u32> held;
          while (table->complete == 0) {
            // 1 to 120 pixels; mostly entries new to the table, now and
            // then mostly ones it holds, some repeated.
            const u32 count = 1 + rng() % 120;
            const bool mostlyHeld = !held.empty() && rng() % 3 == 0;
            std::vector<u32> k(count);
            u32 used[kWords] = {};
            for (u32 j = 0; j < count; ++j) {
              const u32 pick = rng() % 8;
              if (j > 0 && pick == 0)
                k[j] = k[rng() % j];
              else if (!held.empty() && (mostlyHeld ? pick > 1 : pick == 1))
                k[j] = held[rng() % held.size()];
              else
                k[j] = rng() % kColorRampSize;
              used[k[j] >> 5] |= 1u << (k[j] & 31);
            }
            std::vector<u32> got(count + 8, 0xDEADBEEFu);
            if (gradientRampEntriesFillUsedWords(table, used, k.data(), count, got.data())) {
              ++computed;
            } else {
              ++readBack;
              for (u32 j = 0; j < count; ++j) got[j] = table->pixels[k[j]];
            }
            ASSERT_EQ(got[count], 0xDEADBEEFu) << "nothing written past the words";
            std::vector<u32> first(count + 8, 0xDEADBEEFu);
            if (third->complete == 0) {
              ++computedFirst;
              gradientRampEntriesWords(third, k.data(), count, first.data());
              gradientRampEntriesStoreUsed(third, used, k.data(), first.data(), count);
            } else {
              gradientRampEntriesStoreUsed(third, used, k.data(), first.data(), count);
              for (u32 j = 0; j < count; ++j) first[j] = third->pixels[k[j]];
            }
            ASSERT_EQ(first[count], 0xDEADBEEFu) << "nothing computed past the words";
            gradientRampEntriesFillUsed(twin, used);
            for (u32 j = 0; j < count; ++j) {
              ASSERT_EQ(got[j], twin->pixels[k[j]])
                  << "pixel " << j << " of " << count << ", entry " << k[j] << "; " << where();
              ASSERT_EQ(first[j], twin->pixels[k[j]])
                  << "computed first: pixel " << j << ", entry " << k[j] << "; " << where();
            }
            ASSERT_EQ(rampTableState(*table), rampTableState(*twin)) << where();
            ASSERT_EQ(rampTableState(*third), rampTableState(*twin)) << "computed first; " << where();
            held.insert(held.end(), k.begin(), k.end());
          }
        });
    if (HasFatalFailure()) break;
  }
  // With AVX2 both ways are taken; without it every word is read back.
  EXPECT_GT(readBack, 0);
  EXPECT_GT(computedFirst, 0);
  if (cpuHasAvx2()) {
    EXPECT_GT(computed, 0);
  }
  gradientRampsFree(&ramps);
  gradientRampsFree(&twins);
  gradientRampsFree(&thirds);
}

// The count of distinct entries a partial table lacks, from each entry's
// last place in the list, against a count kept in a set: lists of 1 to 40
// entries from a narrow range (many repeats, several in one bitmap word) or
// the whole table, over tables holding none, some or most entries.
TEST(RampBuilder, FreshEntriesCountedAsTheSetOfMissingOnes) {
  std::mt19937 rng(20261216);
  static RampTableKey table{};
  int repeated = 0;
  for (int round = 0; round < 4000; ++round) {
    const u32 density = rng() % 3;  // none, about half, most held
    for (u32& w : table.filled) w = density == 0 ? 0u : (density == 1 ? rng() : rng() | rng() | rng());
    const u32 count = 1 + rng() % 40;
    const u32 range = rng() % 2 == 0 ? 1 + rng() % 24 : kColorRampSize;
    const u32 base = rng() % (kColorRampSize - range + 1);
    // Room past the list, as a caller's buffers have it, holding what the
    // count must not read.
    std::vector<u32> k(count + 8);
    for (u32& e : k) e = base + rng() % range;
    std::vector<u32> missing;
    for (u32 j = 0; j < count; ++j) {
      const bool held = (table.filled[k[j] >> 5] >> (k[j] & 31) & 1u) != 0;
      if (!held) missing.push_back(k[j]);
    }
    const size_t before = missing.size();
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    if (missing.size() < before) ++repeated;
    ASSERT_EQ(gradientRampEntriesFresh(&table, k.data(), count), static_cast<u32>(missing.size()))
        << "round " << round << ", " << count << " entries from " << base << " over " << range;
  }
  EXPECT_GT(repeated, 1000);
}

// Keeping a list's words: every entry holds the word of its last place in
// the list, its mark set, the marks of other entries untouched, and the
// entries filled alone grow by the distinct entries the table lacked. Lists
// of 1 to 40 entries from a narrow range (runs in one bitmap word, words
// met again after another) or the whole table, over tables holding none,
// some or most entries.
TEST(RampBuilder, KeptEntriesMarkedAndCountedOnce) {
  std::mt19937 rng(20261217);
  static RampTableKey table{};
  std::vector<u32> pixels(kColorRampSize);
  table.pixels = pixels.data();
  int revisited = 0;
  for (int round = 0; round < 4000; ++round) {
    const u32 density = rng() % 3;  // none, about half, most held
    for (u32& w : table.filled) w = density == 0 ? 0u : (density == 1 ? rng() : rng() | rng() | rng());
    for (u32& p : pixels) p = rng();
    const u32 alone = rng() % 64;
    table.filledAlone = alone;
    const u32 count = 1 + rng() % 40;
    const u32 range = rng() % 2 == 0 ? 1 + rng() % 80 : kColorRampSize;
    const u32 base = rng() % (kColorRampSize - range + 1);
    std::vector<u32> k(count), words(count);
    for (u32& e : k) e = base + rng() % range;
    for (u32& w : words) w = rng();
    std::vector<u32> expectPixels = pixels;
    u32 expectFilled[kColorRampSize / 32];
    std::copy(std::begin(table.filled), std::end(table.filled), expectFilled);
    std::set<u32> fresh;
    for (u32 j = 0; j < count; ++j) {
      if ((expectFilled[k[j] >> 5] >> (k[j] & 31) & 1u) == 0) fresh.insert(k[j]);
      expectPixels[k[j]] = words[j];
    }
    for (u32 j = 0; j < count; ++j) expectFilled[k[j] >> 5] |= 1u << (k[j] & 31);
    for (u32 j = 2; j < count; ++j)
      if ((k[j] >> 5) != (k[j - 1] >> 5) && (k[j] >> 5) == (k[j - 2] >> 5)) {
        ++revisited;
        break;
      }
    gradientRampEntriesKeep(&table, k.data(), words.data(), count);
    ASSERT_EQ(table.filledAlone, alone + static_cast<u32>(fresh.size())) << "round " << round;
    ASSERT_TRUE(std::equal(std::begin(expectFilled), std::end(expectFilled), std::begin(table.filled)))
        << "round " << round;
    ASSERT_EQ(pixels, expectPixels) << "round " << round;
  }
  table.pixels = nullptr;
  EXPECT_GT(revisited, 200);
}

// ---------------------------------------------------------------------------
// Through the API: tables left partial by small draws

struct PartialRow {
  const char* name;
  VGPaintType type;
  VGColorRampSpreadMode spread;
  VGint interpolation;
  VGboolean premultipliedRamp;
  bool transform;  // a colour transform on
  VGboolean linearSurface;
  VGboolean premultipliedSurface;
};

const PartialRow kPartialRows[] = {
    {"linear_pad", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL,
     VG_TRUE, false, VG_FALSE, VG_TRUE},
    {"linear_reflect_smooth", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT,
     VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL, VG_FALSE, false, VG_FALSE, VG_TRUE},
    {"radial_repeat_transformed", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REPEAT,
     VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL, VG_TRUE, true, VG_FALSE, VG_TRUE},
    {"radial_reflect_linear_surface", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT,
     VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL, VG_TRUE, false, VG_TRUE, VG_TRUE},
    {"conical_reflect", VG_PAINT_TYPE_CONICAL_GRADIENT_BRL, VG_COLOR_RAMP_SPREAD_REFLECT,
     VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL, VG_FALSE, true, VG_FALSE, VG_TRUE},
    {"linear_unpremultiplied_surface", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD,
     VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL, VG_TRUE, true, VG_FALSE, VG_FALSE},
    {"radial_pad_unpremultiplied_linear", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD,
     VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL, VG_FALSE, false, VG_TRUE, VG_FALSE},
};

// Two sets of stops, translucent in places.
const std::vector<VGfloat> kFirstStops = {0.0f, 0.9f, 0.1f, 0.2f, 1.0f, 0.3f, 0.2f, 0.8f, 0.1f, 0.6f,
                                          0.7f, 0.1f, 0.3f, 0.9f, 0.9f, 1.0f, 0.5f, 0.5f, 1.0f, 0.2f};
const std::vector<VGfloat> kSecondStops = {0.1f, 0.0f, 0.0f, 1.0f, 1.0f, 0.45f, 1.0f, 1.0f,
                                           0.0f, 0.4f, 0.8f, 0.3f, 0.7f, 0.2f,  1.0f};

constexpr int kPartialSide = 48;

class PartialRampTest : public RowTest<PartialRow, SurfaceDrawTest> {
 protected:
  void SetUp() override {
    SurfaceDrawTest::SetUp();
    const PartialRow& row = GetParam();
    init(kPartialSide, kPartialSide, row.linearSurface, row.premultipliedSurface);
    if (row.transform) {
      const VGfloat values[8] = {0.8f, 1.1f, 0.6f, 0.9f, 0.05f, -0.1f, 0.2f, 0.05f};
      vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, values);
      vgSeti(VG_COLOR_TRANSFORM, VG_TRUE);
    }
    // Two small shapes in different parts of the gradient, and one over the
    // whole surface.
    small_ = makePolygonPath<Pt>({rectangle(5.5f, 7.0f, 12.0f, 12.5f)});
    other_ = makePolygonPath<Pt>({rectangle(30.0f, 33.25f, 37.5f, 38.0f)});
    large_ = makePolygonPath<Pt>({rectangle(0.0f, 0.0f, kPartialSide, kPartialSide)});
  }
  void TearDown() override {
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    for (VGPaint p : paints_) vgDestroyPaint(p);
    for (VGPath p : {small_, other_, large_}) vgDestroyPath(p);
    SurfaceDrawTest::TearDown();
  }
  // A new paint of the row with `stops`.
  VGPaint paint(const std::vector<VGfloat>& stops) {
    const PartialRow& row = GetParam();
    VGPaint p = vgCreatePaint();
    paints_.push_back(p);
    vgSetParameteri(p, VG_PAINT_TYPE, row.type);
    const VGfloat linear[4] = {3, 2, 41, 45};
    const VGfloat radial[5] = {22, 25, 15, 19, 17};
    const VGfloat conical[5] = {24, 22, 40, 30, 2};
    vgSetParameterfv(p, VG_PAINT_LINEAR_GRADIENT, 4, linear);
    vgSetParameterfv(p, VG_PAINT_RADIAL_GRADIENT, 5, radial);
    vgSetParameterfv(p, VG_PAINT_CONICAL_GRADIENT_BRL, 5, conical);
    vgSetParameteri(p, VG_PAINT_COLOR_RAMP_SPREAD_MODE, row.spread);
    vgSetParameteri(p, VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL, row.interpolation);
    vgSetParameteri(p, VG_PAINT_COLOR_RAMP_PREMULTIPLIED, row.premultipliedRamp);
    setStops(p, stops);
    return p;
  }
  static void setStops(VGPaint p, const std::vector<VGfloat>& stops) {
    vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(stops.size()), stops.data());
  }
  // The surface after drawing `path` with `p` on a cleared surface.
  std::vector<u32> draw(VGPaint p, VGPath path) {
    vgClear(0, 0, width_, height_);
    vgSetPaint(p, VG_FILL_PATH);
    vgDrawPath(path, VG_FILL_PATH);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    return snapshot();
  }
  // Whether the paint's tables read by its draws are partial: a small draw
  // must have left one so, or the test would not reach the partial path.
  static bool hasPartialTable(VGPaint p) {
    const PaintObject* paint = paintFromHandle(ctx(), p);
    for (const RampTableKey& t : paint->ramps.built)
      if (t.current && !t.complete) return true;
    return false;
  }
  VGPath small_ = VG_INVALID_HANDLE, other_ = VG_INVALID_HANDLE, large_ = VG_INVALID_HANDLE;
  std::vector<VGPaint> paints_;
};

// A paint drawn small, then small elsewhere, then large gives the pixels of
// a paint whose table was built whole before its first draw.
ROW_TEST(PartialRampTest, SmallThenLargeDrawsAsAFreshPaint) {
  const VGPaint drawn = paint(kFirstStops);
  const std::vector<u32> small = draw(drawn, small_);
  ASSERT_TRUE(hasPartialTable(drawn));
  const std::vector<u32> other = draw(drawn, other_);
  ASSERT_TRUE(hasPartialTable(drawn));
  const std::vector<u32> large = draw(drawn, large_);
  EXPECT_FALSE(hasPartialTable(drawn)) << "a large draw completes the table";

  const VGPaint fresh = paint(kFirstStops);
  EXPECT_EQ(large, draw(fresh, large_));
  EXPECT_NE(small, draw(fresh, other_)) << "the shapes read different parts of the ramp";
  EXPECT_EQ(small, draw(fresh, small_)) << "entries filled alone are those of the whole table";
  EXPECT_EQ(other, draw(fresh, other_));
}

// New stops after a small draw: small and large draws again give the pixels
// of a fresh paint of the new stops.
ROW_TEST(PartialRampTest, LargeAfterSmallAfterAStopChangeDrawsAsAFreshPaint) {
  const VGPaint drawn = paint(kFirstStops);
  const std::vector<u32> before = draw(drawn, small_);
  setStops(drawn, kSecondStops);
  const std::vector<u32> small = draw(drawn, small_);
  ASSERT_TRUE(hasPartialTable(drawn));
  EXPECT_NE(small, before) << "the new stops show";
  const std::vector<u32> large = draw(drawn, large_);

  const VGPaint fresh = paint(kSecondStops);
  EXPECT_EQ(large, draw(fresh, large_));
  EXPECT_EQ(small, draw(fresh, small_));
}

INSTANTIATE_ROWS(Ramps, PartialRampTest, kPartialRows);

// A small gradient draw that runs out of memory reports it and draws nothing
// half built; once memory is back the same draw gives the pixels of a
// working one.
TEST_F(SurfaceDrawTest, SmallGradientDrawRunsOutOfMemoryCleanly) {
  const Shape shape = {rectangle(3.5f, 4.0f, 11.0f, 9.5f)};
  VGPaint paint = VG_INVALID_HANDLE;
  VGPath path = VG_INVALID_HANDLE;
  const auto start = [&] {
    init(24, 24);
    paint = vgCreatePaint();
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_RADIAL_GRADIENT);
    const VGfloat radial[5] = {7, 6, 5, 5, 6};
    vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, radial);
    vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(kFirstStops.size()), kFirstStops.data());
    vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL);
    vgSetPaint(paint, VG_FILL_PATH);
    path = makePolygonPath(shape);
  };
  const auto finish = [&] {
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(paint);
    vgDestroyPath(path);
    vgDestroyContextZN();
  };
  start();
  vgDrawPath(path, VG_FILL_PATH);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u32> reference = snapshot();
  ASSERT_NE(reference, std::vector<u32>(reference.size(), 0u));
  finish();
  int recovered = 0, reported = 0;
  sweepAllocationFailures(
      start, [&] { vgDrawPath(path, VG_FILL_PATH); }, finish, reference, 400, &recovered, &reported);
  EXPECT_GT(reported, 0) << "the ramp's allocations fail the draw";
}

}  // namespace
