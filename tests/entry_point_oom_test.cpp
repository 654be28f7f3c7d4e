// Allocation failures over every entry point that allocates. A scenario is a
// sequence of calls; allocation k of the sequence fails, once or together
// with every later one, for each k the clean sequence reaches. Each call then
// succeeds or records VG_OUT_OF_MEMORY_ERROR (the private context and surface
// calls answer failure instead). A call that failed is made once more with
// memory back and the rest follow: the sequence must then end with the query
// results and pixels of an undisturbed run, and a later clean draw with the
// reference pixels, so that nothing a failure left behind (a half-grown
// array, a stale cache, a dropped point) shows. Every block is freed again
// after each run; the sanitisers' leak check watches the same at exit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The surface each scenario's context starts with; the coordinates of everySegment and the other
// paths are chosen to fall inside 40 by 32.
constexpr int kWidth = 40;
constexpr int kHeight = 32;

// What the calls of one run make and read.
struct World {
  // Handles start at zero, so release destroys only what a run made.
  VGPath path[8] = {};
  VGPaint paint[6] = {};
  // Set only by the private-context scenario; release uses them to tell which kind of context to
  // tear down.
  ZNContext* context[2] = {};
  ZNSurface* surface[2] = {};
  // Query results written by the calls; the whole array is compared between runs, and pathMeasure
  // fills entries 0 to 30.
  VGfloat out[48] = {};
};

struct Step {
  std::string name;
  // Makes the call against the run's World and answers the error it left, which is VG_NO_ERROR on
  // success.
  std::function<VGErrorCode(World&)> call;
  bool draws;  // may leave part of its pixels when it fails
};

// A call whose failure the current context records.
Step call(std::string name, std::function<void(World&)> body) {
  // As OpenVG specifies, vgGetError answers the recorded error and resets it, so each step reads
  // only its own failure.
  return {std::move(name),
          [body](World& w) {
            body(w);
            return vgGetError();
          },
          false};
}
Step drawCall(std::string name, std::function<void(World&)> body) {
  Step step = call(std::move(name), std::move(body));
  // Marks the step as a draw, whose failure excuses differences in the pixels taken right after
  // the calls.
  step.draws = true;
  return step;
}
// A call of the private API, which answers its failure.
Step privateCall(std::string name, std::function<bool(World&)> body) {
  // A false answer counts as running out of memory, so the sweep checks private calls the same way
  // as the others.
  return {std::move(name), [body](World& w) { return body(w) ? VG_NO_ERROR : VG_OUT_OF_MEMORY_ERROR; }, false};
}

struct Scenario {
  std::string name;
  // It runs before the allocation count is read, so none of its allocations is ever made to fail.
  std::function<void(World&)> prepare;  // with memory to spare
  std::vector<Step> steps;
  // After the calls, with memory to spare: clears and draws, and may add
  // query results.
  std::function<void(World&, std::vector<VGfloat>*)> render;
};

// Lets the test framework print a scenario by its name.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// A copy of the current surface with one 32-bit value per pixel, width times height of them; it is
// empty when no pixels are available.
std::vector<u32> currentPixels() {
  const u32* pixels = static_cast<const u32*>(vgGetSurfacePixelsZN());
  if (!pixels) return {};
  return std::vector<u32>(pixels, pixels + static_cast<size_t>(vgGetSurfaceWidthZN()) * vgGetSurfaceHeightZN());
}

// ---------------------------------------------------------------------------
// Path data

// Every segment command, absolute and relative, with integer coordinates
// that every datatype holds exactly; inside a 40x32 surface.
PathData everySegment() {
  const std::vector<std::pair<VGubyte, std::vector<VGfloat>>> segments = {
      {VG_MOVE_TO_ABS, {4, 4}},
      {VG_LINE_TO_REL, {10, 0}},
      {VG_HLINE_TO_ABS, {22}},
      {VG_VLINE_TO_REL, {6}},
      {VG_QUAD_TO_ABS, {26, 14, 22, 18}},
      {VG_CUBIC_TO_REL, {-2, 4, -6, 4, -8, 0}},
      {VG_SQUAD_TO_ABS, {8, 16}},
      {VG_SCUBIC_TO_REL, {-2, -2, -4, -6}},
      {VG_SCCWARC_TO_ABS, {3, 2, 0, 4, 4}},
      {VG_CLOSE_PATH, {}},
      {VG_MOVE_TO_REL, {20, 0}},
      {VG_SCWARC_TO_REL, {4, 3, 30, 6, 0}},
      {VG_LCCWARC_TO_ABS, {5, 4, 0, 30, 10}},
      {VG_LCWARC_TO_REL, {3, 3, 0, -4, -4}},
      {VG_QUAD_TO_REL, {4, 6, 6, 2}},
      {VG_CUBIC_TO_ABS, {30, 28, 34, 26, 36, 30}},
      {VG_SQUAD_TO_REL, {2, -2}},
      {VG_SCUBIC_TO_ABS, {32, 24, 30, 20}},
      {VG_LINE_TO_ABS, {26, 22}},
      {VG_HLINE_TO_REL, {-4}},
      {VG_VLINE_TO_ABS, {28}},
      {VG_SCCWARC_TO_REL, {3, 3, 0, 6, 0}},
      {VG_LCCWARC_TO_REL, {4, 2, 45, 2, 2}},
      {VG_LCWARC_TO_ABS, {3, 5, 0, 34, 20}},
      {VG_SCWARC_TO_ABS, {4, 4, 0, 36, 14}},
      {VG_CLOSE_PATH, {}},
      {VG_MOVE_TO_ABS, {2, 30}},
      {VG_LINE_TO_ABS, {12, 30}},
      {VG_LINE_TO_ABS, {7, 24}},
      {VG_CLOSE_PATH, {}},
  };
  PathData data;
  // Commands and values go into separate streams; each command's value count must match what that
  // command takes, or every later segment shifts.
  for (const auto& [command, values] : segments) {
    data.commands.push_back(command);
    data.values.insert(data.values.end(), values.begin(), values.end());
  }
  return data;
}

// The values of `values` in the raw form of a path datatype.
std::vector<unsigned char> coordsAs(VGint datatype, const std::vector<VGfloat>& values) {
  // Each value is narrowed to the datatype and its bytes are appended in host order; the integer
  // casts truncate, which integer inputs make exact.
  std::vector<unsigned char> bytes;
  auto put = [&bytes](auto value) {
    const auto* raw = reinterpret_cast<const unsigned char*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
  };
  for (VGfloat v : values) {
    switch (datatype) {
      case VG_PATH_DATATYPE_S_8:
        put(static_cast<int8_t>(v));
        break;
      case VG_PATH_DATATYPE_S_16:
        put(static_cast<int16_t>(v));
        break;
      case VG_PATH_DATATYPE_S_32:
        put(static_cast<int32_t>(v));
        break;
      // VG_PATH_DATATYPE_F and any other value: the float's own bytes.
      default:
        put(v);
        break;
    }
  }
  return bytes;
}

VGPath createPath(VGint datatype, VGfloat scale = 1.0f, VGfloat bias = 0.0f) {
  // Both capacity hints are zero, so the path's arrays grow as data arrives, and every capability
  // is kept.
  return vgCreatePath(VG_PATH_FORMAT_STANDARD, static_cast<VGPathDatatype>(datatype), scale, bias, 0, 0,
                      VG_PATH_CAPABILITY_ALL);
}

