#pragma once

// The tracer's in-memory entry: a picture the caller has already decoded goes in, the document
// comes out. Nothing touches the file system.

#include "common/result.h"
#include "imaging/image.h"
#include "trace/settings.h"
#include "trace/svg_document.h"

namespace pictaro::trace {

// Traces a decoded picture of any layout and depth, exactly as if it had been decoded from a
// file: it is reduced to 8-bit RGBA (or, in black and white, straight to its bit mask). The
// picture is consumed, so that each form is released as soon as the next one exists.
pictaro::Result<SvgDocument> trace_picture(pictaro::imaging::Image picture,
                                           const TraceSettings& settings);

}  // namespace pictaro::trace
