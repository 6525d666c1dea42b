#pragma once

// Counts heap allocations, frees and lock acquisitions made by any thread while a probe is armed.
// The executable that links AudioThreadProbe.cpp replaces malloc and its relatives, the global
// operator new and delete, and the pthread locking functions, so calls from JUCE, libltc and the
// C++ runtime are seen as well as our own. Not for sanitizer builds, whose runtimes own malloc.

#include <cstddef>
#include <cstdint>

namespace AudioThreadProbe
{
    struct Counts
    {
        int64_t allocations = 0;
        int64_t frees = 0;
        int64_t locks = 0;

        bool isClean() const noexcept { return allocations == 0 && frees == 0 && locks == 0; }
    };

    /** Counts from construction to destruction (or to stop()); probes do not nest. */
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();

        /** Disarms and returns what was counted while armed. */
        Counts stop() noexcept;

        /** Whether the lock at this address was taken while armed (first lockRecordLength locks). */
        bool tookLock (const void* address) const noexcept;

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        bool running = true;
        Counts counts;
    };

    static constexpr size_t lockRecordLength = 64;
}