void append(VGPath path, VGint datatype, const PathData& data) {
  const std::vector<unsigned char> raw = coordsAs(datatype, data.values);
  // The raw bytes must hold exactly the coordinates the commands take, in the path's datatype.
  vgAppendPathData(path, static_cast<VGint>(data.commands.size()), data.commands.data(), raw.data());
}

// A clockwise arc with a polyline appended and closed: curve vertices,
// segment vertices and the joins of a closed contour for the stroker.
PathData arcWithPolyline() {
  // Move to (6, 16); a small clockwise arc of radii 14 and 10, rotated 30 degrees, to (34, 16);
  // lines to (36, 6), (20, 10), (16, 4) and (8, 9); then close.
  return {{VG_MOVE_TO_ABS, VG_SCWARC_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS,
           VG_CLOSE_PATH},
          {6, 16, 14, 10, 30, 34, 16, 36, 6, 20, 10, 16, 4, 8, 9}};
}

// A self-intersecting star and a ring of many short edges.
PathData starAndRing(float cx, float cy, float radius, int ringPoints) {
  PathData data;
  std::vector<Pt> star;
  for (int i = 0; i < 5; ++i) {
    // Each vertex steps 144 degrees round the circle, so joining them in order draws a pentagram
    // whose edges cross.
    const double a = kPi / 2 + i * 4 * kPi / 5;
    star.push_back({static_cast<float>(cx + radius * std::cos(a)), static_cast<float>(cy + radius * std::sin(a))});
  }
  appendPolyline(&data, star, true);
  std::vector<Pt> ring;
  for (int i = 0; i < ringPoints; ++i) {
    const double a = 2 * kPi * i / ringPoints;
    // The ring lies at 0.6 of the radius, inside the star's points, with ringPoints vertices.
    ring.push_back(
        {static_cast<float>(cx + 0.6 * radius * std::cos(a)), static_cast<float>(cy + 0.6 * radius * std::sin(a))});
  }
  appendPolyline(&data, ring, true);
  return data;
}

VGPath floatPath(const PathData& data) {
  VGPath path = createPath(VG_PATH_DATATYPE_F);
  append(path, VG_PATH_DATATYPE_F, data);
  return path;
}

// 32 stops of varying colour and alpha.
std::vector<VGfloat> manyStops() {
  std::vector<VGfloat> stops;
  for (int i = 0; i < 32; ++i) {
    // Each stop is offset, red, green, blue, alpha: offsets climb from 0 to 1 in steps of 1/31 and
    // alpha cycles through 0.4, 0.7 and 1.0, giving 160 values.
    stops.insert(stops.end(), {i / 31.0f, (i % 4) / 3.0f, (i % 7) / 6.0f, 1.0f - i / 31.0f, 0.4f + (i % 3) * 0.3f});
  }
  return stops;
}

void setGradient(VGPaint paint, VGint type, VGint param, std::vector<VGfloat> geometry) {
  vgSetParameteri(paint, VG_PAINT_TYPE, type);
  // The geometry vector's own length is passed as the count: four values for the linear gradient,
  // five for radial or conical.
  vgSetParameterfv(paint, param, static_cast<VGint>(geometry.size()), geometry.data());
}

void setStops(VGPaint paint, const std::vector<VGfloat>& stops) {
  vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(stops.size()), stops.data());
}

// A 40 by 32 non-linear premultiplied surface; ASSERT_EQ only returns from this helper, but the
// recorded failure stops the clean run's checks.
void initSurface(World&) { ASSERT_EQ(vgInitContextZN(kWidth, kHeight, VG_FALSE, VG_TRUE), VG_TRUE); }

void clearAll() {
  // Scissoring is switched off first, so the clear reaches every pixel whatever the previous steps
  // left set.
  vgSeti(VG_SCISSORING, VG_FALSE);
  vgClear(0, 0, vgGetSurfaceWidthZN(), vgGetSurfaceHeightZN());
}

// ---------------------------------------------------------------------------
// The scenarios

Scenario privateContexts() {
  // Nothing is prepared: both contexts and both surfaces are made by the swept calls themselves.
  return {
      "private_contexts_and_surfaces",
      [](World&) {},
      {
          privateCall("vgPrivContextCreateZN",
                      [](World& w) { return (w.context[0] = vgPrivContextCreateZN(nullptr)) != nullptr; }),
          privateCall("vgPrivSurfaceCreateZN",
                      [](World& w) {
                        // The first surface matches the 40 by 32 of the other scenarios.
                        return (w.surface[0] = vgPrivSurfaceCreateZN(kWidth, kHeight, VG_FALSE, VG_TRUE, VG_TRUE)) !=
                               nullptr;
                      }),
          privateCall("vgPrivContextCreateZN_shared",
                      [](World& w) { return (w.context[1] = vgPrivContextCreateZN(w.context[0])) != nullptr; }),
          privateCall("vgPrivSurfaceCreateZN_linear",
                      [](World& w) {
                        // A small second surface that the next step resizes to 24 by 20, so the
                        // resize itself is swept.
                        return (w.surface[1] = vgPrivSurfaceCreateZN(12, 10, VG_TRUE, VG_FALSE, VG_FALSE)) != nullptr;
                      }),
          privateCall("vgPrivSurfaceResizeZN",
                      [](World& w) { return vgPrivSurfaceResizeZN(w.surface[1], 24, 20) == VG_TRUE; }),
          privateCall("vgPrivMakeCurrentZN_second",
                      [](World& w) { return vgPrivMakeCurrentZN(w.context[1], w.surface[1]) == VG_TRUE; }),
          call("vgCreatePath_shared", [](World& w) { w.path[0] = createPath(VG_PATH_DATATYPE_F); }),
          call("vgAppendPathData_shared", [](World& w) { append(w.path[0], VG_PATH_DATATYPE_F, arcWithPolyline()); }),
          drawCall("vgDrawPath_second", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH); }),
          privateCall("vgPrivMakeCurrentZN_first",
                      [](World& w) { return vgPrivMakeCurrentZN(w.context[0], w.surface[0]) == VG_TRUE; }),
          // Pixels are undefined after a resize until cleared.
          call("vgResizeSurfaceZN",
               [](World&) {
                 vgResizeSurfaceZN(kWidth + 6, kHeight + 3);
                 vgClear(0, 0, kWidth + 6, kHeight + 3);
               }),
          drawCall("vgDrawPath_first", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH); }),
      },
      [](World& w, std::vector<VGfloat>*) {
        // The path was made while the second context was current and is drawn here through the
        // first, relying on the second having been created to share the first's objects.
        clearAll();
        vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
      },
  };
}

