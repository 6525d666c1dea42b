// The built module through many whole lives in a host: load, create, connect, activate, open and
// close the editor on a private X server, release, unload. Under AddressSanitizer the process
// checks for invalid accesses and, at exit, for leaks; in the Release build the resident memory
// after the last cycle may not exceed that after the warm-up by more than a small allowance, and
// Valgrind's memcheck runs a few cycles of the same program.

#include "ModulePath.h"
#include "VirtualDisplay.h"
#include "Vst3ModuleCycle.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <valgrind/valgrind.h>

namespace
{
    int64_t residentBytes()
    {
        std::ifstream statm ("/proc/self/statm");
        int64_t sizePages = 0, residentPages = 0;
        statm >> sizePages >> residentPages;
        return residentPages * static_cast<int64_t> (sysconf (_SC_PAGESIZE));
    }

    int cyclesToRun()
    {
        if (const auto* text = std::getenv ("QUOREL_MODULE_CYCLES"))
            return std::atoi (text);
        return 100;
    }

    bool memoryIsInstrumented()
    {
       #if defined (__SANITIZE_ADDRESS__)
        return true;
       #elif defined (__has_feature)
        #if __has_feature (address_sanitizer)
         return true;
        #endif
       #endif
        return RUNNING_ON_VALGRIND != 0;
    }

    // A whole cycle loads some megabytes of code and fonts; what must not happen is growth with the
    // number of cycles. 90 cycles that each kept an editor (its window, images and typefaces) would
    // far exceed this.
    constexpr int64_t allowedGrowthBytes = 6 * 1024 * 1024;
    constexpr int warmUpCycles = 10;
    constexpr int runLoopTurns = 6;

    // Xlib's default handler ends the process on any error. Hosts install their own, as this one
    // does: JUCE's windows name atoms that only a window manager creates, and the private server
    // has none, so some of their property requests fail harmlessly.
    int xErrors = 0;
    int countXError (Display*, XErrorEvent*)
    {
        ++xErrors;
        return 0;
    }
}

TEST (ModuleLifetime, LoadOpenCloseUnloadCyclesLeaveNothingBehind)
{
    const VirtualDisplay server;
    ASSERT_TRUE (server.isRunning()) << "Xvfb did not start";
    setenv ("DISPLAY", server.getName().c_str(), 1);

    auto* display = XOpenDisplay (server.getName().c_str());
    ASSERT_NE (display, nullptr);
    XSetErrorHandler (countXError);

    const auto cycles = cyclesToRun();
    int64_t afterWarmUp = 0;

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        const auto failure = runVst3ModuleCycle (quorelModulePath, display, runLoopTurns);
        ASSERT_EQ (failure, "") << "in cycle " << cycle;

        if (cycle == warmUpCycles)
            afterWarmUp = residentBytes();
    }

    const auto atEnd = residentBytes();
    std::printf ("%d cycles; resident memory after cycle %d: %.1f MiB, after the last: %.1f MiB; %d X errors ignored\n",
                 cycles, warmUpCycles, static_cast<double> (afterWarmUp) / 1048576.0,
                 static_cast<double> (atEnd) / 1048576.0, xErrors);

    if (cycles >= 5 * warmUpCycles && ! memoryIsInstrumented())
    {
        EXPECT_LT (atEnd - afterWarmUp, allowedGrowthBytes);
    }

    XCloseDisplay (display);
}
