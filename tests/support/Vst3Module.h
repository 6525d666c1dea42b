#pragma once

// A built VST3 module, loaded and driven as a Linux host drives it: dlopen, ModuleEntry,
// GetPluginFactory, the component and its edit controller created and connected through the VST3
// interfaces only. Nothing here knows the plug-in's own code or any test framework, so that tests
// and benchmarks alike see exactly what a host sees.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vst3
{
    template <class Interface>
    using Ptr = Steinberg::IPtr<Interface>;

    /** The interface `Interface` of `object`, or null; the result holds its own reference. */
    template <class Interface>
    Ptr<Interface> queryInterface (Steinberg::FUnknown* object)
    {
        void* result = nullptr;

        if (object == nullptr || object->queryInterface (Interface::iid, &result) != Steinberg::kResultOk)
            return {};

        return Steinberg::owned (static_cast<Interface*> (result));
    }

    /** Reference counting for host objects that the host owns and outlives every plug-in object:
        the count is kept for form's sake and never deletes anything. */
    class HostReferenceCount
    {
    public:
        Steinberg::uint32 addRef() noexcept { return ++count; }
        Steinberg::uint32 release() noexcept { return --count; }

    private:
        std::atomic<Steinberg::uint32> count { 1 };
    };

    /** The least a host context can be: a name, and no objects of its own to lend. */
    class HostApplication final : public Steinberg::Vst::IHostApplication
    {
    public:
        Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
        Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID interfaceId, void** obj) override;

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceId, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return references.addRef(); }
        Steinberg::uint32 PLUGIN_API release() override { return references.release(); }

    private:
        HostReferenceCount references;
    };

    /** A byte stream in memory, as a host hands one to getState and setState; sizeable, as most
        hosts' streams are. */
    class MemoryStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
    {
    public:
        MemoryStream() = default;
        explicit MemoryStream (std::vector<uint8_t> initialBytes) : bytes (std::move (initialBytes)) {}

        const std::vector<uint8_t>& data() const noexcept { return bytes; }

        Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
        Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
        Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
        Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;
        Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
        Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceId, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return references.addRef(); }
        Steinberg::uint32 PLUGIN_API release() override { return references.release(); }

    private:
        std::vector<uint8_t> bytes;
        size_t position = 0;
        HostReferenceCount references;
    };

    /** The three entry points of a loaded module. */
    struct EntryPoints
    {
        using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*) ();
        using Entry = bool (*) (void*);
        using Exit = bool (*) ();

        GetFactory getPluginFactory = nullptr;
        Entry moduleEntry = nullptr;
        Exit moduleExit = nullptr;
    };

    /** A module loaded as Linux hosts load one: dlopen, then ModuleEntry with the library handle.
        unload(), or else the destructor, calls ModuleExit and then dlclose, so every factory and
        every object made from it must be released before the module goes. */
    class Module
    {
    public:
        /** Null, with the reason in `error`, when the file cannot be loaded, lacks an entry point
            or refuses ModuleEntry. */
        static std::unique_ptr<Module> load (const std::string& path, std::string& error);

        ~Module();

        /** A new factory from GetPluginFactory; the caller's reference. */
        Ptr<Steinberg::IPluginFactory> createFactory() const;

        /** ModuleExit, then dlclose; answers what ModuleExit answered. Once only: the module is
            gone afterwards, and the destructor does nothing more. */
        bool unload();

        const EntryPoints& entryPoints() const noexcept { return entry; }
        void* libraryHandle() const noexcept { return handle; }

        Module (const Module&) = delete;
        Module& operator= (const Module&) = delete;

    private:
        Module (void* libraryHandle, EntryPoints entryPoints) : handle (libraryHandle), entry (entryPoints) {}

        void* handle = nullptr;
        EntryPoints entry;
    };

    /** One plug-in instance as a host sets it up: the factory's audio module class created and
        initialised with the host context, its default-active audio buses switched on, the edit
        controller that it names created and initialised likewise, the two connected to each other
        directly, and the controller told the component's state. The destructor undoes it all in
        the reverse order. */
    class Instance
    {
    public:
        static std::unique_ptr<Instance> create (Steinberg::IPluginFactory& factory,
                                                 Steinberg::FUnknown* hostContext,
                                                 std::string& error);
        ~Instance();

        Ptr<Steinberg::Vst::IComponent> component;
        Ptr<Steinberg::Vst::IAudioProcessor> processor;
        Ptr<Steinberg::Vst::IEditController> controller;

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

    private:
        Instance() = default;

        Ptr<Steinberg::Vst::IConnectionPoint> componentConnection;
        Ptr<Steinberg::Vst::IConnectionPoint> controllerConnection;
        bool componentInitialised = false;
        bool controllerInitialised = false;
    };

    /** setupProcessing (realtime, 32-bit float), then setActive and setProcessing; false if the
        plug-in refuses any of them. */
    bool startProcessing (Instance& instance, double sampleRate, int maxSamplesPerBlock);

    /** setProcessing (false), then setActive (false). */
    void stopProcessing (Instance& instance);

    /** One block through IAudioProcessor::process: one input and one output bus with
        `numChannels` channels each, no events, no parameter changes, no process context. The
        output channels may be the input channels themselves, as hosts that process in place pass. */
    Steinberg::tresult processBlock (Steinberg::Vst::IAudioProcessor& processor,
                                     float* const* inputs,
                                     float* const* outputs,
                                     int numChannels,
                                     int numSamples);
}
