#pragma once
// How the process's allocator treats the large, short-lived buffers of page
// calls: a full ticket arrives as about 2 MiB of JSON and leaves as 512 KiB of
// bytes, on whichever worker or pool thread takes the call.

namespace pelora::platform {

// Once at start, before other threads run: blocks of 256 KiB and more come
// straight from the system and go straight back when freed, so memory returns
// to its level when the calls end instead of staying cached in the allocator
// arena of each thread that once served a large call.
void return_large_blocks_to_system();

}  // namespace pelora::platform