// The context is made by the first swept call, so its own allocations are failed in turn; every
// later step needs it, which the retry provides.
Scenario initContext() {
  return {
      "init_context",
      [](World&) {},
      {
          privateCall("vgInitContextZN",
                      [](World&) { return vgInitContextZN(kWidth, kHeight, VG_FALSE, VG_TRUE) == VG_TRUE; }),
          call("vgResizeSurfaceZN",
               [](World&) {
                 // Resized to 48 by 28 and cleared at once, since pixels are undefined after a
                 // resize.
                 vgResizeSurfaceZN(kWidth + 8, kHeight - 4);
                 vgClear(0, 0, kWidth + 8, kHeight - 4);
               }),
          call("vgCreatePath", [](World& w) { w.path[0] = createPath(VG_PATH_DATATYPE_F); }),
          call("vgAppendPathData", [](World& w) { append(w.path[0], VG_PATH_DATATYPE_F, everySegment()); }),
          drawCall("vgDrawPath", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH); }),
      },
      [](World& w, std::vector<VGfloat>*) {
        // The render draws on the resized 48 by 28 surface.
        clearAll();
        vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
      },
  };
}

// Paths of every datatype built from every segment kind, appended, modified,
// copied, emptied and refilled, then drawn.
Scenario pathData() {
  // Index i pairs a datatype with path[i]: S_8, S_16, S_32, then F.
  const VGint datatypes[] = {VG_PATH_DATATYPE_S_8, VG_PATH_DATATYPE_S_16, VG_PATH_DATATYPE_S_32, VG_PATH_DATATYPE_F};
  std::vector<Step> steps;
  for (int i = 0; i < 4; ++i) {
    const VGint datatype = datatypes[i];
    // Step names carry the datatype's numeric value after an underscore.
    std::string suffix(1, '_');
    suffix += std::to_string(datatype);
    // Path 0 uses scale 1 and no bias, paths 1 to 3 use scale 0.5, and only the float path adds a
    // bias of 0.25.
    steps.push_back(call("vgCreatePath" + suffix, [i, datatype](World& w) {
      // A scale and bias that every datatype's integers keep exact.
      w.path[i] = createPath(datatype, i == 0 ? 1.0f : 0.5f, i == 3 ? 0.25f : 0.0f);
    }));
    steps.push_back(call("vgAppendPathData" + suffix, [i, datatype](World& w) {
      PathData data = everySegment();
      if (i > 0) {
        // Doubling the values for every path but the first cancels the scale of 0.5: 22 is stored
        // as 44 and read back as 44 × 0.5 = 22, or as 22.25 with the float path's bias.
        for (VGfloat& v : data.values) v *= 2.0f;
      }
      append(w.path[i], datatype, data);
    }));
  }
  steps.push_back(call("vgModifyPathCoords", [](World& w) {
    // Segments 1 and 2 of the S_16 path are a relative line (two values) and an absolute
    // horizontal line (one value), so three coordinates replace theirs.
    const std::vector<unsigned char> raw = coordsAs(VG_PATH_DATATYPE_S_16, {8, 6, 24});
    vgModifyPathCoords(w.path[1], 1, 2, raw.data());
  }));
  // A float path that receives the S_16 and S_8 paths, so appending converts between datatypes and
  // scales.
  steps.push_back(call("vgCreatePath_copy", [](World& w) { w.path[4] = createPath(VG_PATH_DATATYPE_F); }));
  steps.push_back(call("vgAppendPath_S_16", [](World& w) { vgAppendPath(w.path[4], w.path[1]); }));
  steps.push_back(call("vgAppendPath_S_8", [](World& w) { vgAppendPath(w.path[4], w.path[0]); }));
  steps.push_back(call("vgRemovePathCapabilities", [](World& w) {
    // Capabilities are removed by mask, and the remaining set is stored in out[0] for comparison.
    vgRemovePathCapabilities(w.path[0], 0x7F);
    w.out[0] = static_cast<VGfloat>(vgGetPathCapabilities(w.path[0]));
  }));
  // Path 2 is emptied and then refilled with different data in the same S_32 datatype.
  steps.push_back(call("vgClearPath", [](World& w) { vgClearPath(w.path[2], VG_PATH_CAPABILITY_ALL); }));
  steps.push_back(
      call("vgAppendPathData_refill", [](World& w) { append(w.path[2], VG_PATH_DATATYPE_S_32, arcWithPolyline()); }));
  for (int i = 0; i < 5; ++i) {
    // Odd paths are filled and even ones stroked.
    steps.push_back(drawCall("vgDrawPath_" + std::to_string(i),
                             [i](World& w) { vgDrawPath(w.path[i], i % 2 ? VG_FILL_PATH : VG_STROKE_PATH); }));
  }
  // The render records each path's segment count, coordinate count and bounds, so a segment
  // dropped or doubled by a failed call changes the results even when the pixels agree.
  return {"path_data", initSurface, steps, [](World& w, std::vector<VGfloat>* out) {
            clearAll();
            for (int i = 0; i < 5; ++i) {
              out->push_back(static_cast<VGfloat>(vgGetParameteri(w.path[i], VG_PATH_NUM_SEGMENTS)));
              out->push_back(static_cast<VGfloat>(vgGetParameteri(w.path[i], VG_PATH_NUM_COORDS)));
              VGfloat box[4] = {};
              vgPathBounds(w.path[i], &box[0], &box[1], &box[2], &box[3]);
              out->insert(out->end(), box, box + 4);
              vgDrawPath(w.path[i], VG_FILL_PATH | VG_STROKE_PATH);
            }
          }};
}

// Length, points, tangents and bounds of curves and arcs, before and after
// the path changes, with untransformed and rotated bounds.
Scenario pathMeasure() {
  // Path 0 is everySegment, and the length call covers 26 of its 30 segments; path 1 is a move and
  // one large arc, so segment 1 alone is the arc.
  std::vector<Step> steps = {
      call("vgPathLength", [](World& w) { w.out[0] = vgPathLength(w.path[0], 0, 26); }),
      call("vgPathLength_part", [](World& w) { w.out[1] = vgPathLength(w.path[1], 1, 1); }),
  };
  // One distance before the start, two along the paths, and one far beyond any length here.
  const VGfloat distances[] = {-1.0f, 7.5f, 60.0f, 1e6f};
  for (int i = 0; i < 4; ++i) {
    steps.push_back(call("vgPointAlongPath_" + std::to_string(i), [i, d = distances[i]](World& w) {
      // Point i writes x, y and the tangent's two components from out[2 + 4i] on, filling entries
      // 2 to 17.
      VGfloat* o = &w.out[2 + 4 * i];
      // Even i measure path 0 over its 30 segments, odd i measure path 1 over its two.
      vgPointAlongPath(w.path[i % 2], 0, i % 2 ? 2 : 30, d, &o[0], &o[1], &o[2], &o[3]);
    }));
  }
  steps.push_back(
      call("vgPathBounds", [](World& w) { vgPathBounds(w.path[0], &w.out[18], &w.out[19], &w.out[20], &w.out[21]); }));
  steps.push_back(call("vgPathTransformedBounds", [](World& w) {
    // The rotation stays in the path matrix for every later step and for the draw.
    vgRotate(30.0f);
    vgPathTransformedBounds(w.path[1], &w.out[22], &w.out[23], &w.out[24], &w.out[25]);
  }));
  steps.push_back(call("vgModifyPathCoords", [](World& w) {
    // Five values for segment 1, the arc: radii 10 and 8, rotation 30, end (30, 20).
    const VGfloat moved[] = {10, 8, 30, 30, 20};
    vgModifyPathCoords(w.path[1], 1, 1, moved);
  }));
  // Entries 26 to 30 hold the length and the rotated bounds after the change.
  steps.push_back(call("vgPathLength_modified", [](World& w) { w.out[26] = vgPathLength(w.path[1], 0, 2); }));
  steps.push_back(call("vgPathTransformedBounds_modified", [](World& w) {
    vgPathTransformedBounds(w.path[1], &w.out[27], &w.out[28], &w.out[29], &w.out[30]);
  }));
  steps.push_back(drawCall("vgDrawPath", [](World& w) { vgDrawPath(w.path[1], VG_FILL_PATH | VG_STROKE_PATH); }));
  return {"path_measure",
          [](World& w) {
            initSurface(w);
            w.path[0] = floatPath(everySegment());
            // A move to (4, 16) and a large clockwise arc of radii 12 and 9, rotated 20 degrees,
            // to (36, 16).
            w.path[1] = floatPath({{VG_MOVE_TO_ABS, VG_LCWARC_TO_ABS}, {4, 16, 12, 9, 20, 36, 16}});
          },
          steps,
          [](World& w, std::vector<VGfloat>* out) {
            clearAll();
            // The render repeats the first query, so the length after recovery is compared too.
            out->push_back(vgPathLength(w.path[0], 0, 26));
            vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
          }};
}

