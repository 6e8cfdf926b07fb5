#pragma once

// One outline shared by the stages it passes between: the walker must give it for the
// staircase mask below, traced as a hole, and the staircase removal takes it as its input.

#include "trace/pixels/point.h"

namespace pictaro::trace::testing {

// The outline of  #...  walked counter-clockwise.
//                 ##..
//                 ###.
//                 ####
inline const GridPath STAIRCASE_HOLE{{0, 0}, {0, 4}, {4, 4}, {4, 3}, {3, 3}, {3, 2},
                                     {2, 2}, {2, 1}, {1, 1}, {1, 0}, {0, 0}};

}  // namespace pictaro::trace::testing
