// Pixel forms: how surface words enter a premultiplied blend and how its
// result goes back into the surface, for surfaces whose pixels are
// premultiplied and for those whose pixels are not. The span fillers and the
// scan converters' opaque solid rows write pixels by these rules, so a pixel
// comes out the same whichever of them writes it.
#pragma once

#include "pixels/blend_arithmetic.h"
#include "pixels/pixel_formats.h"
#include "utils/numeric.h"

// Colour bytes times alpha (rounded), alpha kept.
inline u32 premultiplyWord(u32 x) {
  const u32 a = x >> 24;
  return (a << 24) | mulDiv255Lanes(x & kLaneMask, a) | (mulDiv255((x >> 8) & 0xFFu, a) << 8);
}

// A premultiplied result at full weight, divided back by its alpha. A
// colour byte above its alpha (some blends leave one) wraps in the 32-bit
// product and keeps its low byte; the table is indexed by a byte either way.
inline u32 unpremultiplyFull(u32 r) {
  const u32 a = r >> 24;
  const u32 t = unpremultiplyTable[a];
  u32 out = a << 24;
  for (u32 shift = 0; shift < 24; shift += 8) out |= ((((r >> shift) & 0xFFu) * t >> 23) & 0xFFu) << shift;
  return out;
}

// A premultiplied word r at weight `level` (1 to 255) over the
// premultiplied destination dp, each byte interpolated at 8 fraction bits:
// r·level + dp·(256 - level), at most 65280, so two bytes share a word in
// 16-bit lanes (red and blue, alpha and green) as in the word itself.
struct WeightedPixel {
  u32 redBlue;
  u32 alphaGreen;
};

inline WeightedPixel weightedPixel(u32 r, u32 dp, u32 level) {
  const u32 keep = 256u - level;
  return {(r & kLaneMask) * level + (dp & kLaneMask) * keep,
          ((r >> 8) & kLaneMask) * level + ((dp >> 8) & kLaneMask) * keep};
}

// The same at a weight in 65536ths (1 to 65535), each byte's interpolation
// rounded to 8 fraction bits. At weight level·256 it is weightedPixel.
inline WeightedPixel weightedPixelFine(u32 r, u32 dp, u32 weight) {
  const u32 keep = 65536u - weight;
  const auto lane = [weight, keep](u32 rb, u32 db) { return (rb * weight + db * keep + 128u) >> 8; };
  return {lane((r >> 16) & 0xFFu, (dp >> 16) & 0xFFu) << 16 | lane(r & 0xFFu, dp & 0xFFu),
          lane(r >> 24, dp >> 24) << 16 | lane((r >> 8) & 0xFFu, (dp >> 8) & 0xFFu)};
}

// The weighted pixel as a word whose colours are not premultiplied: the
// alpha rounded to a byte, and the colours divided by the alpha at 11 bits
// (at most 65280 >> 5 = 2040, inside the 2048-entry table), rounded. A
// colour above the alpha wraps in the product and keeps its low byte, as
// unpremultiplyFull does; with kLimitToAlpha each colour is first limited to
// the alpha instead. A weighted premultiplied word has no colour above its
// alpha, and a colour at most the alpha divides to at most 255 (the table
// rounds its reciprocals down), so for it both give the same word; an
// opaque one divides exactly, to the interpolated colour rounded.
template <bool kLimitToAlpha = false>
inline u32 unpremultiplyWeighted(WeightedPixel w) {
  const u32 alpha11 = w.alphaGreen >> 21;
  const u32 t = unpremultiplyTable2048[alpha11];
  const auto divide = [alpha11, t](u32 sum) {
    const u32 colour11 = sum >> 5;
    if constexpr (kLimitToAlpha) return (minOf(colour11, alpha11) * t + (1u << 22)) >> 23;
    return ((colour11 * t + (1u << 22)) >> 23) & 0xFFu;
  };
  return (((w.alphaGreen + 0x00800000u) >> 24) << 24) | (divide(w.redBlue >> 16) << 16) |
         (divide(w.alphaGreen & 0xFFFFu) << 8) | divide(w.redBlue & 0xFFFFu);
}

// The result r at weight `level` (1 to 255) over the premultiplied
// destination dp, stored unpremultiplied.
inline u32 unpremultiplyPartial(u32 r, u32 dp, u32 level) { return unpremultiplyWeighted(weightedPixel(r, dp, level)); }

// A pixel policy has
//   static constexpr bool kPremultiplied;
//   static u32 load(u32 word);                   the word as the blend takes it
//   static u32 storePartial(u32 r, u32 dp, u32 level);
//                                                the pixel for blend r over the loaded
//                                                destination dp at weight level, 1 to 255
//   static u32 store(u32 r, u32 dp, u32 level);  the same at weight 1 to 256
//   static u32 storeFine(u32 r, u32 dp, u32 weight);
//                                                the same at a weight in 65536ths, 1 to 65536;
//                                                weight level·256 gives store(r, dp, level)
//
// The stores sit in every filler's per-pixel loop; they are kept inline
// there, where the compiler would otherwise split them off into calls.
struct PixelsPremultiplied {
  static constexpr bool kPremultiplied = true;
  static u32 load(u32 word) { return word; }
  __attribute__((always_inline)) static u32 storePartial(u32 r, u32 dp, u32 level) {
    return coverageLerp(dp, r, level);
  }
  __attribute__((always_inline)) static u32 store(u32 r, u32 dp, u32 level) {
    return level == 256 ? r : storePartial(r, dp, level);
  }
  static u32 storeFine(u32 r, u32 dp, u32 weight) { return weight == 65536u ? r : coverageLerpFine(dp, r, weight); }
};

// Opaque words pass through premultiplication and back unchanged.
struct PixelsUnpremultiplied {
  static constexpr bool kPremultiplied = false;
  static u32 load(u32 word) { return premultiplyWord(word); }
  static u32 storePartial(u32 r, u32 dp, u32 level) { return unpremultiplyPartial(r, dp, level); }
  static u32 store(u32 r, u32 dp, u32 level) {
    return level == 256 ? unpremultiplyFull(r) : storePartial(r, dp, level);
  }
  static u32 storeFine(u32 r, u32 dp, u32 weight) {
    return weight == 65536u ? unpremultiplyFull(r) : unpremultiplyWeighted(weightedPixelFine(r, dp, weight));
  }
};