// Paints of every kind, gradients with many stops, drawn through every kind.
Scenario paints() {
  // Paint 0 becomes a flat colour, 1 a linear gradient, 2 a radial one, 3 a conical one and 4 a
  // pattern; each is made by a swept call.
  std::vector<Step> steps;
  for (int i = 0; i < 5; ++i) {
    steps.push_back(call("vgCreatePaint_" + std::to_string(i), [i](World& w) { w.paint[i] = vgCreatePaint(); }));
  }
  steps.push_back(call("vgSetColor", [](World& w) { vgSetColor(w.paint[0], 0x2080C0A0u); }));
  steps.push_back(call("linear_gradient", [](World& w) {
    setGradient(w.paint[1], VG_PAINT_TYPE_LINEAR_GRADIENT, VG_PAINT_LINEAR_GRADIENT, {2, 3, 30, 20});
  }));
  steps.push_back(call("linear_gradient_stops", [](World& w) { setStops(w.paint[1], manyStops()); }));
  steps.push_back(call("radial_gradient", [](World& w) {
    setGradient(w.paint[2], VG_PAINT_TYPE_RADIAL_GRADIENT, VG_PAINT_RADIAL_GRADIENT, {20, 16, 24, 14, 9});
    vgSetParameteri(w.paint[2], VG_PAINT_COLOR_RAMP_SPREAD_MODE, VG_COLOR_RAMP_SPREAD_REFLECT);
  }));
  steps.push_back(call("radial_gradient_stops_int", [](World& w) {
    // Two stops given as integers: offset 0 with (1, 0, 0, 1) and offset 1 with (0, 0, 1, 1).
    const VGint stops[] = {0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    vgSetParameteriv(w.paint[2], VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
  }));
  steps.push_back(call("conical_gradient", [](World& w) {
    // The conical gradient's geometry and its three ramp settings go through separate calls, so a
    // failure may land between them.
    setGradient(w.paint[3], VG_PAINT_TYPE_CONICAL_GRADIENT_BRL, VG_PAINT_CONICAL_GRADIENT_BRL, {20, 16, 30, 20, 2});
    vgSetParameteri(w.paint[3], VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL);
    vgSetParameteri(w.paint[3], VG_PAINT_COLOR_RAMP_PREMULTIPLIED, VG_FALSE);
    vgSetParameteri(w.paint[3], VG_PAINT_COLOR_RAMP_SPREAD_MODE, VG_COLOR_RAMP_SPREAD_REPEAT);
  }));
  steps.push_back(call("conical_gradient_stops", [](World& w) { setStops(w.paint[3], manyStops()); }));
  steps.push_back(call("pattern", [](World& w) {
    vgSetParameteri(w.paint[4], VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
    // A pattern paint with no image handle.
    vgPaintPattern(w.paint[4], VG_INVALID_HANDLE);
  }));
  for (int i = 0; i < 5; ++i) {
    // Iteration i fills with paint i and strokes with the next paint, wrapping round, so every
    // paint serves in both roles over the five draws.
    steps.push_back(call("vgSetPaint_" + std::to_string(i), [i](World& w) {
      vgSetPaint(w.paint[i], VG_FILL_PATH);
      vgSetPaint(w.paint[(i + 1) % 5], VG_STROKE_PATH);
    }));
    steps.push_back(drawCall("vgDrawPath_" + std::to_string(i), [i](World& w) {
      // Only the third draw replaces the destination; the others blend over it.
      vgSeti(VG_BLEND_MODE, i == 2 ? VG_BLEND_SRC : VG_BLEND_SRC_OVER);
      vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
    }));
  }
  steps.push_back(call("stops_replaced", [](World& w) {
    std::vector<VGfloat> stops = manyStops();
    // Fifteen values are three whole stops, so the ramp shrinks from 32 stops to 3.
    stops.resize(15);
    setStops(w.paint[1], stops);
    vgSetPaint(w.paint[1], VG_FILL_PATH);
  }));
  steps.push_back(drawCall("vgDrawPath_new_stops", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH); }));
  return {"paints",
          [](World& w) {
            initSurface(w);
            vgSetf(VG_STROKE_LINE_WIDTH, 3.0f);
            w.path[0] = floatPath(everySegment());
          },
          steps,
          [](World& w, std::vector<VGfloat>* out) {
            clearAll();
            for (int i = 0; i < 5; ++i) {
              // Each paint's stop-vector length is recorded, so a ramp half-replaced by a failed
              // call shows in the results.
              out->push_back(static_cast<VGfloat>(vgGetParameterVectorSize(w.paint[i], VG_PAINT_COLOR_RAMP_STOPS)));
              vgSetPaint(w.paint[i], VG_FILL_PATH | VG_STROKE_PATH);
              vgDrawPath(w.path[0], i % 2 ? VG_FILL_PATH : VG_STROKE_PATH);
            }
            out->push_back(static_cast<VGfloat>(vgGetColor(w.paint[0])));
          }};
}

// The context's arrays (dash pattern, scissor rectangles) set as floats and
// integers, used by clears and draws, and read back.
Scenario contextArrays() {
  std::vector<Step> steps = {
      call("vgSetfv_dash",
           [](World&) {
             std::vector<VGfloat> dash;
             // Eighteen dash lengths cycling through 1, 1.75, 2.5, 3.25 and 4.
             for (int i = 0; i < 18; ++i) dash.push_back(1.0f + (i % 5) * 0.75f);
             vgSetfv(VG_STROKE_DASH_PATTERN, static_cast<VGint>(dash.size()), dash.data());
             vgSetf(VG_STROKE_DASH_PHASE, 1.5f);
           }),
      call("vgSetiv_scissor",
           [](World&) {
             std::vector<VGint> rects;
             // Twenty rectangles of x, y, width and height, 80 integers scattered over the surface
             // by the modular steps.
             for (int i = 0; i < 20; ++i) rects.insert(rects.end(), {(i * 7) % 36, (i * 5) % 28, 6 + i % 4, 5 + i % 3});
             vgSetiv(VG_SCISSOR_RECTS, static_cast<VGint>(rects.size()), rects.data());
             vgSeti(VG_SCISSORING, VG_TRUE);
           }),
      call("vgSetfv_clear_color",
           [](World&) {
             const VGfloat color[] = {0.2f, 0.4f, 0.6f, 0.8f};
             // The clear colour as red, green, blue and alpha.
             vgSetfv(VG_CLEAR_COLOR, 4, color);
           }),
      call("vgClear_scissored", [](World&) { vgClear(0, 0, kWidth, kHeight); }),
      drawCall("vgDrawPath_dashed_scissored", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH); }),
      call("vgSetfv_scissor_floats",
           [](World&) {
             // Three rectangles given as floats: one with fractions, one of 1e9 by 1e9, and one
             // starting at negative coordinates.
             const VGfloat rects[] = {1.5f, 2.25f, 30.0f, 20.0f, 20.0f, 10.0f, 1e9f, 1e9f, -5.0f, -5.0f, 9.0f, 40.0f};
             vgSetfv(VG_SCISSOR_RECTS, 12, rects);
           }),
      call("vgSetiv_dash",
           [](World&) {
             // Five integer dash values replace the eighteen float ones.
             const VGint dash[] = {2, 1, 3, 1, 1};
             vgSetiv(VG_STROKE_DASH_PATTERN, 5, dash);
           }),
      call("vgSetfv_color_transform",
           [](World&) {
             // Four scale factors followed by four biases for red, green, blue and alpha, the
             // order OpenVG gives the colour transform.
             const VGfloat values[] = {0.5f, 1.0f, 1.5f, 1.0f, 0.1f, 0.0f, -0.1f, 0.0f};
             vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, values);
             vgSeti(VG_COLOR_TRANSFORM, VG_TRUE);
           }),
      drawCall("vgDrawPath_transformed_colours",
               [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH); }),
      call("vgSetfv_dash_off", [](World&) { vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr); }),
      drawCall("vgDrawPath_solid", [](World& w) { vgDrawPath(w.path[0], VG_STROKE_PATH); }),
  };
  return {"context_arrays",
          [](World& w) {
            initSurface(w);
            vgSetf(VG_STROKE_LINE_WIDTH, 2.5f);
            w.path[0] = floatPath(everySegment());
          },
          steps,
          [](World& w, std::vector<VGfloat>* out) {
            // The render reads each array back and appends its length, so a wrong size or a
            // half-copied array changes the results; an empty array adds only its length of 0.
            const VGint types[] = {VG_SCISSOR_RECTS, VG_STROKE_DASH_PATTERN, VG_COLOR_TRANSFORM_VALUES};
            for (VGint type : types) {
              const VGint n = vgGetVectorSize(static_cast<VGParamType>(type));
              // One extra slot holds the length, so even an empty array records something.
              std::vector<VGfloat> values(static_cast<size_t>(n) + 1);
              if (n > 0) vgGetfv(static_cast<VGParamType>(type), n, values.data());
              values.back() = static_cast<VGfloat>(n);
              out->insert(out->end(), values.begin(), values.end());
            }
            // A failed draw may have left pixels outside the rectangles.
            clearAll();
            // The scissored clear and the draw repeat the reference through the rectangles the
            // steps left.
            vgSeti(VG_SCISSORING, VG_TRUE);
            vgClear(0, 0, kWidth, kHeight);
            vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
          }};
}

