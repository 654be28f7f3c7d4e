// The run blend and run kernels of source_runs.h: a scalar body, the SSE2
// four at a time, and AVX2 forms built for that instruction set alone and
// called only where the processor has it. The AVX2 forms keep four pixels
// in each 128-bit half, laid out as the SSE2 ones, so unpacking and packing
// within the halves give the same bytes.
#include "fillers/source_runs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fillers/filler_runs.h"
#include "pixels/blend_modes.h"
#include "utils/cpu_features.h"

#if ZN_FILLER_SSE2
#include <immintrin.h>
#endif

namespace {

// Reads the 32-bit texel at a column through memcpy, so the row needs no 4-byte alignment; the
// byte offset is 4·column.
inline u32 wordAt(const u8* row, i64 column) {
  u32 w;
  std::memcpy(&w, row + 4 * column, sizeof w);
  return w;
}

// Scalar bilinear sample at the 16.16 position x: c is the left column and fx is bits 8..15 of x.
// For x = 0x28000, c = 2 and fx = 128, so each row gives the halfway point between columns 2 and
// 3, and fy then weighs bottom against top. Columns c and c + 1 are read without clamping.
inline u32 bilinearWord(const u8* bottom, const u8* top, u32 fy, i64 x) {
  const i64 c = x >> 16;
  const u32 fx = static_cast<u32>(x >> 8) & 0xFFu;
  return imageLerpWord(imageLerpWord(wordAt(bottom, c), wordAt(bottom, c + 1), fx),
                       imageLerpWord(wordAt(top, c), wordAt(top, c + 1), fx), fy);
}

#if ZN_FILLER_SSE2
// Four samples of sourceRunBilinear from sample x on.
inline __m128i bilinearFour(const u8* bottom, const u8* top, __m128i fy, i64 x, i64 dx) {
  const i64 x1 = x + dx, x2 = x1 + dx, x3 = x2 + dx;
  const i64 c0 = x >> 16;
  // At a step of exactly one texel the four samples lie on consecutive columns with one shared
  // fraction. One 16-byte load at c0 gives the left words and one at c0 + 1 the right words. For x
  // = 0x18040 the columns are 1 to 4 and fx is 128.
  if (dx == 0x10000) {
    const __m128i fx = _mm_set1_epi16(static_cast<i16>((x >> 8) & 0xFF));
    return imageBilinearFour(imageLoadFour(bottom, c0), imageLoadFour(bottom, c0 + 1), imageLoadFour(top, c0),
                             imageLoadFour(top, c0 + 1), fx, fx, fy, fy);
  }
  // Any other step gives each sample its own column and fraction. The weights are laid out per
  // pixel, and each sample's left and right words come from one 8-byte load of columns c and c +
  // 1, then are regrouped into left and right vectors.
  __m128i fxLow, fxHigh;
  imageWeightsFour(static_cast<u32>(x >> 8) & 0xFFu, static_cast<u32>(x1 >> 8) & 0xFFu,
                   static_cast<u32>(x2 >> 8) & 0xFFu, static_cast<u32>(x3 >> 8) & 0xFFu, &fxLow, &fxHigh);
  const i64 c1 = x1 >> 16, c2 = x2 >> 16, c3 = x3 >> 16;
  __m128i bottomLeft, bottomRight, topLeft, topRight;
  imagePairsSplit(imageLoadPair(bottom, c0), imageLoadPair(bottom, c1), imageLoadPair(bottom, c2),
                  imageLoadPair(bottom, c3), &bottomLeft, &bottomRight);
  imagePairsSplit(imageLoadPair(top, c0), imageLoadPair(top, c1), imageLoadPair(top, c2), imageLoadPair(top, c3),
                  &topLeft, &topRight);
  return imageBilinearFour(bottomLeft, bottomRight, topLeft, topRight, fxLow, fxHigh, fy, fy);
}

// Four filtered samples at (xs[j], ys[j]), already half a texel back, with
// columns and rows inside.
inline __m128i bilinearFourAt(const u8* origin, ptrdiff_t stride, const i64* xs, const i64* ys) {
  // Each sample may lie on its own row: rows[j] is its bottom row and rows[j] + stride its top
  // row.
  const u8* rows[4];
  for (int j = 0; j < 4; ++j) rows[j] = origin + stride * (ys[j] >> 16);
  __m128i fxLow, fxHigh, fyLow, fyHigh;
  // Both weights vary per sample here, so x and y each get the low/high layout. The vertical lerp
  // therefore takes fyLow and fyHigh rather than one fy twice.
  imageWeightsFour(static_cast<u32>(xs[0] >> 8) & 0xFFu, static_cast<u32>(xs[1] >> 8) & 0xFFu,
                   static_cast<u32>(xs[2] >> 8) & 0xFFu, static_cast<u32>(xs[3] >> 8) & 0xFFu, &fxLow, &fxHigh);
  imageWeightsFour(static_cast<u32>(ys[0] >> 8) & 0xFFu, static_cast<u32>(ys[1] >> 8) & 0xFFu,
                   static_cast<u32>(ys[2] >> 8) & 0xFFu, static_cast<u32>(ys[3] >> 8) & 0xFFu, &fyLow, &fyHigh);
  __m128i bottomLeft, bottomRight, topLeft, topRight;
  imagePairsSplit(imageLoadPair(rows[0], xs[0] >> 16), imageLoadPair(rows[1], xs[1] >> 16),
                  imageLoadPair(rows[2], xs[2] >> 16), imageLoadPair(rows[3], xs[3] >> 16), &bottomLeft, &bottomRight);
  imagePairsSplit(imageLoadPair(rows[0] + stride, xs[0] >> 16), imageLoadPair(rows[1] + stride, xs[1] >> 16),
                  imageLoadPair(rows[2] + stride, xs[2] >> 16), imageLoadPair(rows[3] + stride, xs[3] >> 16), &topLeft,
                  &topRight);
  return imageBilinearFour(bottomLeft, bottomRight, topLeft, topRight, fxLow, fxHigh, fyLow, fyHigh);
}

// --- AVX2 ---------------------------------------------------------------------

__attribute__((target("avx2"))) inline __m256i join(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The 16-bit lerp of imageLerpLanes across both 128-bit halves. a·(256 − f) + b·f is at most
// 255·256 = 65280, which fits the unsigned lane, and the logical shift divides it by 256.
__attribute__((target("avx2"))) inline __m256i lerpLanes8(__m256i a, __m256i b, __m256i f) {
  const __m256i g = _mm256_sub_epi16(_mm256_set1_epi16(256), f);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, g), _mm256_mullo_epi16(b, f)), 8);
}

