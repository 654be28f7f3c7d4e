// The mask span writers: one body over the mask operation. A row is walked
// as runs of equal coverage: a cell that is 0 leaves the running sum, and
// so the coverage byte, as it was, so each run from a non-zero cell up to
// the next one meets the mask with one constant c. Runs where the operation
// cannot change a byte are skipped, runs where it gives a constant byte are
// one memset, and the rest go through the byte arithmetic, sixteen bytes at
// a time where the vectors reach.
#include "fillers/mask_writers.h"

#include <cstring>

#include "fillers/filler_runs.h"
#include "fillers/fillers.h"
#include "geometry/box.h"
#include "pixels/blend_arithmetic.h"

namespace {

enum class MaskOp : i32 { kSet = 0, kUnion = 1, kIntersect = 2, kSubtract = 3 };

// 1 for the operations that write every byte of the clip box: no coverage
// there still changes the mask (to 0).
constexpr i32 maskOpWholeBox(MaskOp op) { return op == MaskOp::kSet || op == MaskOp::kIntersect ? 1 : 0; }

// The coverage byte of a running sum. The sum is accumulated unsigned and
// read signed, as the span fillers read it; a level outside 0..256 (a scan
// converter breaking its range) is clamped so it cannot give a byte beyond
// 255.
inline u32 maskCoverageByte(u32 sum) {
  const i32 level = clampTo(static_cast<i32>(sum) >> 22, 0, 256);
  return (static_cast<u32>(level) * 255u) >> 8;
}

// What an operation makes of mask byte m under coverage byte c.
template <MaskOp kOp>
inline u32 maskCombine(u32 m, u32 c) {
  if constexpr (kOp == MaskOp::kSet) {
    return c;
  } else if constexpr (kOp == MaskOp::kUnion) {
    return 255u - mulDiv255(255u - m, 255u - c);
  } else if constexpr (kOp == MaskOp::kIntersect) {
    return mulDiv255(m, c);
  } else {
    return mulDiv255(m, 255u - c);
  }
}

// How a run of one coverage byte meets the mask.
enum class RunKind { kKeep, kFill, kArithmetic };

template <MaskOp kOp>
inline RunKind maskRunKind(u32 c, u32* fill) {
  if constexpr (kOp == MaskOp::kSet) {
    *fill = c;
    return RunKind::kFill;
  }
  if (c == 0) {
    *fill = 0;
    return kOp == MaskOp::kIntersect ? RunKind::kFill : RunKind::kKeep;
  }
  if (c == 255) {
    *fill = kOp == MaskOp::kUnion ? 255u : 0u;
    return kOp == MaskOp::kIntersect ? RunKind::kKeep : RunKind::kFill;
  }
  return RunKind::kArithmetic;
}

// The index of the first non-zero cell from `from` on, or n when there is
// none: sixteen cells a step across the wide empty or fully covered
// stretches of a row, then as the span fillers search.
inline i32 maskNextChangeCell(const i32* cells, i32 from, i32 n) {
  i32 j = from;
#if ZN_FILLER_SSE2
  const __m128i zero = _mm_setzero_si128();
  while (j + 16 <= n) {
    const __m128i* p = reinterpret_cast<const __m128i*>(cells + j);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                     _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) != 0xFFFF) break;
    j += 16;
  }
#endif
  return fillerNextCoveredCell(cells, j, n);
}