// Clears whole and partial, with the dirty rectangles of many small draws
// and with scissoring.
Scenario clears() {
  std::vector<Step> steps = {
      call("vgClear_whole", [](World&) { vgClear(0, 0, kWidth, kHeight); }),
  };
  // Twenty-four draws of the small rectangle spread by the modular offsets; draw 5, for example,
  // lands at (35, 15).
  for (int i = 0; i < 24; ++i) {
    steps.push_back(drawCall("vgDrawPath_small_" + std::to_string(i), [i](World& w) {
      vgLoadIdentity();
      vgTranslate(static_cast<VGfloat>((i * 7) % 36), static_cast<VGfloat>((i * 3) % 29));
      vgDrawPath(w.path[0], VG_FILL_PATH);
    }));
  }
  // A full clear after many scattered draws.
  steps.push_back(call("vgClear_after_draws", [](World&) { vgClear(0, 0, kWidth, kHeight); }));
  steps.push_back(drawCall("vgDrawPath_after_clear", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH); }));
  // A clear of the 20 by 11 block at (3, 2).
  steps.push_back(call("vgClear_partial", [](World&) { vgClear(3, 2, 20, 11); }));
  steps.push_back(call("vgClear_scissored", [](World&) {
    // Three rectangles, so the clear of (2, 1, 36, 29) reaches only where they overlap it.
    const VGint rects[] = {0, 0, 10, 10, 5, 5, 20, 20, 30, 0, 10, 32};
    vgSetiv(VG_SCISSOR_RECTS, 12, rects);
    vgSeti(VG_SCISSORING, VG_TRUE);
    vgClear(2, 1, 36, 29);
  }));
  return {"clears",
          [](World& w) {
            initSurface(w);
            const VGfloat color[] = {0.9f, 0.5f, 0.1f, 1.0f};
            vgSetfv(VG_CLEAR_COLOR, 4, color);
            w.path[0] = makePolygonPath(Shape{rectangle(0.25f, 0.5f, 3.5f, 2.75f)});
          },
          steps,
          [](World& w, std::vector<VGfloat>*) {
            vgClear(0, 0, kWidth, kHeight);  // scissored
            vgDrawPath(w.path[0], VG_FILL_PATH);
            // Then a full clear and a draw under the identity, since the last small draw's
            // translation of (17, 11) is still loaded.
            clearAll();
            vgLoadIdentity();
            vgDrawPath(w.path[0], VG_FILL_PATH);
          }};
}

