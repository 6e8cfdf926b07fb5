/*
 * Turns a bit mask into closed Bezier outlines: the outer boundary of each shape plus one spline
 * per enclosed hole. outline_mask finds holes as background regions that do not touch the mask's
 * border, fills them into a copy of the mask, and outlines that filled copy and each hole's own
 * small mask through outline_shape. outline_shape either fits the raw walk directly to edge points
 * or walks, simplifies, smooths and fits a spline. Because each mask is local to its own origin,
 * settings_at moves the frame and the picture offset into that mask's coordinates, and shift moves
 * finished splines back out. Cancellation is checked between stages and returns STOPPED_MESSAGE.
 */
#include "trace/paths/compound.h"

#include <string>
#include <utility>

#include "common/job_control.h"
#include "trace/paths/edge_evidence.h"
#include "trace/paths/edge_fit.h"
#include "trace/paths/simplify.h"
#include "trace/paths/smooth.h"
#include "trace/paths/spline.h"
#include "trace/paths/walker.h"

namespace pictaro::trace {

namespace {

// Adds the integer origin to every point, both on-curve and control points, so a spline traced in
// a cut-out mask lands in its parent's coordinates.
void shift(BezierSpline& spline, GridPoint origin) {
  const double dx = static_cast<double>(origin.x);
  const double dy = static_cast<double>(origin.y);
  for (PlanePoint& p : spline) {
    p.x += dx;
    p.y += dy;
  }
}

void shift(CompoundOutline& outline, GridPoint origin) {
  for (BezierSpline& spline : outline) shift(spline, origin);
}

// The failure returned whenever settings.control reports cancellation.
auto stopped() { return pictaro::fail(std::string(STOPPED_MESSAGE)); }

// Right and bottom are compared with the width and height, so they are exclusive bounds. A
// background region reaching any edge connects to the outside, so it is not a hole.
bool touches_border(const PixelRect& b, const BitImage& mask) {
  return b.left == 0 || b.top == 0 || static_cast<std::uint64_t>(b.right) == mask.width() ||
         static_cast<std::uint64_t>(b.bottom) == mask.height();
}

// Sets the hole's pixels in the mask it was cut from.
void fill_hole(BitImage& mask, const ClusterMask& hole) {
  // The hole mask is row-major with width w. Each of its rows maps to the row origin.y + y of the
  // parent, starting origin.x pixels in, and its set runs are copied across as ranges.
  const std::uint64_t w = hole.mask.width();
  const std::uint64_t mask_width = mask.width();
  for (std::uint64_t y = 0; y < hole.mask.height(); ++y) {
    const std::uint64_t target = (y + static_cast<std::uint64_t>(hole.origin.y)) * mask_width +
                                 static_cast<std::uint64_t>(hole.origin.x);
    hole.mask.for_each_run(y * w, w, [&](std::uint64_t s, std::uint64_t e) {
      mask.set_range(target + s, target + e);
    });
  }
}

}  // namespace

// Example: a frame of (10,10,50,50) and an origin of (5,2) become (5,8,45,48) locally. to_picture
// instead accumulates the origin, so local coordinates plus to_picture still give picture pixels.
OutlineSettings settings_at(const OutlineSettings& settings, GridPoint origin) {
  OutlineSettings moved = settings;
  if (!settings.frame.empty()) {
    moved.frame = PixelRect{settings.frame.left - origin.x, settings.frame.top - origin.y,
                            settings.frame.right - origin.x, settings.frame.bottom - origin.y};
  }
  moved.to_picture = GridPoint{settings.to_picture.x + origin.x, settings.to_picture.y + origin.y};
  return moved;
}

pictaro::Result<GridPath> trace_boundary(const BitImage& mask, bool clockwise) {
  pictaro::Result<GridPath> walked = walk_outline(mask, clockwise);
  if (!walked) return walked;
  return reduce_polygon(remove_staircase(*walked, clockwise));
}

pictaro::Result<BezierSpline> outline_shape(const BitImage& mask, bool clockwise,
                                            const OutlineSettings& settings) {
  // The edge-fit route fits the unsimplified walk, skipping staircase removal, smoothing and the
  // frame.
  if (settings.edge_fit) {
    pictaro::Result<GridPath> walked = walk_outline(mask, clockwise);
    if (!walked) return pictaro::fail(std::move(walked.error()));
    if (is_cancelled(settings.control)) return stopped();
    // Without evidence, every edge point gets the same EDGE_FIT_TOLERANCE.
    if (settings.evidence == nullptr) return fit_edges(*walked, EDGE_FIT_TOLERANCE);
    const EdgeEvidence& evidence = *settings.evidence;
    const GridPoint to_picture = settings.to_picture;
    return fit_edges(*walked, EDGE_FIT_TOLERANCE, [&](GridPoint from, GridPoint dir) {
      return read_step(evidence, mask, to_picture, from, dir, EDGE_FIT_TOLERANCE);
    });
  }
  pictaro::Result<GridPath> polygon = trace_boundary(mask, clockwise);
  if (!polygon) return pictaro::fail(std::move(polygon.error()));
  // An empty spline is later dropped by outline_mask's four-point check.
  if (polygon->empty()) return BezierSpline{};
  if (is_cancelled(settings.control)) return stopped();
  const PlanePath smooth = smooth_outline(*polygon, settings.corner_angle, settings.segment_length,
                                          settings.max_iterations);
  if (is_cancelled(settings.control)) return stopped();
  if (settings.frame.empty()) return fit_spline(smooth, settings.splice_angle);
  const PixelRect& f = settings.frame;
  const double left = f.left, top = f.top, right = f.right, bottom = f.bottom;
  // The frame's corners, already in this mask's coordinates, are handed to the spline fit.
  const PlanePoint corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  return fit_spline(smooth, settings.splice_angle, corners);
}

pictaro::Result<CompoundOutline> outline_mask(const BitImage& mask,
                                              const OutlineSettings& settings) {
  // The outer boundary is walked on the shape with its holes filled; each hole is walked on a
  // mask of its own bounding box, in the order its background region was found.
  std::vector<ClusterMask> items;
  // items[0] is a copy of the input, so filling holes into it leaves the caller's mask untouched.
  items.push_back(ClusterMask{mask, GridPoint{0, 0}});
  {
    // Scoped so the inverted copy is released before any outlining starts.
    const BitImage background = mask.inverted();
    if (is_cancelled(settings.control)) return stopped();
    for (const ClusterSummary& region : scan_clusters(background)) {
      if (is_cancelled(settings.control)) return stopped();
      if (touches_border(region.bounds, mask)) continue;
      ClusterMask hole = fill_cluster(background, region);
      // Filling must happen before the loop below walks items[0], or the outer walk would see the
      // holes.
      fill_hole(items[0].mask, hole);
      items.push_back(std::move(hole));
    }
  }
  CompoundOutline out;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (is_cancelled(settings.control)) return stopped();
    // Only the outer boundary (k == 0) is walked clockwise; holes use the other direction.
    pictaro::Result<BezierSpline> spline =
        outline_shape(items[k].mask, k == 0, settings_at(settings, items[k].origin));
    if (!spline) return pictaro::fail(std::move(spline.error()));
    // Fewer than four points cannot hold one curve segment: the shape was too small.
    if (spline->size() < 4) continue;
    // Moves the spline from the item's local coordinates into the coordinates of the mask given to
    // outline_mask.
    shift(*spline, items[k].origin);
    out.push_back(std::move(*spline));
  }
  return out;
}

