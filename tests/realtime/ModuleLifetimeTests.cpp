// The built module through many whole lives in a host: load, create, connect, activate, open and
// close the editor on a private X server, release, unload. Under AddressSanitizer the process
// checks for invalid accesses and, at exit, for leaks; in the Release build the resident memory
// after the last cycle may not exceed that after the warm-up by more than a small allowance, and
// Valgrind's memcheck runs a few cycles of the same program.

#include "EditorHost.h"
#include "ModulePath.h"
#include "ParentWindow.h"
#include "Vst3Module.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <valgrind/valgrind.h>

using namespace Steinberg;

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

    // The open editor gets a few callbacks from the host's run loop, as a window on screen does.
    constexpr int editorCallbacks = 6;

    // Only a stalled run loop or a window that never shows waits this long, even under Valgrind.
    constexpr auto patience = std::chrono::seconds (30);

    /** Opens the controller's editor in a window of the host's own, serves it through the host's
        run loop until it shows there at its size, then closes it. Empty, or what went wrong. */
    std::string openAndCloseEditor (Vst::IEditController& controller, const std::string& displayName)
    {
        EditorHost editorHost;
        auto view = owned (controller.createView (Vst::ViewType::kEditor));

        if (view == nullptr)
            return "the controller made no editor view";

        if (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return "the view does not embed in an X11 window";

        ViewRect size;

        if (view->getSize (&size) != kResultOk || size.getWidth() != 460 || size.getHeight() != 180)
            return "the view is not 460 by 180";

        ParentWindow parent (displayName, size.getWidth(), size.getHeight());

        if (! parent.isOpen())
            return "the host's window did not open";

        editorHost.setWindow (&parent);
        std::string failure;

        if (view->setFrame (&editorHost) != kResultOk)
            failure = "the view refused its frame";
        else if (view->attached (reinterpret_cast<void*> (parent.id()), kPlatformTypeX11EmbedWindowID) != kResultOk)
            failure = "the view did not attach to the window";
        else
        {
            const auto shownAndServed = [&]
            {
                return parent.showsOneChild (size.getWidth(), size.getHeight())
                    && editorHost.callbacksServed() >= editorCallbacks;
            };

            if (! editorHost.pumpUntil (shownAndServed, patience))
                failure = "the editor did not show in the host's window";

            if (view->removed() != kResultOk && failure.empty())
                failure = "the view did not detach";
        }

        view->setFrame (nullptr);
        view = nullptr;
        editorHost.setWindow (nullptr);

        // The run loop goes with this function, before the module does; a handler left in it
        // would be called into unloaded code.
        if (failure.empty() && editorHost.handlersRegistered() != 0)
            failure = "the closed editor left handlers in the host's run loop";

        return failure;
    }

    /** One instance: created and connected, activated and deactivated, its editor opened and
        closed, then torn down. */
    std::string runInstance (IPluginFactory& factory, const std::string& displayName)
    {
        Vst3::HostApplication host;
        std::string error;
        auto instance = Vst3::Instance::create (factory, &host, error);

        if (instance == nullptr)
            return error;

        if (! Vst3::startProcessing (*instance, 48000.0, 512))
            return "the component did not start processing";

        Vst3::stopProcessing (*instance);
        return openAndCloseEditor (*instance->controller, displayName);
    }

    /** One pass of the plug-in's life in a host, from loading the module to unloading it. */
    std::string runModuleCycle (const std::string& displayName)
    {
        std::string error;
        const auto module = Vst3::Module::load (quorelModulePath, error);

        if (module == nullptr)
            return error;

        auto factory = module->createFactory();
        auto failure = factory != nullptr ? runInstance (*factory, displayName) : "GetPluginFactory returned nothing";
        factory = nullptr;

        if (! module->unload() && failure.empty())
            failure = "ModuleExit failed";

        return failure;
    }
}

TEST (ModuleLifetime, LoadOpenCloseUnloadCyclesLeaveNothingBehind)
{
    installHostXErrorHandler();
    const XvfbServer server;
    ASSERT_TRUE (server.isRunning()) << server.failure();

    // JUCE opens its own connection to whatever display the process names.
    setenv ("DISPLAY", server.displayName().c_str(), 1);

    const auto cycles = cyclesToRun();
    int64_t afterWarmUp = 0;

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        const auto failure = runModuleCycle (server.displayName());
        ASSERT_EQ (failure, "") << "in cycle " << cycle;

        if (cycle == warmUpCycles)
            afterWarmUp = residentBytes();
    }

    const auto atEnd = residentBytes();
    std::printf ("%d cycles; resident memory after cycle %d: %.1f MiB, after the last: %.1f MiB; %d X errors ignored\n",
                 cycles, warmUpCycles, static_cast<double> (afterWarmUp) / 1048576.0,
                 static_cast<double> (atEnd) / 1048576.0, xErrorsSeen());

    if (cycles >= 5 * warmUpCycles && ! memoryIsInstrumented())
    {
        EXPECT_LT (atEnd - afterWarmUp, allowedGrowthBytes);
    }
}