// Fills and strokes at one rendering quality: every join and cap, dashes,
// wide strokes, both fill rules, transforms, blend modes with gradients, on
// a premultiplied or a linear non-premultiplied surface.
Scenario draws(const char* name, VGint quality, VGboolean linear, VGboolean premultiplied) {
  // The steps share the context state: each setting a step makes stays for the steps after it and
  // for the render.
  std::vector<Step> steps = {
      drawCall("fill_stroke_miter",
               [](World& w) {
                 vgSetf(VG_STROKE_LINE_WIDTH, 4.5f);
                 vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
               }),
      drawCall("dashed_round_joins",
               [](World& w) {
                 vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
                 vgSetf(VG_STROKE_LINE_WIDTH, 7.0f);
                 const VGfloat dash[] = {3, 2, 0.5f, 2};
                 vgSetfv(VG_STROKE_DASH_PATTERN, 4, dash);
                 vgSetf(VG_STROKE_DASH_PHASE, 1.0f);
                 vgDrawPath(w.path[1], VG_STROKE_PATH);
               }),
      drawCall("even_odd_bevel_square_transformed",
               [](World& w) {
                 vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_BEVEL);
                 vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_SQUARE);
                 vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr);
                 vgSeti(VG_FILL_RULE, VG_EVEN_ODD);
                 vgSetf(VG_STROKE_LINE_WIDTH, 1.5f);
                 // Translating to (20, 16) first and back last applies the rotation, shear and
                 // scale about that point.
                 vgTranslate(20, 16);
                 vgRotate(17.0f);
                 vgShear(0.2f, 0.0f);
                 vgScale(1.3f, 0.8f);
                 vgTranslate(-20, -16);
                 vgDrawPath(w.path[2], VG_FILL_PATH | VG_STROKE_PATH);
               }),
      drawCall("gradient_multiply",
               [](World& w) {
                 // Back to the identity, undoing the previous step's transform.
                 vgLoadIdentity();
                 vgSetPaint(w.paint[0], VG_FILL_PATH);
                 vgSeti(VG_BLEND_MODE, VG_BLEND_MULTIPLY);
                 vgDrawPath(w.path[1], VG_FILL_PATH);
               }),
      drawCall("stroke_overlay_butt",
               [](World& w) {
                 // Separate fill and stroke blend modes and a start cap style, set through the
                 // _BRL parameters.
                 vgSeti(VG_FILL_BLEND_MODE_BRL, VG_BLEND_SRC_OVER);
                 vgSeti(VG_STROKE_BLEND_MODE_BRL, VG_BLEND_OVERLAY_BRL);
                 vgSeti(VG_STROKE_START_CAP_STYLE_BRL, VG_CAP_BUTT);
                 vgSetPaint(w.paint[1], VG_STROKE_PATH);
                 vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER);
                 vgSetf(VG_STROKE_MITER_LIMIT, 10.0f);
                 vgSetf(VG_STROKE_LINE_WIDTH, 3.0f);
                 vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
               }),
      drawCall("stroke_of_curves_wide",
               [](World& w) {
                 vgSetf(VG_STROKE_LINE_WIDTH, 11.0f);
                 vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
                 vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_ROUND);
                 vgDrawPath(w.path[1], VG_STROKE_PATH);
               }),
  };
  return {name,
          [quality, linear, premultiplied](World& w) {
            // The surface takes this scenario's linear and premultiplied flags, and the quality
            // applies to every draw.
            ASSERT_EQ(vgInitContextZN(kWidth, kHeight, linear, premultiplied), VG_TRUE);
            vgSeti(VG_RENDERING_QUALITY, quality);
            w.path[0] = floatPath(arcWithPolyline());
            w.path[1] = floatPath(everySegment());
            w.path[2] = floatPath(starAndRing(20, 16, 14, 40));
            w.paint[0] = vgCreatePaint();
            // Paint 0 is a radial gradient with the 32 stops and paint 1 a flat colour; both are
            // made in setup and are never swept.
            setGradient(w.paint[0], VG_PAINT_TYPE_RADIAL_GRADIENT, VG_PAINT_RADIAL_GRADIENT, {20, 16, 22, 18, 14});
            setStops(w.paint[0], manyStops());
            w.paint[1] = vgCreatePaint();
            vgSetColor(w.paint[1], 0xC0408080u);
          },
          steps,
          [](World& w, std::vector<VGfloat>*) {
            // The render uses whatever stroke, blend and paint settings the steps left.
            clearAll();
            vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
            vgDrawPath(w.path[2], VG_FILL_PATH | VG_STROKE_PATH);
          }};
}

// A small path of many vertices, drawn until its fill is cached, then
// replayed whole, per scissor rectangle and clipped by one.
Scenario fillCache() {
  // Five fills of one path, moved 3 pixels further right each time.
  std::vector<Step> steps;
  for (int i = 0; i < 5; ++i) {
    steps.push_back(drawCall("vgDrawPath_" + std::to_string(i), [i](World& w) {
      vgLoadIdentity();
      vgTranslate(static_cast<VGfloat>(i * 3), 0.0f);
      vgDrawPath(w.path[0], VG_FILL_PATH);
    }));
  }
  steps.push_back(drawCall("vgDrawPath_scissored", [](World& w) {
    const VGint rects[] = {0, 0, 40, 32, 20, 0, 4, 32};
    vgSetiv(VG_SCISSOR_RECTS, 8, rects);
    vgSeti(VG_SCISSORING, VG_TRUE);
    // No identity is loaded, so this adds to the last loop draw's (12, 0): the path lands at (18,
    // 10).
    vgTranslate(6.0f, 10.0f);
    vgDrawPath(w.path[0], VG_FILL_PATH);
  }));
  steps.push_back(drawCall("vgDrawPath_scissored_partly", [](World& w) {
    const VGint rects[] = {0, 0, 24, 20};
    vgSetiv(VG_SCISSOR_RECTS, 4, rects);
    // Cumulative again, to (22, 10), with scissoring still on from the step before, now through
    // the single rectangle 0, 0, 24, 20.
    vgTranslate(4.0f, 0.0f);
    vgDrawPath(w.path[0], VG_FILL_PATH);
  }));
  return {"fill_cache",
          [](World& w) {
            initSurface(w);
            PathData ring;
            std::vector<Pt> points;
            // 150 vertices on a circle of radius 6 about (8, 8).
            for (int i = 0; i < 150; ++i) {
              const double a = 2 * kPi * i / 150;
              points.push_back({static_cast<float>(8 + 6 * std::cos(a)), static_cast<float>(8 + 6 * std::sin(a))});
            }
            appendPolyline(&ring, points, true);
            w.path[0] = floatPath(ring);
          },
          steps,
          [](World& w, std::vector<VGfloat>*) {
            clearAll();
            // The render draws four copies at steps of (5, 4).
            for (int i = 0; i < 4; ++i) {
              vgLoadIdentity();
              vgTranslate(static_cast<VGfloat>(i * 5), static_cast<VGfloat>(i * 4));
              vgDrawPath(w.path[0], VG_FILL_PATH);
            }
          }};
}

// Clip paths pushed, drawn through, popped and cleared.
Scenario clipPaths() {
  std::vector<Step> steps = {
      call("vgClipPathPushZN_first",
           [](World& w) {
             // Clipping is enabled, then the first layer is pushed.
             vgSeti(VG_CLIPPING_BRL, VG_TRUE);
             vgClipPathPushZN(w.path[1]);
           }),
      call("vgClipPathPushZN_second",
           [](World& w) {
             // The clip fill rule changes before the second layer is pushed.
             vgSeti(VG_CLIP_FILL_RULE_BRL, VG_EVEN_ODD);
             vgClipPathPushZN(w.path[2]);
           }),
      drawCall("vgDrawPath_two_layers", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH); }),
      call("vgClipPathPopZN", [](World&) { vgClipPathPopZN(); }),
      drawCall("vgDrawPath_one_layer", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH); }),
      call("vgClipPathClearZN", [](World&) { vgClipPathClearZN(); }),
      call("vgClipPathPushZN_rotated",
           [](World& w) {
             // The rotation goes into the clip matrix, and the path matrix mode is selected again
             // before the push, so later draws stay unrotated.
             vgSeti(VG_MATRIX_MODE, VG_MATRIX_CLIP_USER_TO_SURFACE_BRL);
             vgTranslate(20, 16);
             vgRotate(25.0f);
             vgTranslate(-20, -16);
             vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
             vgClipPathPushZN(w.path[2]);
           }),
      drawCall("vgDrawPath_rotated_layer", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH); }),
  };
  return {"clip_paths",
          [](World& w) {
            initSurface(w);
            vgSetf(VG_STROKE_LINE_WIDTH, 3.0f);
            w.path[0] = floatPath(everySegment());
            // Two small counter-clockwise arcs of radius 14 join (6, 16) and (34, 16), which are
            // 28 apart, so each arc is a half circle and together they make the circle about (20,
            // 16).
            w.path[1] = floatPath({{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS, VG_CLOSE_PATH},
                                   {6, 16, 14, 14, 0, 34, 16, 14, 14, 0, 6, 16}});
            w.path[2] = floatPath(starAndRing(20, 16, 15, 24));
          },
          steps,
          [](World& w, std::vector<VGfloat>*) {
            clearAll();
            // The render draws once through the rotated layer that is still pushed, then clears
            // the layers and strokes path 2 unclipped.
            vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
            vgClipPathClearZN();
            vgDrawPath(w.path[2], VG_STROKE_PATH);
          }};
}