// The operation over n mask bytes at one coverage byte c strictly between 0
// and 255.
template <MaskOp kOp>
inline void maskRunArithmetic(u8* mask, i32 n, u32 c) {
  i32 i = 0;
#if ZN_FILLER_SSE2
  if (n >= 16) {
    // Each byte times f rounded as mulDiv255 (fillerScaleBytes); UNION works
    // on the complements.
    const u32 f = kOp == MaskOp::kIntersect ? c : 255u - c;
    const __m128i factor = _mm_set1_epi16(static_cast<i16>(f));
    const __m128i ones = _mm_set1_epi8(-1);
    for (; i + 16 <= n; i += 16) {
      __m128i* p = reinterpret_cast<__m128i*>(mask + i);
      __m128i m = _mm_loadu_si128(p);
      if constexpr (kOp == MaskOp::kUnion) {
        m = _mm_xor_si128(fillerScaleBytes(_mm_xor_si128(m, ones), factor), ones);
      } else {
        m = fillerScaleBytes(m, factor);
      }
      _mm_storeu_si128(p, m);
    }
  }
#endif
  for (; i < n; ++i) mask[i] = static_cast<u8>(maskCombine<kOp>(mask[i], c));
}

// The operation over mask bytes [from, to) at coverage byte c.
template <MaskOp kOp>
inline void maskRun(u8* row, i32 from, i32 to, u32 c) {
  if (to <= from) return;
  u32 fill = 0;
  switch (maskRunKind<kOp>(c, &fill)) {
    case RunKind::kKeep:
      return;
    case RunKind::kFill:
      if (to - from == 1) {
        row[from] = static_cast<u8>(fill);
      } else {
        std::memset(row + from, static_cast<int>(fill), static_cast<size_t>(to - from));
      }
      return;
    case RunKind::kArithmetic:
      if (to - from == 1) {
        row[from] = static_cast<u8>(maskCombine<kOp>(row[from], c));
      } else {
        maskRunArithmetic<kOp>(row + from, to - from, c);
      }
      return;
  }
}

// The writer of one operation under the span contract. SET and INTERSECT
// write the whole width of the clip box, the pixels left and right of the
// span at coverage 0; UNION and SUBTRACT only the span. Should a span reach
// beyond the box after all, its cells are still summed and cleared, but no
// byte outside the box is written.
template <MaskOp kOp>
void maskSpanWrite(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast) {
  constexpr bool kWholeBox = maskOpWholeBox(kOp) != 0;
  i32* cells = fs->coverage;
  u8* row = surface->maskPlane + surfaceRowIndex(surface, y);
  i32 begin = xFirst;
  i32 end = xLast + 1;
  if constexpr (kWholeBox) {
    begin = fs->clipBox->minX;
    end = fs->clipBox->maxX;
  }
  u32 sum = 0;
  i32 x = xFirst;
  // Cells left of the written range only carry into the sum.
  for (; x < begin && x <= xLast; ++x) {
    sum += static_cast<u32>(cells[x]);
    cells[x] = 0;
  }
  if constexpr (kWholeBox) maskRun<kOp>(row, begin, minOf(xFirst, end), 0);
  const i32 last = minOf(xLast, end - 1);
  while (x <= last) {
    sum += static_cast<u32>(cells[x]);
    cells[x] = 0;
    // The run goes on up to the next non-zero cell.
    i32 next = x + 1;
    if (next <= last && cells[next] == 0) next = maskNextChangeCell(cells, next + 1, last + 1);
    maskRun<kOp>(row, x, next, maskCoverageByte(sum));
    x = next;
  }
  // Cells right of the written range are cleared unread.
  for (; x <= xLast; ++x) cells[x] = 0;
  cells[xLast + 1] = 0;
  if constexpr (kWholeBox) maskRun<kOp>(row, maxOf(xLast + 1, begin), end, 0);
}

}  // namespace

const SpanFiller maskSpanWriterTable[kMaskWriterCount] = {
    maskSpanWrite<MaskOp::kSet>,
    maskSpanWrite<MaskOp::kUnion>,
    maskSpanWrite<MaskOp::kIntersect>,
    maskSpanWrite<MaskOp::kSubtract>,
};
const i32 maskClearsRows[kMaskWriterCount] = {
    maskOpWholeBox(MaskOp::kSet),
    maskOpWholeBox(MaskOp::kUnion),
    maskOpWholeBox(MaskOp::kIntersect),
    maskOpWholeBox(MaskOp::kSubtract),
};
