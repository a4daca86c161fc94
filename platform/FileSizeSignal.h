#pragma once

// A write past the largest size a file may have (RLIMIT_FSIZE: ulimit -f,
// a file system's cap) raises SIGXFSZ, whose default action ends the
// process with the file cut inside an item. Ignored, the write fails with
// EFBIG instead and the writers cut the file back to its last whole item.
// A handler someone else set is kept.
void IgnoreFileSizeSignal();
