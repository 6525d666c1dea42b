# quorel_vst3_module: the host side of VST3 for tests and benchmarks (support/Vst3Module.h), with
# the few files of the VST3 SDK that a host compiles in (FUnknown's helpers and the interface IDs),
# taken from the SDK that JUCE bundles so that host and plug-in agree on every interface. Linux only,
# since it loads modules as Linux hosts do.
set(QUOREL_BUNDLED_VST3_SDK "${QUOREL_JUCE_DIR}/modules/juce_audio_processors/format_types/VST3_SDK")

add_library(quorel_vst3_module STATIC
    "${CMAKE_CURRENT_LIST_DIR}/Vst3Module.cpp"
    "${QUOREL_BUNDLED_VST3_SDK}/pluginterfaces/base/funknown.cpp"
    "${QUOREL_BUNDLED_VST3_SDK}/pluginterfaces/base/coreiids.cpp"
    "${QUOREL_BUNDLED_VST3_SDK}/public.sdk/source/vst/vstinitiids.cpp")
target_include_directories(quorel_vst3_module PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_include_directories(quorel_vst3_module SYSTEM PUBLIC "${QUOREL_BUNDLED_VST3_SDK}")
target_link_libraries(quorel_vst3_module PUBLIC ${CMAKE_DL_LIBS})
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/Vst3Module.cpp" PROPERTIES COMPILE_OPTIONS "${QUOREL_TEST_WARNINGS}")

# quorel_vst3_editor_host: what a Linux host adds to show a plug-in's editor: a private Xvfb, the
# host's X window to embed the view in, and the frame with the run loop that serves the plug-in's
# timers and file descriptors on the caller's thread.
find_package(X11 REQUIRED)

add_library(quorel_vst3_editor_host STATIC
    "${CMAKE_CURRENT_LIST_DIR}/EditorHost.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParentWindow.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/XvfbServer.cpp")
target_link_libraries(quorel_vst3_editor_host PUBLIC quorel_vst3_module PRIVATE X11::X11)
target_compile_options(quorel_vst3_editor_host PRIVATE ${QUOREL_TEST_WARNINGS})
