/*
 * Drives one VST3 plug-in through a host-side lifetime on Linux and reports the first failing step
 * as text. runVst3ModuleCycle loads the shared object and its factory, runWithFactory creates,
 * initialises, connects and activates the component and controller, and openAndCloseEditor embeds
 * the editor in an X11 window, turns the run loop and removes the view. The host objects live on
 * the stack of these calls with a fixed reference count, while plug-in objects sit in Owned
 * wrappers so every early return still releases them. Teardown mirrors setup in reverse.
 */
#include "Vst3ModuleCycle.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <vector>

using namespace Steinberg;

namespace
{
    bool sameIid (const TUID a, const TUID b) { return FUnknownPrivate::iidEqual (a, b); }

    // The host's objects live on the stack of one cycle and are never deleted by the plug-in.
    #define QUOREL_HOST_OWNED_REFCOUNT                    \
        uint32 PLUGIN_API addRef() override { return 1; } \
        uint32 PLUGIN_API release() override { return 1; }

    /** The event loop a Linux VST3 host must offer: JUCE hands it the file descriptors of its
        message queue and of its X connection, and expects onFDIsSet when one becomes readable. */
    class HostRunLoop final : public Linux::IRunLoop
    {
    public:
        // Entries are only appended, so registering the same pair twice gets it served twice per
        // turn.
        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
        {
            handlers.push_back ({ handler, fd });
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
        {
            handlers.erase (std::remove_if (handlers.begin(), handlers.end(),
                                            [handler] (const auto& h) { return h.handler == handler; }),
                            handlers.end());
            return kResultTrue;
        }

        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
        {
            // The last firing starts at registration time, so the first onTimer comes one interval
            // after registering.
            timers.push_back ({ handler, std::chrono::milliseconds (milliseconds), Clock::now() });
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
        {
            timers.erase (std::remove_if (timers.begin(), timers.end(),
                                          [handler] (const auto& t) { return t.handler == handler; }),
                          timers.end());
            return kResultTrue;
        }

        tresult PLUGIN_API queryInterface (const TUID requested, void** object) override
        {
            if (sameIid (requested, Linux::IRunLoop_iid) || sameIid (requested, FUnknown_iid))
            {
                *object = this;
                return kResultOk;
            }
            *object = nullptr;
            return kNoInterface;
        }

        QUOREL_HOST_OWNED_REFCOUNT

        /** One turn: wait briefly for a readable descriptor, serve it, then the timers that are due.
            Handlers may register and unregister during a callback, so each turn works on a copy. */
        void turn (int waitMs)
        {
            // The copy keeps the indices of fds and current aligned even when a callback changes
            // the live list.
            auto current = handlers;
            std::vector<pollfd> fds;
            for (const auto& h : current)
                fds.push_back ({ h.fd, POLLIN, 0 });

            // With no descriptor registered nothing waits at all, so a turn then returns at once
            // apart from due timers; a poll timeout or error serves no descriptor.
            if (! fds.empty() && poll (fds.data(), fds.size(), waitMs) > 0)
                for (size_t i = 0; i < fds.size(); ++i)
                    if ((fds[i].revents & POLLIN) != 0 && isRegistered (current[i]))
                        current[i].handler->onFDIsSet (current[i].fd);

            // Timers are checked once per turn, so a timer fires at most once a turn however far
            // behind it is.
            const auto now = Clock::now();
            auto dueTimers = timers;
            for (auto& t : dueTimers)
                if (now - t.last >= t.interval && isRegistered (t.handler))
                {
                    // The live entry is updated before the call, so a timer that unregisters
                    // itself inside onTimer leaves nothing to update afterwards.
                    setLastFired (t.handler, now);
                    t.handler->onTimer();
                }
        }

        bool isIdle() const noexcept { return handlers.empty() && timers.empty(); }

    private:
        using Clock = std::chrono::steady_clock;

        struct Handler
        {
            Linux::IEventHandler* handler;
            Linux::FileDescriptor fd;
        };

        struct Timer
        {
            Linux::ITimerHandler* handler;
            std::chrono::milliseconds interval;
            Clock::time_point last;
        };

        // A descriptor entry counts as still registered only with both the same handler and the
        // same descriptor.
        bool isRegistered (const Handler& h) const
        {
            return std::any_of (handlers.begin(), handlers.end(),
                                [&h] (const auto& other) { return other.handler == h.handler && other.fd == h.fd; });
        }

        bool isRegistered (Linux::ITimerHandler* handler) const
        {
            return std::any_of (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; });
        }

        void setLastFired (Linux::ITimerHandler* handler, Clock::time_point when)
        {
            for (auto& t : timers)
                if (t.handler == handler)
                    t.last = when;
        }

        std::vector<Handler> handlers;
        std::vector<Timer> timers;
    };