// Long outlines: a dashed stroke of many short dashes with round joins and
// caps along a polyline of many vertices and a curve, so that every array
// of the stroker and the scan converters grows several times.
Scenario longOutlines() {
  std::vector<Step> steps = {
      drawCall("dashed_round",
               [](World& w) {
                 const VGfloat dash[] = {1.5f, 0.75f};
                 vgSetfv(VG_STROKE_DASH_PATTERN, 2, dash);
                 vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
                 vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_ROUND);
                 vgSetf(VG_STROKE_LINE_WIDTH, 1.25f);
                 vgDrawPath(w.path[0], VG_STROKE_PATH);
               }),
      drawCall("wide_miter_fill_and_stroke",
               [](World& w) {
                 vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr);
                 vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER);
                 vgSetf(VG_STROKE_MITER_LIMIT, 20.0f);
                 vgSetf(VG_STROKE_LINE_WIDTH, 5.0f);
                 vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
               }),
  };
  return {"long_outlines",
          [](World& w) {
            initSurface(w);
            PathData data;
            std::vector<Pt> zigzag;
            for (int i = 0; i < 90; ++i) {
              // x runs from 2 to 38 over 90 points and y jumps among eleven levels from 4 to 12;
              // point 2, for example, is about (2.81, 6.4).
              zigzag.push_back({2.0f + 36.0f * i / 89.0f, 4.0f + 8.0f * ((i * 7) % 11) / 10.0f});
            }
            // Left open, so the stroke gets caps at both ends.
            appendPolyline(&data, zigzag, false);
            data.commands.push_back(VG_CUBIC_TO_ABS);
            // A cubic whose control points lie far outside the surface, ending at (4, 4).
            data.values.insert(data.values.end(), {60, 40, -20, 40, 4, 4});
            w.path[0] = floatPath(data);
          },
          steps,
          [](World& w, std::vector<VGfloat>*) {
            clearAll();
            vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
          }};
}

// Clip layers and scissor rectangles together, with as many layers as the
// stack holds, across a resize of the surface.
Scenario clipLayersAndScissors() {
  std::vector<Step> steps = {
      call("vgClipPathPushZN_full_stack",
           [](World& w) {
             vgSeti(VG_CLIPPING_BRL, VG_TRUE);
             // Fifteen layers alternate between the star-and-ring path and the rectangle, each
             // shifted by up to two pixels in x and one in y.
             for (int i = 0; i < 15; ++i) {
               // Each layer loads its own offset into the clip matrix, then the path matrix mode
               // is selected again before the push.
               vgSeti(VG_MATRIX_MODE, VG_MATRIX_CLIP_USER_TO_SURFACE_BRL);
               vgLoadIdentity();
               vgTranslate(static_cast<VGfloat>(i % 3), static_cast<VGfloat>(i % 2));
               vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
               vgClipPathPushZN(w.path[1 + i % 2]);
             }
           }),
      call("vgSetiv_scissor",
           [](World&) {
             const VGint rects[] = {0, 0, 30, 20, 10, 8, 30, 24};
             vgSetiv(VG_SCISSOR_RECTS, 8, rects);
             vgSeti(VG_SCISSORING, VG_TRUE);
           }),
      drawCall("vgDrawPath_clipped_scissored", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH); }),
      call("vgResizeSurfaceZN",
           [](World&) {
             vgResizeSurfaceZN(kWidth + 4, kHeight + 4);
             // Scissoring is off for the clear so the whole resized 44 by 36 surface gets defined
             // pixels, then on again for the next draw.
             vgSeti(VG_SCISSORING, VG_FALSE);
             vgClear(0, 0, kWidth + 4, kHeight + 4);
             vgSeti(VG_SCISSORING, VG_TRUE);
           }),
      drawCall("vgDrawPath_after_resize", [](World& w) { vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH); }),
  };
  return {"clip_layers_and_scissors",
          [](World& w) {
            initSurface(w);
            vgSetf(VG_STROKE_LINE_WIDTH, 2.0f);
            w.path[0] = floatPath(everySegment());
            w.path[1] = floatPath(starAndRing(20, 16, 16, 30));
            w.path[2] = makePolygonPath(Shape{rectangle(1, 1, 39, 31)});
          },
          steps,
          [](World& w, std::vector<VGfloat>*) {
            clearAll();
            vgSeti(VG_SCISSORING, VG_TRUE);
            vgDrawPath(w.path[0], VG_FILL_PATH | VG_STROKE_PATH);
          }};
}

std::vector<Scenario> scenarios() {
  // The draws rows cover the three rendering qualities on a premultiplied surface and the best
  // quality on a linear unpremultiplied one.
  return {
      privateContexts(),
      initContext(),
      pathData(),
      pathMeasure(),
      paints(),
      contextArrays(),
      clears(),
      draws("draws_nonantialiased", VG_RENDERING_QUALITY_NONANTIALIASED, VG_FALSE, VG_TRUE),
      draws("draws_faster", VG_RENDERING_QUALITY_FASTER, VG_FALSE, VG_TRUE),
      draws("draws_better", VG_RENDERING_QUALITY_BETTER, VG_FALSE, VG_TRUE),
      draws("draws_better_linear_unpremultiplied", VG_RENDERING_QUALITY_BETTER, VG_TRUE, VG_FALSE),
      fillCache(),
      clipPaths(),
      longOutlines(),
      clipLayersAndScissors(),
  };
}

// ---------------------------------------------------------------------------
// The sweep

struct Outcome {
  std::vector<u32> stepPixels;    // after the calls
  std::vector<VGfloat> results;   // the calls' query results
  std::vector<u32> renderPixels;  // after the later clean draw
  // Query results the render appends.
  std::vector<VGfloat> renderResults;
  bool drawFailed = false;  // a draw failed: its partial pixels may stay
  // Counted over the run; the sweep sums it to show that at least one failure was reported.
  int failedCalls = 0;
};

