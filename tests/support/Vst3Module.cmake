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