// The unpacks and the final pack act within each 128-bit half, so a half holding pixels 0–3 (or
// 4–7) is filtered exactly as imageBilinearFour filters four pixels. fxLow weighs the first two
// pixels of each half, fxHigh the last two, and the pack returns them in their own order.
__attribute__((target("avx2"))) inline __m256i bilinear8(__m256i bottomLeft, __m256i bottomRight, __m256i topLeft,
                                                         __m256i topRight, __m256i fxLow, __m256i fxHigh, __m256i fy) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bottomLow =
      lerpLanes8(_mm256_unpacklo_epi8(bottomLeft, zero), _mm256_unpacklo_epi8(bottomRight, zero), fxLow);
  const __m256i bottomHigh =
      lerpLanes8(_mm256_unpackhi_epi8(bottomLeft, zero), _mm256_unpackhi_epi8(bottomRight, zero), fxHigh);
  const __m256i topLow = lerpLanes8(_mm256_unpacklo_epi8(topLeft, zero), _mm256_unpacklo_epi8(topRight, zero), fxLow);
  const __m256i topHigh = lerpLanes8(_mm256_unpackhi_epi8(topLeft, zero), _mm256_unpackhi_epi8(topRight, zero), fxHigh);
  return _mm256_packus_epi16(lerpLanes8(bottomLow, topLow, fy), lerpLanes8(bottomHigh, topHigh, fy));
}

