#pragma once

// From a mask to the closed splines of its shapes: walk, simplify, smooth, fit.
// A walk that never closes is reported as an error instead of cutting the outline short.

#include "common/result.h"
#include "trace/clusters/clusters.h"
#include "trace/paths/paths.h"
#include "trace/pixels/bit_image.h"

namespace pictaro::trace {

// Walk, staircase removal and polygon reduction of the first shape of the mask.
pictaro::Result<GridPath> trace_boundary(const BitImage& mask, bool clockwise);

// trace_boundary, then smoothing and spline fitting.
pictaro::Result<BezierSpline> outline_shape(const BitImage& mask, bool clockwise,
                                            const OutlineSettings& settings);

// Outer boundary and holes of everything on in the mask (which has at least one on pixel),
// in mask coordinates.
pictaro::Result<CompoundOutline> outline_mask(const BitImage& mask,
                                              const OutlineSettings& settings);

// A mask cut out of a larger picture at cut.origin, in the picture's coordinates.
pictaro::Result<CompoundOutline> outline_cut(const ClusterMask& cut,
                                             const OutlineSettings& settings);

// The mask of a colour cluster whose top-left pixel sits at origin: every 4-connected piece is
// outlined and all splines go into one outline, in image coordinates.
pictaro::Result<CompoundOutline> outline_pieces(const BitImage& mask, GridPoint origin,
                                                const OutlineSettings& settings);

}  // namespace pictaro::trace
