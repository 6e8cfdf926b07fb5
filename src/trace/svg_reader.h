#pragma once

// Reads back the documents this tracer writes, so a result can be drawn again (at another size,
// or a part of it deeply zoomed) without a general SVG library: their form is fixed, one path
// element per shape, in the exact text (cubics and a translate on each) or the compact one
// (lines and cubics, relative or absolute, shapes of one colour in a group).

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "trace/svg_document.h"

namespace pictaro::trace {

// The document, its shapes with their translations applied. Fails with "This SVG document was
// not made by Pictaro Pro." when the text is not of that form.
pictaro::Result<SvgDocument> read_svg_document(std::string_view text);

// The number of path elements: what it would cost to draw the document.
std::uint64_t count_path_elements(std::string_view text);

}  // namespace pictaro::trace
