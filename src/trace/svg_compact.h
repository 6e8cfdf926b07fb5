#pragma once

// The compact text form of a traced document: the same shapes as the exact form, spelled in
// fewer bytes. Straight segments become lines, each command takes the shorter of its relative
// and absolute spelling, numbers carry only the digits they need and no separator the path
// grammar can do without, there is no transform, and consecutive shapes of one colour share
// their fill through a group.
//
// End points keep the exact form's absolute precision: every end point is rounded once, to
// PATH_DECIMALS decimals of its absolute position, and relative steps are differences of those
// rounded positions, so rounding never accumulates along a path. A document whose written
// positions all lie on quarter pixels, some between whole ones, counts in quarter pixels
// through its viewBox, so that its numbers are whole.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "trace/paths/paths.h"
#include "trace/pixels/color.h"
#include "trace/svg_document.h"

namespace pictaro::trace {

// A cubic segment is written as a line when both its control points lie within this distance
// (pixels) of its chord, between its ends: the curve then strays from the line by less than
// the rounding of the exact form's numbers does.
constexpr double STRAIGHT_TOLERANCE = 0.001;

// The d attribute of one shape in absolute picture coordinates, counted in `units_per_pixel`
// units to the pixel (4 in a document that counts in quarter pixels).
std::string compact_path_data(const CompoundOutline& outline, std::int64_t units_per_pixel = 1);

// "#rgb" when every byte is a doubled hexadecimal digit, otherwise "#rrggbb"; lower case.
std::string compact_color(PixelColor color);

pictaro::Status write_compact_svg(const SvgDocument& document, TextSink& sink,
                                  const std::string& sink_error);

}  // namespace pictaro::trace
