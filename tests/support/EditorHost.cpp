/*
 * Implements the editor-test host: one object is host application, frame and Linux run loop, and
 * the plug-in's run-loop callbacks run only inside pumpUntil on the calling thread. Registered
 * descriptors and timers are held through Vst3::Ptr until they are unregistered or the host is
 * destroyed. pumpUntil alternates a bounded poll of the descriptors with a pass over due timers,
 * and both passes serve a snapshot while rechecking the live lists before each callback. Resize
 * requests are recorded and, when a window is set, applied to it before the view is told.
 */
#include "EditorHost.h"

#include "ParentWindow.h"

#include <poll.h>

#include <algorithm>

using namespace Steinberg;

// The bundled SDK defines the interface IDs of the view and the run loop in no source file of its
// own, so the host side defines the ones it uses here.
namespace Steinberg
{
    DEF_CLASS_IID (IPlugView)
    DEF_CLASS_IID (IPlugFrame)
    DEF_CLASS_IID (Linux::IEventHandler)
    DEF_CLASS_IID (Linux::ITimerHandler)
    DEF_CLASS_IID (Linux::IRunLoop)
}

EditorHost::~EditorHost()
{
    // The lists are emptied in the body, so the handler references go before the members declared
    // after them are destroyed.
    eventHandlers.clear();
    timers.clear();
}

bool EditorHost::pumpUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;

    // done is asked before each round, so a condition already true returns true without serving
    // anything.
    while (! done())
    {
        const auto now = Clock::now();

        if (now >= deadline)
            return false;

        // The wait is capped at 10 ms and at the time left, then cut to the nearest timer: with 40
        // ms left and a timer due in 3 ms, poll waits 3 ms; an overdue timer makes it 0.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - now);
        wait = std::min (wait, std::chrono::milliseconds (10));

        for (const auto& timer : timers)
            wait = std::min (wait, std::max (std::chrono::milliseconds (0),
                                             std::chrono::duration_cast<std::chrono::milliseconds> (timer.due - now)));

        serveReadyDescriptors (wait);
        serveDueTimers();
    }

    return true;
}

void EditorHost::serveReadyDescriptors (std::chrono::milliseconds wait)
{
    // The handlers as they were when polled: each keeps its own reference while it is served.
    const auto polledHandlers = eventHandlers;
    std::vector<pollfd> descriptors;

    for (const auto& entry : polledHandlers)
        descriptors.push_back ({ entry.fd, POLLIN, 0 });

    if (descriptors.empty())
    {
        // With nothing registered poll only sleeps for the wait, so the loop does not spin.
        poll (nullptr, 0, static_cast<int> (wait.count()));
        return;
    }

    if (poll (descriptors.data(), descriptors.size(), static_cast<int> (wait.count())) <= 0)
        return;

    for (size_t i = 0; i < descriptors.size(); ++i)
    {
        // Hang-up and error also wake the handler, so it can notice a closed descriptor.
        if ((descriptors[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;

        // A callback may unregister handlers, its own included; serve only what is still registered.
        const auto& polled = polledHandlers[i];
        const auto stillRegistered = std::any_of (eventHandlers.begin(), eventHandlers.end(), [&] (const EventHandler& e)
        {
            return e.handler == polled.handler && e.fd == polled.fd;
        });

        if (! stillRegistered)
            continue;

        polled.handler->onFDIsSet (polled.fd);
        ++served;
    }
}

void EditorHost::serveDueTimers()
{
    const auto now = Clock::now();
    std::vector<Vst3::Ptr<Linux::ITimerHandler>> due;

    for (auto& timer : timers)
    {
        // Due timers are rescheduled from now, not from their old due time, so a pump that ran
        // late fires each timer once instead of catching up.
        if (timer.due <= now)
        {
            due.push_back (timer.handler);
            timer.due = now + timer.interval;
        }
    }

    for (const auto& handler : due)
    {
        // A callback may unregister other timers; those are skipped even when they were due.
        const auto stillRegistered = std::any_of (timers.begin(), timers.end(), [&] (const Timer& t) { return t.handler == handler; });

        if (stillRegistered)
        {
            handler->onTimer();
            ++served;
        }
    }
}

tresult PLUGIN_API EditorHost::getName (Vst::String128 name)
{
    return application.getName (name);
}

tresult PLUGIN_API EditorHost::createInstance (TUID cid, TUID interfaceId, void** obj)
{
    return application.createInstance (cid, interfaceId, obj);
}

tresult PLUGIN_API EditorHost::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;

    // Every request is recorded, refused ones included, before it is checked.
    requests.push_back (*newSize);

    if (newSize->getWidth() <= 0 || newSize->getHeight() <= 0)
        return kInvalidArgument;

    // A host that grants a size gives its window that size and then tells the view so.
    if (window != nullptr)
        window->resize (newSize->getWidth(), newSize->getHeight());

    return view->onSize (newSize);
}

tresult PLUGIN_API EditorHost::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    eventHandlers.push_back ({ Vst3::Ptr<Linux::IEventHandler> (handler), fd });
    return kResultTrue;
}

tresult PLUGIN_API EditorHost::unregisterEventHandler (Linux::IEventHandler* handler)
{
    const auto before = eventHandlers.size();
    eventHandlers.erase (std::remove_if (eventHandlers.begin(), eventHandlers.end(),
                                         [handler] (const EventHandler& e) { return e.handler == handler; }),
                         eventHandlers.end());
    // All entries of the handler go at once; kResultFalse means it had none.
    return eventHandlers.size() < before ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API EditorHost::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // A zero interval is refused; the first firing comes one interval after registering.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    const auto interval = std::chrono::milliseconds (milliseconds);
    timers.push_back ({ Vst3::Ptr<Linux::ITimerHandler> (handler), interval, Clock::now() + interval });
    return kResultTrue;
}

tresult PLUGIN_API EditorHost::unregisterTimer (Linux::ITimerHandler* handler)
{
    const auto before = timers.size();
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }),
                  timers.end());
    return timers.size() < before ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API EditorHost::queryInterface (const TUID interfaceId, void** obj)
{
    void* result = nullptr;

    // The base interface maps to the IHostApplication side, so FUnknown always gets the same
    // pointer.
    if (FUnknownPrivate::iidEqual (interfaceId, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (interfaceId, FUnknown::iid))
        result = static_cast<Vst::IHostApplication*> (this);
    else if (FUnknownPrivate::iidEqual (interfaceId, IPlugFrame::iid))
        result = static_cast<IPlugFrame*> (this);
    else if (FUnknownPrivate::iidEqual (interfaceId, Linux::IRunLoop::iid))
        result = static_cast<Linux::IRunLoop*> (this);

    *obj = result;

    if (result == nullptr)
        return kNoInterface;

    // A successful query adds a reference, which the caller gives back with release.
    addRef();
    return kResultOk;
}
