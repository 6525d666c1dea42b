#pragma once

#include "Vst3Module.h"

#include <pluginterfaces/gui/iplugview.h>

#include <chrono>
#include <functional>
#include <vector>

class ParentWindow;

/** A host as far as a plug-in window on Linux needs one: a host context, a frame around the view,
    and the run loop that both hand out. The plug-in registers its file descriptors and timers with
    the run loop; the test's thread serves them in pumpUntil(), so that the plug-in's user
    interface runs on the test's thread and only while the test lets it. */
class EditorHost final : public Steinberg::Vst::IHostApplication,
                         public Steinberg::IPlugFrame,
                         public Steinberg::Linux::IRunLoop
{
public:
    EditorHost() = default;
    ~EditorHost();

    /** The host's window around the view, which the frame resizes when it grants the view a new
        size; null for none. It must stay open for as long as the view has this host as its frame. */
    void setWindow (ParentWindow* hostWindow) noexcept { window = hostWindow; }

    /** Serves ready file descriptors and due timers until `done` answers true, or until `timeout`
        has passed; answers whether `done` came true. */
    bool pumpUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout);

    /** How many callbacks the plug-in has received through the run loop so far. */
    int callbacksServed() const noexcept { return served; }
    size_t handlersRegistered() const noexcept { return eventHandlers.size() + timers.size(); }

    /** Every size the plug-in asked its frame for, in order. */
    const std::vector<Steinberg::ViewRect>& resizeRequests() const noexcept { return requests; }

    // IHostApplication
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID interfaceId, void** obj) override;

    // IPlugFrame
    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    // Linux::IRunLoop
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    // FUnknown, shared by all three interfaces
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceId, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return references.addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.release(); }

    EditorHost (const EditorHost&) = delete;
    EditorHost& operator= (const EditorHost&) = delete;

private:
    using Clock = std::chrono::steady_clock;

    struct EventHandler
    {
        Vst3::Ptr<Steinberg::Linux::IEventHandler> handler;
        Steinberg::Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Vst3::Ptr<Steinberg::Linux::ITimerHandler> handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    void serveReadyDescriptors (std::chrono::milliseconds wait);
    void serveDueTimers();

    std::vector<EventHandler> eventHandlers;
    std::vector<Timer> timers;
    std::vector<Steinberg::ViewRect> requests;
    ParentWindow* window = nullptr;
    int served = 0;
    Vst3::HostApplication application;
    Vst3::HostReferenceCount references;
};