__attribute__((target("avx2"))) inline __m256i load8(const u8* row, i64 column) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * column));
}

// Fills out in groups of eight and reports in *done how many samples it wrote, a multiple of
// eight; the caller finishes the rest. When the step is not one texel and the run's positions pass
// INT32_MAX, it writes none and reports 0.
__attribute__((target("avx2"))) void bilinearRunAvx2(u32* out, const u8* bottom, const u8* top, u32 fy, i64 x, i64 dx,
                                                     i32 n, i32* done) {
  const __m256i fyLanes = _mm256_set1_epi16(static_cast<i16>(fy));
  i32 k = 0;
  if (dx == 0x10000) {
    const __m256i fx = _mm256_set1_epi16(static_cast<i16>((x >> 8) & 0xFF));
    const i64 c = x >> 16;
    // For sample k + j the left column is c + k + j; the right load of the last group reaches at
    // most column c + n, the right neighbour of sample n − 1.
    for (; k + 8 <= n; k += 8) {
      const __m256i w = bilinear8(load8(bottom, c + k), load8(bottom, c + k + 1), load8(top, c + k),
                                  load8(top, c + k + 1), fx, fx, fyLanes);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), w);
    }
  } else {
    // Positions below 2^31 (the row is narrower than 2^15 texels), in
    // 32-bit lanes; each pixel's texel pair gathered as one 64-bit word.
    if (std::max(x, x + dx * (n - 1)) <= INT32_MAX) {
      // Lane j starts at x + j·dx, and each group of eight adds 8·dx to every lane.
      const __m256i step = _mm256_set1_epi32(static_cast<i32>(8 * dx));
      __m256i position = _mm256_add_epi32(_mm256_set1_epi32(static_cast<i32>(x)),
                                          _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<i32>(dx)),
                                                             _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
      const __m256i byteMask = _mm256_set1_epi32(0xFF);
      for (; k + 8 <= n; k += 8) {
        // A logical shift gives the columns, since the positions here are below 2^31.
        const __m256i columns = _mm256_srli_epi32(position, 16);
        const __m256i f = _mm256_and_si256(_mm256_srli_epi32(position, 8), byteMask);
        // The weight layout of imageWeightsFour within each half. f0..f3 packed to 16 bits and
        // doubled give f0 f0 f1 f1 f2 f2 f3 f3. The 32-bit unpacks then spread pixels 0 and 1 of
        // the half over fxLow and 2 and 3 over fxHigh, four lanes each.
        const __m256i pairs = _mm256_unpacklo_epi16(_mm256_packs_epi32(f, f), _mm256_packs_epi32(f, f));
        const __m256i fxLow = _mm256_unpacklo_epi32(pairs, pairs);
        const __m256i fxHigh = _mm256_unpackhi_epi32(pairs, pairs);
        const __m128i low = _mm256_castsi256_si128(columns), high = _mm256_extracti128_si256(columns, 1);
        __m256i split[4];  // bottom 0-3, bottom 4-7, top 0-3, top 4-7: l l l l | r r r r
        const u8* rows[2] = {bottom, top};
        for (int j = 0; j < 4; ++j) {
          // With scale 4, each 64-bit gather reads the texel at a column and its right neighbour:
          // l0 r0 l1 r1 | l2 r2 l3 r3. The shuffle makes each half l l r r, and the 64-bit permute
          // moves the left words into the low half and the right ones into the high half. j / 2
          // chooses the row, j % 2 pixels 0–3 or 4–7.
          const __m256i g =
              _mm256_i32gather_epi64(reinterpret_cast<const long long*>(rows[j / 2]), j % 2 ? high : low, 4);
          split[j] =
              _mm256_permute4x64_epi64(_mm256_shuffle_epi32(g, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
        }
        // Selector 0x20 joins the low halves of its two inputs, giving the left words of pixels
        // 0–3 and 4–7; 0x31 joins the high halves, giving the right words.
        const __m256i w = bilinear8(_mm256_permute2x128_si256(split[0], split[1], 0x20),
                                    _mm256_permute2x128_si256(split[0], split[1], 0x31),
                                    _mm256_permute2x128_si256(split[2], split[3], 0x20),
                                    _mm256_permute2x128_si256(split[2], split[3], 0x31), fxLow, fxHigh, fyLanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), w);
        position = _mm256_add_epi32(position, step);
      }
    }
  }
  *done = k;
}