    /** The window frame around the editor: it follows the editor's size and hands out the run loop. */
    class HostFrame final : public IPlugFrame
    {
    public:
        HostFrame (HostRunLoop& loop, Display* d, Window w) : runLoop (loop), display (d), window (w) {}

        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
        {
            if (view == nullptr || newSize == nullptr || newSize->getWidth() <= 0 || newSize->getHeight() <= 0)
                return kInvalidArgument;

            // The X window is resized and flushed to the server first; only then is the view told,
            // and its answer becomes the frame's answer.
            XResizeWindow (display, window, static_cast<unsigned> (newSize->getWidth()), static_cast<unsigned> (newSize->getHeight()));
            XFlush (display);
            return view->onSize (newSize);
        }

        tresult PLUGIN_API queryInterface (const TUID requested, void** object) override
        {
            if (sameIid (requested, IPlugFrame_iid) || sameIid (requested, FUnknown_iid))
            {
                *object = static_cast<IPlugFrame*> (this);
                return kResultOk;
            }
            // A plug-in asks its frame for the run loop, so the frame hands out the loop it was
            // built with.
            if (sameIid (requested, Linux::IRunLoop_iid))
            {
                *object = &runLoop;
                return kResultOk;
            }
            *object = nullptr;
            return kNoInterface;
        }

        QUOREL_HOST_OWNED_REFCOUNT

    private:
        HostRunLoop& runLoop;
        Display* display;
        Window window;
    };

    class HostApplication final : public Vst::IHostApplication
    {
    public:
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            // String128 holds 128 UTF-16 units; the name and its terminator are copied in one
            // piece.
            const char16_t text[] = u"Quorel lifetime host";
            std::memcpy (name, text, sizeof (text));
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
        {
            *object = nullptr;
            return kResultFalse;
        }

        tresult PLUGIN_API queryInterface (const TUID requested, void** object) override
        {
            if (sameIid (requested, Vst::IHostApplication_iid) || sameIid (requested, FUnknown_iid))
            {
                *object = this;
                return kResultOk;
            }
            *object = nullptr;
            return kNoInterface;
        }

        QUOREL_HOST_OWNED_REFCOUNT
    };

    // Returns null both for a null object and for any answer other than kResultOk, so callers test
    // only the pointer; the reference a successful query adds belongs to the caller.
    template <typename Interface>
    Interface* query (FUnknown* object, const TUID iid)
    {
        void* result = nullptr;
        if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
            return nullptr;
        return static_cast<Interface*> (result);
    }

    // The factory takes class and interface IDs as character pointers, so a 16-byte TUID is passed
    // by address as one.
    const char* asFid (const TUID id) { return reinterpret_cast<const char*> (id); }

    /** Releases a plug-in object when the cycle leaves its scope, whichever way it leaves. */
    template <typename Interface>
    struct Owned
    {
        Interface* object = nullptr;
        // Releases once at scope exit; code that releases earlier sets object to null so it is not
        // released twice.
        ~Owned() { if (object != nullptr) object->release(); }
        Interface* operator->() const { return object; }
    };

    // Returns an empty string on success, else the first failing step.
    std::string openAndCloseEditor (Vst::IEditController& controller, Display* display, int runLoopTurns)
    {
        HostRunLoop runLoop;
        Owned<IPlugView> view { controller.createView (Vst::ViewType::kEditor) };
        if (view.object == nullptr)
            return "the controller made no editor view";
        if (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return "the view does not embed in an X11 window";

        ViewRect size;
        // The editor must report exactly 460 by 180 before attaching; any other size counts as a
        // failure.
        if (view->getSize (&size) != kResultOk || size.getWidth() != 460 || size.getHeight() != 180)
            return "the view is not 460 by 180";

        const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0,
                                                 static_cast<unsigned> (size.getWidth()),
                                                 static_cast<unsigned> (size.getHeight()), 0, 0, 0);
        XMapWindow (display, parent);
        // XSync waits until the server has made and mapped the window, so the ID handed to
        // attached names an existing window.
        XSync (display, False);

        HostFrame frame (runLoop, display, parent);
        std::string failure;

        // The frame is set before attached, so resize requests made while attaching already reach
        // the host; the chain stops at the first refusal.
        if (view->setFrame (&frame) != kResultOk)
            failure = "the view refused its frame";
        else if (view->attached (reinterpret_cast<void*> (parent), kPlatformTypeX11EmbedWindowID) != kResultOk)
            failure = "the view did not attach to the window";
        else
        {
            // Each turn waits up to 5 ms for a descriptor; removed is called only after all turns.
            for (int i = 0; i < runLoopTurns; ++i)
                runLoop.turn (5);

            if (view->removed() != kResultOk)
                failure = "the view did not detach";
        }

        // Clearing the frame and releasing the view happen on every path, a failed attach
        // included; nulling object keeps Owned from releasing a second time.
        view->setFrame (nullptr);
        view->release();
        view.object = nullptr;

        // Checked after the view is released, so handlers the view drops on destruction are not
        // counted; an earlier failure keeps its own message.
        if (failure.empty() && ! runLoop.isIdle())
            failure = "the closed editor left handlers in the host's run loop";

        XDestroyWindow (display, parent);
        XSync (display, False);
        return failure;
    }

