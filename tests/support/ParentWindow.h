#pragma once

#include <string>
#include <vector>

/** Keeps X errors from ending the process, as a host does: inside a plug-in JUCE installs no X
    error handler of its own, and Xlib's default one exits. Some errors are harmless here: JUCE's
    windows name atoms that only a window manager creates, and a private server has none. Counts
    the errors instead. */
void installHostXErrorHandler();
int xErrorsSeen();

/** The window a host embeds a plug-in's view in, on its own connection to the X server, and a
    look at the windows that the plug-in puts inside it. */
class ParentWindow
{
public:
    ParentWindow (const std::string& displayName, int width, int height);
    ~ParentWindow();

    bool isOpen() const noexcept { return window != 0; }

    /** The X window ID, as IPlugView::attached takes it for kPlatformTypeX11EmbedWindowID. */
    unsigned long id() const noexcept { return window; }

    /** Gives the window a new size, as a host does when it grants a view's request. */
    void resize (int width, int height);

    struct Child
    {
        int width = 0, height = 0;
        bool mapped = false;
    };

    /** The windows directly inside this one, as the server sees them now. */
    std::vector<Child> children() const;

    /** Whether exactly one window is inside this one, shown, at the given size. */
    bool showsOneChild (int width, int height) const;

    ParentWindow (const ParentWindow&) = delete;
    ParentWindow& operator= (const ParentWindow&) = delete;

private:
    struct _XDisplay* display = nullptr;
    unsigned long window = 0;
};
