#pragma once

#include <string>
#include <sys/types.h>

/** A private X server (Xvfb) for the lifetime of the object, on a display number that the server
    itself picks among the free ones. It is stopped by the destructor, and it stops by itself if the
    test process dies first, so a failing or crashing test leaves no server behind. */
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    bool isRunning() const noexcept { return server > 0 && ! name.empty(); }
    const std::string& getName() const noexcept { return name; }  // e.g. ":12"

    VirtualDisplay (const VirtualDisplay&) = delete;
    VirtualDisplay& operator= (const VirtualDisplay&) = delete;

private:
    pid_t server = -1;
    std::string name;
};
