#pragma once

// How long a test waits for an event it expects (a signal, a state): far
// beyond what the event takes on a busy machine, so that only a test that
// fails ever waits that long.
inline constexpr int kEventWaitMs = 120000;
