#pragma once

#include <atomic>

// Lets one thread stop an update installation that runs on another, up to
// the moment the installation begins to replace the installed bundle.
class InstallControl {
public:
    // Stops the installation; false when it has already begun to replace
    // the installed bundle and will run to its end.
    bool cancel()
    {
        int expected = kRunning;
        return m_state.compare_exchange_strong(expected, kCancelled) || expected == kCancelled;
    }

    bool cancelled() const { return m_state.load() == kCancelled; }

    // The installation's last step before it touches the installed bundle:
    // false when it was stopped, and from now on it can no longer be.
    bool commit()
    {
        int expected = kRunning;
        return m_state.compare_exchange_strong(expected, kCommitted);
    }

private:
    enum { kRunning, kCancelled, kCommitted };
    std::atomic<int> m_state{kRunning};
};
