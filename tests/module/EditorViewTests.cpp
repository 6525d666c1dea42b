// The plug-in's window as a Linux host shows it: the edit controller's view embedded in an X window
// of the host's own, on a private X server, with the host's run loop serving the plug-in's events.

#include "EditorHost.h"
#include "LoadedModule.h"
#include "ParentWindow.h"
#include "XvfbServer.h"

#include <cstdlib>
#include <sstream>

using namespace Steinberg;
using namespace std::chrono_literals;

namespace
{
    std::string describe (const ViewRect& rect)
    {
        std::ostringstream text;
        text << '(' << rect.left << ", " << rect.top << ")-(" << rect.right << ", " << rect.bottom << ')';
        return text.str();
    }

    std::string describe (const std::vector<ParentWindow::Child>& children)
    {
        std::ostringstream text;
        text << children.size() << " child window(s)";

        for (const auto& child : children)
            text << ", " << child.width << 'x' << child.height << (child.mapped ? " shown" : " hidden");

        return text.str();
    }

    constexpr auto patience = 10s;  // only a stalled run loop or a missing window waits this long
}

class EditorView : public LoadedModule
{
protected:
    static void SetUpTestSuite()
    {
        installHostXErrorHandler();
        server = std::make_unique<XvfbServer>();

        // JUCE opens its own connection to whatever display the process names.
        if (server->isRunning())
            setenv ("DISPLAY", server->displayName().c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        server.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE (server->isRunning()) << server->failure();
        LoadedModule::SetUp();
    }

    void TearDown() override
    {
        // Everything the plug-in registered with the host's run loop it must take back before the
        // module goes; a handler left behind would be called into unloaded code.
        EXPECT_EQ (editorHost.handlersRegistered(), 0u);
        LoadedModule::TearDown();
    }

    FUnknown* hostContext() override { return static_cast<Vst::IHostApplication*> (&editorHost); }

    static inline std::unique_ptr<XvfbServer> server;
    EditorHost editorHost;
};

TEST_F (EditorView, IsOfferedOnlyAsTheEditorAndOnlyOnceAtATime)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (owned (instance->controller->createView ("settings")), nullptr);

    auto view = owned (instance->controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultFalse);

    // JUCE gives each processor one editor at a time.
    EXPECT_EQ (owned (instance->controller->createView (Vst::ViewType::kEditor)), nullptr);

    view = nullptr;
    EXPECT_NE (owned (instance->controller->createView (Vst::ViewType::kEditor)), nullptr);
}

TEST_F (EditorView, ShowsAFixed460By180WindowInsideTheHostsWindow)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    auto view = owned (instance->controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);

    // Hosts size their window before they attach the view, and JUCE can answer by then.
    ViewRect size;
    ASSERT_EQ (view->getSize (&size), kResultTrue);
    EXPECT_EQ (describe (size), describe ({ 0, 0, 460, 180 }));

    ParentWindow parent (server->displayName(), size.getWidth(), size.getHeight());
    ASSERT_TRUE (parent.isOpen());
    editorHost.setWindow (&parent);

    ASSERT_EQ (view->setFrame (&editorHost), kResultTrue);
    ASSERT_EQ (view->attached (reinterpret_cast<void*> (parent.id()), kPlatformTypeX11EmbedWindowID), kResultTrue);

    const auto shownAtItsSize = [&parent] { return parent.showsOneChild (460, 180); };

    EXPECT_TRUE (editorHost.pumpUntil (shownAtItsSize, patience)) << describe (parent.children());

    ASSERT_EQ (view->getSize (&size), kResultTrue);
    EXPECT_EQ (describe (size), describe ({ 0, 0, 460, 180 }));
    EXPECT_EQ (view->canResize(), kResultFalse);

    // Whatever size a host proposes, the view keeps its own, where the host put it.
    const struct
    {
        ViewRect proposed, kept;
    } constraints[] {
        { { 0, 0, 800, 600 }, { 0, 0, 460, 180 } },
        { { 0, 0, 100, 50 }, { 0, 0, 460, 180 } },
        { { 30, 40, 500, 300 }, { 30, 40, 490, 220 } },
    };

    for (const auto& constraint : constraints)
    {
        auto rect = constraint.proposed;
        EXPECT_EQ (view->checkSizeConstraint (&rect), kResultTrue);
        EXPECT_EQ (describe (rect), describe (constraint.kept)) << "proposed " << describe (constraint.proposed);
    }

    for (const auto& request : editorHost.resizeRequests())
        EXPECT_EQ (describe (request), describe ({ 0, 0, 460, 180 })) << "the view asked its frame for another size";

    // The window lives on the host's run loop: its refresh timer keeps arriving there.
    const auto served = editorHost.callbacksServed();
    EXPECT_TRUE (editorHost.pumpUntil ([&] { return editorHost.callbacksServed() >= served + 5; }, patience));

    EXPECT_EQ (view->removed(), kResultOk);
    EXPECT_TRUE (editorHost.pumpUntil ([&parent] { return parent.children().empty(); }, patience))
        << "after removed(): " << describe (parent.children());

    view->setFrame (nullptr);
    editorHost.setWindow (nullptr);
}
