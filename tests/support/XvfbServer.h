#pragma once

#include <sys/types.h>

#include <string>

/** A private X server for this process, started with Xvfb on a display number that no other
    server uses (Xvfb picks it and reports it), so that tests running side by side never meet.
    The server stops when the object goes, and by itself if the thread that started it dies
    first, so a crashing test leaves no server behind. */
class XvfbServer
{
public:
    XvfbServer();
    ~XvfbServer();

    bool isRunning() const noexcept { return ! display.empty(); }

    /** The display name, such as ":3", or empty if the server could not start. */
    const std::string& displayName() const noexcept { return display; }

    /** Why the server is not running. */
    const std::string& failure() const noexcept { return reason; }

    XvfbServer (const XvfbServer&) = delete;
    XvfbServer& operator= (const XvfbServer&) = delete;

private:
    void stop();

    pid_t pid = -1;
    std::string display;
    std::string reason;
};