// Eight nearest samples at a time: the positions in 32-bit lanes (each
// below 2^31), their columns gathered.
__attribute__((target("avx2"))) void nearestRunAvx2(u32* out, const u8* row, i64 x, i64 dx, i32 n, i32* done) {
  // Each gathered word is the texel at row + 4·(position >> 16). Only whole groups of eight are
  // written, and their count goes to *done.
  const __m256i step = _mm256_set1_epi32(static_cast<i32>(8 * dx));
  __m256i position = _mm256_add_epi32(_mm256_set1_epi32(static_cast<i32>(x)),
                                      _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<i32>(dx)),
                                                         _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  i32 k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i columns = _mm256_srli_epi32(position, 16);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), columns, 4));
    position = _mm256_add_epi32(position, step);
  }
  *done = k;
}

// ImageWords::nearestAt at eight positions at a time: columns and rows
// clamped in 32-bit lanes, the texels gathered (rows a whole number of
// words apart, every texel's index below 2^31).
__attribute__((target("avx2"))) void nearestAtAvx2(u32* out, const ImageWords& image, const i32* xs, const i32* ys,
                                                   i32 n, i32* done) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lastColumn = _mm256_set1_epi32(image.lastColumn), lastRow = _mm256_set1_epi32(image.lastRow);
  const __m256i rowWords = _mm256_set1_epi32(static_cast<i32>(image.stride / 4));
  i32 k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + k));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + k));
    // The arithmetic shift floors negative positions before the clamp, as x >> 16 does in
    // nearestAt: x = −0x8000 gives column −1, clamped to 0.
    const __m256i column = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(x, 16), zero), lastColumn);
    const __m256i row = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(y, 16), zero), lastRow);
    // The index counts words, row·(stride/4) + column, matching the gather's scale of 4.
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(row, rowWords), column);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_i32gather_epi32(reinterpret_cast<const int*>(image.origin), index, 4));
  }
  *done = k;
}

// frameSrcOverFour on eight pixels. It and sourceRunSrcOver, the blend of
// pattern and image runs, start on a cache line: their speed then stays the
// same whatever code lies before them (it moved by a tenth with it).
__attribute__((target("avx2"), aligned(64))) void srcOverRunAvx2(u32* dst, const u32* src, i32 n, i32* done) {
  // SrcOver of eight pixels, as frameSrcOverFour does four. 255 minus each source alpha is copied
  // into both 16-bit halves of its 32-bit lane. The 32-bit unpacks within each half then spread
  // each pixel's factor over the four lanes of that pixel's bytes.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i round = _mm256_set1_epi16(128);
  const __m256i k257 = _mm256_set1_epi16(257);
  const __m256i k255 = _mm256_set1_epi32(255);
  i32 k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
    __m256i outside = _mm256_sub_epi32(k255, _mm256_srli_epi32(s, 24));
    outside = _mm256_or_si256(outside, _mm256_slli_epi32(outside, 16));
    __m256i* p = reinterpret_cast<__m256i*>(dst + k);
    const __m256i d = _mm256_loadu_si256(p);
    // (d·o + 128)·257 >> 16 is d·o/255 rounded. For d = o = 255, 65153·257 >> 16 = 255; for d = o
    // = 128, 16512·257 >> 16 = 64 (128·128/255 ≈ 64.25). The largest product plus 128, 65153,
    // stays within an unsigned 16-bit lane.
    const __m256i lo = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero),
                                                                              _mm256_unpacklo_epi32(outside, outside)),
                                                           round),
                                          k257);
    const __m256i hi = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero),
                                                                              _mm256_unpackhi_epi32(outside, outside)),
                                                           round),
                                          k257);
    _mm256_storeu_si256(p, _mm256_add_epi32(s, _mm256_packus_epi16(lo, hi)));
  }
  *done = k;
}

