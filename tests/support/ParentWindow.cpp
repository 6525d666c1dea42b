/*
 * Opens its own X connection and creates, maps and syncs a black top-level window, so the server
 * knows the window before its ID is handed to a plug-in that uses another connection. resize,
 * children and showsOneChild ask the server directly and sync around each request. A process-wide
 * handler counts X errors in an atomic counter rather than letting them end the process. If the
 * display cannot be opened, the window stays 0 and every member returns early or reports nothing.
 */
#include "ParentWindow.h"

#include <X11/Xlib.h>

#include <atomic>

namespace
{
    std::atomic<int> errorsSeen { 0 };

    int countError (Display*, XErrorEvent*)
    {
        ++errorsSeen;
        return 0;
    }
}

void installHostXErrorHandler()
{
    XSetErrorHandler (countError);
}

int xErrorsSeen()
{
    return errorsSeen.load();
}

ParentWindow::ParentWindow (const std::string& displayName, int width, int height)
{
    display = XOpenDisplay (displayName.c_str());

    if (display == nullptr)
        return;

    const auto screen = DefaultScreen (display);
    window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0,
                                  static_cast<unsigned int> (width), static_cast<unsigned int> (height), 0,
                                  BlackPixel (display, screen), BlackPixel (display, screen));
    XMapWindow (display, window);
    // Without this sync the window might not yet exist on the server when a plug-in tries to embed
    // into it.
    XSync (display, False);
}

ParentWindow::~ParentWindow()
{
    if (display == nullptr)
        return;

    if (window != 0)
        XDestroyWindow (display, window);

    XCloseDisplay (display);
}

void ParentWindow::resize (int width, int height)
{
    if (display == nullptr || window == 0)
        return;

    XResizeWindow (display, window, static_cast<unsigned int> (width), static_cast<unsigned int> (height));
    XSync (display, False);
}

std::vector<ParentWindow::Child> ParentWindow::children() const
{
    std::vector<Child> result;

    if (display == nullptr || window == 0)
        return result;

    // The plug-in may destroy a child between listing it and reading it; the host's error
    // handler lets that pass.
    XSync (display, False);

    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;

    // XQueryTree returns zero on failure, and the child list it allocates must be freed with
    // XFree.
    if (XQueryTree (display, window, &root, &parent, &list, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};

            // A child destroyed since the listing makes this call fail; the error goes to the
            // counting handler and the child is left out.
            if (XGetWindowAttributes (display, list[i], &attributes) != 0)
                result.push_back ({ attributes.width, attributes.height, attributes.map_state == IsViewable });
        }

        if (list != nullptr)
            XFree (list);
    }

    // Flushes any errors this query caused, so that they are counted before the caller looks at
    // xErrorsSeen.
    XSync (display, False);
    return result;
}

bool ParentWindow::showsOneChild (int width, int height) const
{
    const auto inside = children();
    // Mapped means IsViewable, which needs both the child and this window to be mapped.
    return inside.size() == 1 && inside[0].mapped && inside[0].width == width && inside[0].height == height;
}