    // Owned wrappers release every created or queried object at scope exit, after the terminate
    // calls, in reverse declaration order.
    std::string runWithFactory (IPluginFactory& factory, Display* display, int runLoopTurns)
    {
        HostApplication host;

        TUID componentId {};
        bool found = false;
        // Every class is read, so with several audio module classes the last one found is used.
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (componentId, info.cid, sizeof (TUID));
                found = true;
            }
        }
        if (! found)
            return "the factory has no audio module class";

        Owned<Vst::IComponent> component;
        // The new object is written straight into component.object, so Owned releases it on every
        // later return.
        if (factory.createInstance (asFid (componentId), asFid (Vst::IComponent_iid), reinterpret_cast<void**> (&component.object)) != kResultOk
            || component.object == nullptr)
            return "the component was not created";
        if (component->initialize (&host) != kResultOk)
            return "the component did not initialise";

        TUID controllerId {};
        Owned<Vst::IEditController> controller;
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (asFid (controllerId), asFid (Vst::IEditController_iid), reinterpret_cast<void**> (&controller.object)) != kResultOk
            || controller.object == nullptr)
        {
            component->terminate();
            return "the edit controller was not created";
        }
        controller->initialize (&host);

        // A missing interface leaves a null pointer, caught below; a found one carries a reference
        // that Owned gives back.
        Owned<Vst::IConnectionPoint> componentPoint { query<Vst::IConnectionPoint> (component.object, Vst::IConnectionPoint_iid) };
        Owned<Vst::IConnectionPoint> controllerPoint { query<Vst::IConnectionPoint> (controller.object, Vst::IConnectionPoint_iid) };
        Owned<Vst::IAudioProcessor> processor { query<Vst::IAudioProcessor> (component.object, Vst::IAudioProcessor_iid) };
        std::string failure;

        if (componentPoint.object == nullptr || controllerPoint.object == nullptr || processor.object == nullptr)
            failure = "the component or controller lacks an interface";
        else
        {
            // Connected in both directions so each side can send messages to the other.
            componentPoint->connect (controllerPoint.object);
            controllerPoint->connect (componentPoint.object);

            // Real-time processing of 32-bit samples, at most 512 samples per block, at 48000 Hz.
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
            // setupProcessing must succeed before setActive is tried; deactivation follows only a
            // successful activation, so the editor below meets an inactive component.
            if (processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
                failure = "the component did not activate";
            else
                component->setActive (false);

            if (failure.empty())
                failure = openAndCloseEditor (*controller.object, display, runLoopTurns);

            componentPoint->disconnect (controllerPoint.object);
            controllerPoint->disconnect (componentPoint.object);
        }

        // The controller is terminated before the component, the reverse of their initialisation.
        controller->terminate();
        component->terminate();
        return failure;
    }
}

std::string runVst3ModuleCycle (const std::string& modulePath, Display* display, int runLoopTurns)
{
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than
    // mid-cycle; RTLD_LOCAL keeps the module's symbols out of the global scope.
    auto* module = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return std::string ("dlopen failed: ") + dlerror();

    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();
    using FactoryFunction = IPluginFactory* (*)();
    auto moduleEntry = reinterpret_cast<EntryFunction> (dlsym (module, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ExitFunction> (dlsym (module, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (module, "GetPluginFactory"));

    std::string failure;
    if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr)
        failure = "the module lacks an entry point";
    else if (! moduleEntry (module))
        failure = "ModuleEntry failed";
    else
    {
        if (auto* factory = getFactory())
        {
            failure = runWithFactory (*factory, display, runLoopTurns);
            // The factory is released while the module is still entered, before ModuleExit.
            factory->release();
        }
        else
        {
            failure = "GetPluginFactory returned nothing";
        }

        // ModuleExit runs whenever ModuleEntry succeeded, even after a failed cycle; its failure
        // is added only when nothing failed before, so the first failure is returned.
        if (! moduleExit())
            failure += failure.empty() ? "ModuleExit failed" : "";
    }

    dlclose (module);
    return failure;
}