// bytesProductTruncatedFour on eight words.
__attribute__((target("avx2"))) void productRunAvx2(u32* out, const u32* src, i32 n, u32 paint, i32* done) {
  const __m256i zero = _mm256_setzero_si256();
  // Unpacking the broadcast paint fills each half with its four bytes twice as 16-bit lanes,
  // matching both pixels that an unpack of the source places in a half.
  const __m256i wide = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<i32>(paint)), zero);
  i32 k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
    // Truncated products per byte: 255·255 = 65025, and 65025 >> 8 = 254. No result passes 254, so
    // the saturating pack keeps every result as it is.
    const __m256i low = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), wide), 8);
    const __m256i high = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), wide), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_packus_epi16(low, high));
  }
  *done = k;
}
#endif

}  // namespace

// The AVX2 path is taken only for runs of 16 or more. It blends scalar pixels until dst is 16-byte
// aligned, then one four-pixel step if dst is not yet 32-byte aligned, so the eight-pixel stores
// start on 32-byte boundaries. For a dst ending in 0x08, two scalar pixels reach 0x10 and four
// more reach 0x20.
__attribute__((aligned(64))) void sourceRunSrcOver(u32* dst, const u32* src, i32 n) {
  i32 k = 0;
#if ZN_FILLER_SSE2
  if (cpuHasAvx2() && n >= 16) {
    // Whole destination lines: up to three pixels, then four, to a 32-byte
    // boundary.
    for (; k < n && (reinterpret_cast<uintptr_t>(dst + k) & 15) != 0; ++k) dst[k] = BlendSrcOver::blend(src[k], dst[k]);
    if ((reinterpret_cast<uintptr_t>(dst + k) & 31) != 0) {
      frameSrcOverFour(dst + k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
      k += 4;
    }
    i32 done = 0;
    srcOverRunAvx2(dst + k, src + k, n - k, &done);
    k += done;
  }
  // Groups of four left by the AVX2 kernel, or the whole run without AVX2, go through the SSE2
  // blend. The last one to three pixels go through the scalar blend.
  for (; k + 4 <= n; k += 4) frameSrcOverFour(dst + k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
#endif
  for (; k < n; ++k) dst[k] = BlendSrcOver::blend(src[k], dst[k]);
}

// With AVX2, k becomes the number of words the eight-word groups wrote; without it, k stays 0.
// SSE2 takes fours after that and the scalar loop the rest: for n = 13, eight, then four, then
// one. Each group is loaded before its own store, so out may equal src.
void sourceRunProduct(u32* out, const u32* src, i32 n, u32 paint) {
  i32 k = 0;
#if ZN_FILLER_SSE2
  if (cpuHasAvx2()) productRunAvx2(out, src, n, paint, &k);
  const __m128i wide = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<i32>(paint)), _mm_setzero_si128());
  for (; k + 4 <= n; k += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytesProductTruncatedFour(a, wide));
  }
#endif
  for (; k < n; ++k) out[k] = bytesProductTruncated(src[k], paint);
}

// Positions come from k as x + dx·k rather than being accumulated, so the vector groups and the
// scalar remainder compute them the same way. Each scalar sample finds its own bottom row from sy
// >> 16, its top row one stride after, and fy from bits 8..15.
void sourceRunBilinearAffine(u32* out, const u8* origin, ptrdiff_t stride, i64 x, i64 y, i64 dx, i64 dy, i32 n) {
  i32 k = 0;
#if ZN_FILLER_SSE2
  for (; k + 4 <= n; k += 4) {
    i64 xs[4], ys[4];
    for (int j = 0; j < 4; ++j) {
      xs[j] = x + dx * (k + j);
      ys[j] = y + dy * (k + j);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bilinearFourAt(origin, stride, xs, ys));
  }
#endif
  for (; k < n; ++k) {
    const i64 sy = y + dy * k;
    const u8* bottom = origin + stride * (sy >> 16);
    out[k] = bilinearWord(bottom, bottom + stride, static_cast<u32>(sy >> 8) & 0xFFu, x + dx * k);
  }
}

