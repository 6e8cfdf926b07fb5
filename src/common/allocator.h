#pragma once

// How the C library's allocator hands out and takes back memory in the programs.

namespace pictaro {

// Called first thing in main, before any thread starts. Buffers of a few megabytes (decoded
// rows, masks, outlines, text) then come from the heap and are reused when freed, instead of
// being mapped afresh each time: every fresh page costs a fault, and faults were a tenth of the
// processor time of a black-and-white trace. Larger buffers are still mapped and returned.
void reuse_freed_memory();

}  // namespace pictaro
