#include "trace/paths/edge_evidence.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pictaro::trace {
namespace {

// Below this squared distance in RGB two regions' colours are too close for a pixel's colour
// to say which of them it is made of.
constexpr double LEAST_CONTRAST = 400.0;
// An edge moves at most half a pixel from the middle of its step: further, and the pixel would
// have gone to the other side.
constexpr double LARGEST_SHIFT = 0.5;
// How far (squared, as a share of the two colours' squared distance) a pixel's colour may lie
// off the line between them and still be read as a mix of the two.
constexpr double MIX_RESIDUAL = 0.06;
// Where the two colours differ by this much (RGB distance), the curves may stray by the
// tolerance of a strong edge; closer colours allow more, in proportion, within these bounds.
constexpr double REFERENCE_CONTRAST = 125.0;
constexpr double TIGHTEST_SHARE = 0.625;
constexpr double LOOSEST_SHARE = 5.0;
// A real edge has settled colours one pixel further on either side: within this share of the
// other colour.
constexpr double SETTLED = 0.2;

struct Pixel {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

bool on_in_mask(const BitImage& mask, Pixel p) {
  return p.x >= 0 && p.y >= 0 && static_cast<std::uint64_t>(p.x) < mask.width() &&
         static_cast<std::uint64_t>(p.y) < mask.height() &&
         mask.bit_at(static_cast<std::uint64_t>(p.x), static_cast<std::uint64_t>(p.y));
}

bool in_picture(const EdgeEvidence& e, Pixel p) {
  return p.x >= 0 && p.y >= 0 && p.x < e.width && p.y < e.height;
}

// How much of the pixel the colour `a` covers, the rest being `b`, judged by the pixel's
// original colour projected on the line from b to a; none when the colour lies far off that
// line (texture or a third colour, not a mix of the two).
std::optional<double> coverage(const EdgeEvidence& e, std::uint64_t index, PixelColor a,
                               PixelColor b, double contrast) {
  const std::uint8_t* p = e.original.data() + index * 4;
  const double ab[3] = {static_cast<double>(a.r) - b.r, static_cast<double>(a.g) - b.g,
                        static_cast<double>(a.b) - b.b};
  const double pb[3] = {static_cast<double>(p[0]) - b.r, static_cast<double>(p[1]) - b.g,
                        static_cast<double>(p[2]) - b.b};
  const double along = (ab[0] * pb[0] + ab[1] * pb[1] + ab[2] * pb[2]) / contrast;
  double off = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double d = pb[c] - along * ab[c];
    off += d * d;
  }
  if (off > MIX_RESIDUAL * contrast) return std::nullopt;
  return std::clamp(along, 0.0, 1.0);
}

// A pixel's share of the other side belongs to those of its sides that face the other side, as
// much as each lies across the edge's direction: a rim pixel of a shallow curve gives its share
// to its top or bottom, not to the side where the staircase steps, and the pixel at a
// diagonal's step splits it. The edge's direction is read from the mask around the pixel.
double face_share(const EdgeEvidence& evidence, const BitImage& mask, GridPoint to_picture,
                  Pixel pixel, Pixel across, bool pixel_on_side_is_off) {
  // The mask's gradient at the pixel (3 × 3, weights 1 2 1), pointing into the mask.
  double gx = 0.0;
  double gy = 0.0;
  for (int d = -1; d <= 1; ++d) {
    const double w = d == 0 ? 2.0 : 1.0;
    gx += w * ((on_in_mask(mask, {pixel.x + 1, pixel.y + d}) ? 1.0 : 0.0) -
               (on_in_mask(mask, {pixel.x - 1, pixel.y + d}) ? 1.0 : 0.0));
    gy += w * ((on_in_mask(mask, {pixel.x + d, pixel.y + 1}) ? 1.0 : 0.0) -
               (on_in_mask(mask, {pixel.x + d, pixel.y - 1}) ? 1.0 : 0.0));
  }
  // Towards the other side: into the mask from a pixel outside it, out of it from one inside.
  if (!pixel_on_side_is_off) {
    gx = -gx;
    gy = -gy;
  }
  static constexpr Pixel SIDES[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  double total = 0.0;
  double own = 0.0;
  int faces = 0;
  for (const Pixel side : SIDES) {
    const Pixel next{pixel.x + side.x, pixel.y + side.y};
    const bool faces_other =
        pixel_on_side_is_off
            ? on_in_mask(mask, next)
            : !on_in_mask(mask, next) &&
                  in_picture(evidence, {next.x + to_picture.x, next.y + to_picture.y});
    if (!faces_other) continue;
    ++faces;
    const double along =
        std::max(0.0, static_cast<double>(side.x) * gx + static_cast<double>(side.y) * gy);
    total += along * along;
    if (next.x == across.x && next.y == across.y) own = along * along;
  }
  if (faces == 0) return 0.0;
  return total > 0.0 ? own / total : 1.0 / faces;
}

}  // namespace

StepEdge read_step(const EdgeEvidence& evidence, const BitImage& mask, GridPoint to_picture,
                   GridPoint from, GridPoint dir, double tolerance) {
  const StepEdge plain{PlanePoint{0.0, 0.0}, tolerance};
  // The two pixels on either side of the step, in mask coordinates.
  Pixel a{from.x, from.y};
  Pixel b{from.x, from.y};
  if (dir.x > 0) {
    a.y -= 1;
  } else if (dir.x < 0) {
    a = {from.x - 1, from.y - 1};
    b = {from.x - 1, from.y};
  } else if (dir.y > 0) {
    a.x -= 1;
  } else {
    a = {from.x - 1, from.y - 1};
    b = {from.x, from.y - 1};
  }
  const bool a_on = on_in_mask(mask, a);
  if (a_on == on_in_mask(mask, b)) return plain;
  const Pixel inside = a_on ? a : b;
  const Pixel outside = a_on ? b : a;
  const auto picture = [&](Pixel p) { return Pixel{p.x + to_picture.x, p.y + to_picture.y}; };
  const Pixel in_p = picture(inside);
  const Pixel out_p = picture(outside);
  if (!in_picture(evidence, in_p) || !in_picture(evidence, out_p)) return plain;
  const std::uint64_t in_index =
      static_cast<std::uint64_t>(in_p.y) * evidence.width + static_cast<std::uint64_t>(in_p.x);
  const std::uint64_t out_index =
      static_cast<std::uint64_t>(out_p.y) * evidence.width + static_cast<std::uint64_t>(out_p.x);
  if (evidence.original[in_index * 4 + 3] != 255 || evidence.original[out_index * 4 + 3] != 255) {
    return plain;
  }
  const PixelColor inner = evidence.palette[evidence.reduced[in_index]];
  const PixelColor outer = evidence.palette[evidence.reduced[out_index]];
  const double dr = static_cast<double>(inner.r) - outer.r;
  const double dg = static_cast<double>(inner.g) - outer.g;
  const double db = static_cast<double>(inner.b) - outer.b;
  const double contrast = dr * dr + dg * dg + db * db;
  if (contrast < LEAST_CONTRAST) return StepEdge{PlanePoint{0.0, 0.0}, tolerance * LOOSEST_SHARE};
  const double allowed = tolerance * std::clamp(REFERENCE_CONTRAST / std::sqrt(contrast),
                                                TIGHTEST_SHARE, LOOSEST_SHARE);
  const StepEdge unmoved{PlanePoint{0.0, 0.0}, allowed};

  const std::optional<double> out_cover = coverage(evidence, out_index, inner, outer, contrast);
  const std::optional<double> in_cover = coverage(evidence, in_index, inner, outer, contrast);
  if (!out_cover || !in_cover) return unmoved;
  // A real edge has settled colours one pixel further on either side; a smooth gradient, cut
  // into bands by the reduction, does not, and its pixels' mixes say nothing of an edge.
  const auto cover_at = [&](Pixel p) -> std::optional<double> {
    const Pixel at = picture(p);
    if (!in_picture(evidence, at)) return std::nullopt;
    return coverage(
        evidence,
        static_cast<std::uint64_t>(at.y) * evidence.width + static_cast<std::uint64_t>(at.x), inner,
        outer, contrast);
  };
  const Pixel deeper{2 * inside.x - outside.x, 2 * inside.y - outside.y};
  const Pixel further{2 * outside.x - inside.x, 2 * outside.y - inside.y};
  if (in_picture(evidence, picture(deeper))) {
    const std::optional<double> c = cover_at(deeper);
    if (!c || *c < 1.0 - SETTLED) return unmoved;
  }
  if (in_picture(evidence, picture(further))) {
    const std::optional<double> c = cover_at(further);
    if (!c || *c > SETTLED) return unmoved;
  }
  const double reach_out =
      *out_cover * face_share(evidence, mask, to_picture, outside, inside, true);
  const double fall_short =
      (1.0 - *in_cover) * face_share(evidence, mask, to_picture, inside, outside, false);
  const double shift = std::clamp(reach_out - fall_short, -LARGEST_SHIFT, LARGEST_SHIFT);
  return StepEdge{PlanePoint{shift * static_cast<double>(outside.x - inside.x),
                             shift * static_cast<double>(outside.y - inside.y)},
                  allowed};
}

}  // namespace pictaro::trace