void release(World& w) {
  for (VGPath path : w.path) {
    // Zero handles are skipped, since a path or paint the run never made stays at zero.
    if (path) vgDestroyPath(path);
  }
  for (VGPaint paint : w.paint) {
    if (paint) vgDestroyPaint(paint);
  }
  // Any private context or surface means the private scenario ran: nothing is left current, then
  // both contexts and surfaces are destroyed; other scenarios end the one context vgInitContextZN
  // made.
  if (w.context[0] || w.context[1] || w.surface[0] || w.surface[1]) {
    vgPrivMakeCurrentZN(nullptr, nullptr);
    for (ZNContext* context : w.context) vgPrivContextDestroyZN(context);
    for (ZNSurface* surface : w.surface) vgPrivSurfaceDestroyZN(surface);
  } else {
    vgDestroyContextZN();
  }
}

class EntryPointOomTest : public RowTest<Scenario, NoLeakTest> {
 protected:
  // Runs the scenario with allocation failAt of its calls failing (with
  // every later one when failCount is -1; none when failAt is negative).
  // A failed call is made again with memory back, and so is the rest.
  // Answers whether allocation failAt was reached; starts receives where
  // each call's allocations begin.
  bool run(long failAt, long failCount, Outcome* outcome, std::vector<long>* starts = nullptr, long* total = nullptr) {
    const Scenario& s = GetParam();
    World w;
    // Preparation runs before the baseline, so its allocations are neither counted nor failed.
    s.prepare(w);
    // failAt, starts and total are all counted from this base.
    const long base = memAllocationCount();
    bool armed = failAt >= 0;
    bool reached = false;
    // A negative failAt leaves allocation unrestricted, which gives the clean run.
    if (armed) memFailAfter(failAt, failCount);
    for (const Step& step : s.steps) {
      // Each step's first allocation index; a step that allocates nothing shares its index with
      // the next step.
      if (starts) starts->push_back(memAllocationCount() - base);
      VGErrorCode error = step.call(w);
      if (error == VG_NO_ERROR) continue;
      // When unarmed, an error means a call failed without any allocation failing.
      EXPECT_TRUE(armed) << step.name << " failed with memory to spare: " << std::hex << error;
      EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << step.name;
      // Allocation failAt counts as reached once the count has passed it: with failAt 0, one
      // allocation is enough.
      if (armed) reached = memAllocationCount() - base > failAt;
      // Disarmed before the retry, so the retry and every later step run with memory back.
      memFailNever();
      armed = false;
      outcome->drawFailed |= step.draws;
      ++outcome->failedCalls;
      // The same call again: it must now succeed on whatever state the failed attempt left.
      error = step.call(w);
      EXPECT_EQ(error, VG_NO_ERROR) << step.name << " made again with memory back";
    }
    // A run in which no call reported an error still records whether failAt was reached.
    if (armed) reached = memAllocationCount() - base > failAt;
    // The clean run's total is the number of allocations the sweep walks.
    if (total) *total = memAllocationCount() - base;
    memFailNever();
    // Pixels and results are taken before the render changes them.
    outcome->stepPixels = currentPixels();
    outcome->results.assign(std::begin(w.out), std::end(w.out));
    s.render(w, &outcome->renderResults);
    // The render runs unarmed, so any error there fails the test.
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "the later clean draw";
    outcome->renderPixels = currentPixels();
    // Everything is destroyed before returning, so the caller can compare live block counts.
    release(w);
    return reached;
  }
};

// How two pixel snapshots differ: empty when they do not.
std::string pixelDifference(const std::vector<u32>& got, const std::vector<u32>& want) {
  if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  size_t count = 0;
  size_t first = 0;
  // Walking backwards leaves first at the lowest differing index.
  for (size_t i = got.size(); i-- > 0;) {
    if (got[i] != want[i]) {
      ++count;
      first = i;
    }
  }
  // Equal snapshots give the empty string that the test compares against.
  if (count == 0) return {};
  char text[96];
  // snprintf cuts the message to the buffer if it were longer.
  std::snprintf(text, sizeof text, "%zu pixels differ, first at %zu: %08X, not %08X", count, first, got[first],
                want[first]);
  return text;
}

ROW_TEST(EntryPointOomTest, EveryAllocationFailureIsSurvived) {
  // Live blocks before anything runs; every run must return to this count.
  const long blocks = memLiveBlocks();
  Outcome reference;
  std::vector<long> starts;
  long total = 0;
  // The clean run fixes the reference output, each step's start and the number of allocations to
  // sweep.
  run(-1, 0, &reference, &starts, &total);
  ASSERT_FALSE(HasFailure()) << "the clean run";
  // The clean run itself must free all it allocated.
  ASSERT_EQ(memLiveBlocks(), blocks) << "the clean run";
  ASSERT_GT(total, 0) << "the calls allocate nothing";
  // Recorded as a test property, so reports show each scenario's allocation count.
  RecordProperty("allocations", static_cast<int>(total));
  ASSERT_FALSE(reference.renderPixels.empty());

  // First each allocation fails alone, then each fails together with every one after it.
  for (const long failCount : {1L, -1L}) {
    int reported = 0;
    // Every allocation: the scenarios are small enough (at most a few
    // hundred allocations each) to sweep whole under the sanitisers too.
    for (long k = 0; k < total; ++k) {
      // Finds the step making allocation k, the last one whose start is at most k: with starts 0,
      // 0, 3 and k = 2, step 1 is chosen, skipping step 0, which allocates nothing.
      size_t step = 0;
      while (step + 1 < starts.size() && starts[step + 1] <= k) ++step;
      SCOPED_TRACE(std::string(failCount == 1 ? "single failure" : "failing from then on") + " at allocation " +
                   std::to_string(k) + " of " + std::to_string(total) + ", in " + GetParam().steps[step].name);
      Outcome outcome;
      // The calls before the failure are the clean run's, so allocation k must be reached; missing
      // it means the same calls allocated differently.
      EXPECT_TRUE(run(k, failCount, &outcome)) << "the same calls allocate differently";
      // A failed draw may leave part of its pixels, so only in that case is the snapshot taken
      // right after the calls skipped.
      if (!outcome.drawFailed) {
        EXPECT_EQ(pixelDifference(outcome.stepPixels, reference.stepPixels), "") << "after the calls";
      }
      EXPECT_EQ(outcome.results, reference.results);
      EXPECT_EQ(outcome.renderResults, reference.renderResults);
      // The later clean draw must match whatever failed, so no stale state may outlast the
      // failure.
      EXPECT_EQ(pixelDifference(outcome.renderPixels, reference.renderPixels), "") << "after a later clean draw";
      EXPECT_EQ(memLiveBlocks(), blocks) << "blocks left behind";
      reported += outcome.failedCalls;
      // The sweep stops at the first k that fails, so the report shows that k alone.
      if (HasFailure()) return;
    }
    // Past the last allocation the calls run clean.
    Outcome clean;
    // Allocation total is never reached, since the calls make only total allocations, so nothing
    // fails.
    EXPECT_FALSE(run(total, failCount, &clean));
    EXPECT_EQ(clean.failedCalls, 0);
    // Over all k, at least one call must have reported a failure; otherwise every failure was
    // absorbed without an error.
    EXPECT_GT(reported, 0) << "no failure was ever reported";
  }
}

INSTANTIATE_ROWS(Scenarios, EntryPointOomTest, scenarios());

}  // namespace