pictaro::Result<CompoundOutline> outline_cut(const ClusterMask& cut,
                                             const OutlineSettings& settings) {
  pictaro::Result<CompoundOutline> outline =
      outline_mask(cut.mask, settings_at(settings, cut.origin));
  // On failure the error is returned as it came from outline_mask.
  if (outline) shift(*outline, cut.origin);
  return outline;
}

pictaro::Result<CompoundOutline> outline_pieces(const BitImage& mask, GridPoint origin,
                                                const OutlineSettings& settings) {
  CompoundOutline out;
  for (const ClusterSummary& piece : scan_clusters(mask)) {
    if (is_cancelled(settings.control)) return stopped();
    const ClusterMask cut = fill_cluster(mask, piece);
    // The piece's offset within the cluster mask plus the cluster's own origin gives its position
    // in the image.
    const GridPoint at{origin.x + cut.origin.x, origin.y + cut.origin.y};
    pictaro::Result<CompoundOutline> outline = outline_mask(cut.mask, settings_at(settings, at));
    // The first failing piece ends the loop, and splines already collected are discarded.
    if (!outline) return outline;
    shift(*outline, at);
    for (BezierSpline& spline : *outline) out.push_back(std::move(spline));
  }
  return out;
}

}  // namespace pictaro::trace