void sourceRunNearest(u32* out, const u8* row, i64 x, i64 dx, i32 n) {
  i32 k = 0;
#if ZN_FILLER_SSE2
  // Positions are linear in k, so the larger of the first and the last bounds every position of
  // the run; only then do 32-bit lanes hold them.
  if (cpuHasAvx2() && std::max(x, x + dx * (n - 1)) <= INT32_MAX) nearestRunAvx2(out, row, x, dx, n, &k);
#endif
  for (; k < n; ++k) out[k] = wordAt(row, (x + dx * k) >> 16);
}

void sourceRunBilinear(u32* out, const u8* bottom, const u8* top, u32 fy, i64 x, i64 dx, i32 n) {
  i32 k = 0;
#if ZN_FILLER_SSE2
  // The AVX2 kernel takes groups of eight, or none for a non-unit step whose positions pass
  // INT32_MAX. The SSE2 kernel then takes fours from sample k at x + dx·k, and the scalar sampler
  // takes the remainder.
  if (cpuHasAvx2()) bilinearRunAvx2(out, bottom, top, fy, x, dx, n, &k);
  const __m128i fyLanes = _mm_set1_epi16(static_cast<i16>(fy));
  for (; k + 4 <= n; k += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bilinearFour(bottom, top, fyLanes, x + dx * k, dx));
#endif
  for (; k < n; ++k) out[k] = bilinearWord(bottom, top, fy, x + dx * k);
}

void sourceRunAt(u32* out, const ImageWords& image, const i32* xs, const i32* ys, i32 n, bool bilinear) {
  if (!bilinear) {
    i32 k = 0;
#if ZN_FILLER_SSE2
    // The gather indexes in words, so the stride must be a non-negative whole number of words.
    // (lastRow + 1)·stride/4 must also stay within a 32-bit index.
    if (cpuHasAvx2() && image.stride % 4 == 0 && image.stride >= 0 &&
        (static_cast<i64>(image.lastRow) + 1) * (image.stride / 4) <= INT32_MAX)
      nearestAtAvx2(out, image, xs, ys, n, &k);
#endif
    for (; k < n; ++k) out[k] = image.nearestAt(xs[k], ys[k]);
    return;
  }
  i32 k = 0;
#if ZN_FILLER_SSE2
  // Bilinear samples go in fours. The vector filter takes a group only when every one of its 2×2
  // neighbourhoods lies inside the image, where bilinearAt's clamps would change nothing.
  for (; k + 4 <= n; k += 4) {
    i64 bx[4], by[4];
    bool inside = true;
    for (int j = 0; j < 4; ++j) {
      // Widening to 64 bits before the half-texel shift keeps INT32_MIN − 0x8000 from overflowing.
      // xs = 0x8000 gives bx = 0: column 0 with weight 0.
      bx[j] = static_cast<i64>(xs[k + j]) - 0x8000;
      by[j] = static_cast<i64>(ys[k + j]) - 0x8000;
      const i64 c = bx[j] >> 16, r = by[j] >> 16;
      // c < lastColumn and r < lastRow keep the right column c + 1 and the top row r + 1 inside
      // the image.
      inside = inside && c >= 0 && c < image.lastColumn && r >= 0 && r < image.lastRow;
    }
    if (inside) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bilinearFourAt(image.origin, image.stride, bx, by));
    } else {
      // One sample outside sends the whole group through the clamped per-sample filter.
      for (int j = 0; j < 4; ++j) out[k + j] = image.bilinearAt(xs[k + j], ys[k + j]);
    }
  }
#endif
  for (; k < n; ++k) out[k] = image.bilinearAt(xs[k], ys[k]);
}
