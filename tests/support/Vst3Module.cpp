/*
 * Implements a minimal host: a named host context that lends no objects, an in-memory stream,
 * module loading through dlopen and its three entry points, and instance setup. Instance::create
 * builds its steps in order: find the audio class, create and initialise the component, switch on
 * buses, create and initialise the controller, connect both ways, then pass the state. Any failure
 * returns null with a reason, and the destructor undoes only the steps that succeeded. Instances
 * and factories must be released before their Module unloads. startProcessing, processBlock and
 * stopProcessing are the calls made after setup.
 */
#include "Vst3Module.h"

#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace Vst3
{
    //==============================================================================
    tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
    {
        static constexpr char hostName[] = "Quorel test host";
        // String128 holds 128 UTF-16 units, so the buffer is zeroed first. The copy widens each
        // ASCII char and includes the terminating null from std::end.
        std::fill (name, name + 128, Vst::TChar (0));
        std::copy (std::begin (hostName), std::end (hostName), name);
        return kResultOk;
    }

    tresult PLUGIN_API HostApplication::createInstance (TUID, TUID, void** obj)
    {
        // Plug-ins connected directly to each other never need the host's messages or attributes.
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API HostApplication::queryInterface (const TUID interfaceId, void** obj)
    {
        // Each successful query adds a reference before handing out the pointer, as FUnknown
        // requires; the count never deletes anything.
        if (FUnknownPrivate::iidEqual (interfaceId, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (interfaceId, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    //==============================================================================
    tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
    {
        if (numBytes < 0)
            return kInvalidArgument;

        // The min guards against a position past the end after a seek. For example, with size 10
        // and position 14, available is 0, count is 0 and the read still succeeds with 0 bytes.
        const auto available = bytes.size() - std::min (position, bytes.size());
        const auto count = std::min (available, static_cast<size_t> (numBytes));

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, count);

        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32> (count);

        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
    {
        // A null buffer is accepted only for a zero-length write.
        if (numBytes < 0 || (numBytes > 0 && buffer == nullptr))
            return kInvalidArgument;

        const auto count = static_cast<size_t> (numBytes);

        // A write past the end grows the vector and zero-fills any gap. For example, with size 4
        // and position 6, writing 3 bytes gives size 9, with bytes 4 and 5 left zero.
        if (bytes.size() < position + count)
            bytes.resize (position + count);

        if (count > 0)
            std::memcpy (bytes.data() + position, buffer, count);

        position += count;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
    {
        // An unknown mode becomes base -1 and is rejected, as is any target before the start. A
        // target beyond the end is allowed, and the next write extends the data.
        const auto base = mode == kIBSeekSet   ? int64 (0)
                        : mode == kIBSeekCur ? static_cast<int64> (position)
                        : mode == kIBSeekEnd ? static_cast<int64> (bytes.size())
                                             : int64 (-1);

        if (base < 0 || base + pos < 0)
            return kInvalidArgument;

        position = static_cast<size_t> (base + pos);

        if (result != nullptr)
            *result = static_cast<int64> (position);

        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::tell (int64* pos)
    {
        if (pos == nullptr)
            return kInvalidArgument;

        *pos = static_cast<int64> (position);
        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::getStreamSize (int64& size)
    {
        size = static_cast<int64> (bytes.size());
        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::setStreamSize (int64 size)
    {
        if (size < 0)
            return kInvalidArgument;

        // Position is left as it was, so it may now lie past the end; reads then return 0 bytes.
        bytes.resize (static_cast<size_t> (size));
        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::queryInterface (const TUID interfaceId, void** obj)
    {
        if (FUnknownPrivate::iidEqual (interfaceId, IBStream::iid) || FUnknownPrivate::iidEqual (interfaceId, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }

        // The separate cast matters because, with two interface bases, the ISizeableStream pointer
        // differs from the IBStream one.
        if (FUnknownPrivate::iidEqual (interfaceId, ISizeableStream::iid))
        {
            addRef();
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    //==============================================================================
    std::unique_ptr<Module> Module::load (const std::string& path, std::string& error)
    {
        // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here
        // rather than in mid-test. RTLD_LOCAL keeps the module's symbols out of the global scope.
        auto* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            const auto* reason = dlerror();
            error = reason != nullptr ? reason : "dlopen failed";
            return {};
        }

        EntryPoints entry;
        entry.getPluginFactory = reinterpret_cast<EntryPoints::GetFactory> (dlsym (handle, "GetPluginFactory"));
        entry.moduleEntry = reinterpret_cast<EntryPoints::Entry> (dlsym (handle, "ModuleEntry"));
        entry.moduleExit = reinterpret_cast<EntryPoints::Exit> (dlsym (handle, "ModuleExit"));

        // All three entry points are required; each failure after dlopen closes the handle before
        // returning.
        if (entry.getPluginFactory == nullptr || entry.moduleEntry == nullptr || entry.moduleExit == nullptr)
        {
            error = "the module lacks GetPluginFactory, ModuleEntry or ModuleExit";
            dlclose (handle);
            return {};
        }

        // ModuleExit is not called when ModuleEntry refuses, only dlclose.
        if (! entry.moduleEntry (handle))
        {
            error = "ModuleEntry returned false";
            dlclose (handle);
            return {};
        }

        // The constructor is private, so std::make_unique cannot reach it.
        return std::unique_ptr<Module> (new Module (handle, entry));
    }

    Module::~Module()
    {
        unload();
    }

    bool Module::unload()
    {
        // The handle is nulled after the first unload, so a second call or the destructor returns
        // false without calling ModuleExit again.
        if (handle == nullptr)
            return false;

        // ModuleExit runs before dlclose because its code lives in the library.
        const auto exited = entry.moduleExit();
        dlclose (handle);
        handle = nullptr;
        return exited;
    }

    Ptr<IPluginFactory> Module::createFactory() const
    {
        // owned adopts the reference that GetPluginFactory returned without adding one.
        return owned (entry.getPluginFactory());
    }

    //==============================================================================
    namespace
    {
        // Takes the first class whose category is the audio module class and copies its ID into
        // the caller's TUID; classes such as the controller are skipped.
        bool findComponentClass (IPluginFactory& factory, TUID cid)
        {
            for (int32 i = 0; i < factory.countClasses(); ++i)
            {
                PClassInfo info {};

                if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                {
                    std::memcpy (cid, info.cid, sizeof (TUID));
                    return true;
                }
            }

            return false;
        }

        template <class Interface>
        Ptr<Interface> createObject (IPluginFactory& factory, const TUID cid)
        {
            void* object = nullptr;

            if (factory.createInstance (cid, Interface::iid, &object) != kResultOk || object == nullptr)
                return {};

            return owned (static_cast<Interface*> (object));
        }
    }

    std::unique_ptr<Instance> Instance::create (IPluginFactory& factory, FUnknown* hostContext, std::string& error)
    {
        // The instance exists before any step, so each early return destroys it, and its
        // destructor terminates only what the flags record.
        std::unique_ptr<Instance> instance (new Instance());

        TUID componentId {};

        if (! findComponentClass (factory, componentId))
        {
            error = "the factory lists no audio module class";
            return {};
        }

        instance->component = createObject<Vst::IComponent> (factory, componentId);

        if (instance->component == nullptr || instance->component->initialize (hostContext) != kResultOk)
        {
            error = "the component cannot be created or initialised";
            return {};
        }

        // The flag is set only after initialize succeeds; a failed initialize is never followed by
        // terminate.
        instance->componentInitialised = true;
        // May be null; this is checked after the buses are switched on.
        instance->processor = queryInterface<Vst::IAudioProcessor> (instance->component);

        // Hosts switch on the audio buses that the plug-in marks as active by default; a bus left
        // off gets silence in and has its output ignored.
        for (const auto direction : { Vst::kInput, Vst::kOutput })
        {
            for (int32 index = 0; index < instance->component->getBusCount (Vst::kAudio, direction); ++index)
            {
                Vst::BusInfo bus {};

                // The result of activateBus is not checked.
                if (instance->component->getBusInfo (Vst::kAudio, direction, index, bus) == kResultTrue
                    && (bus.flags & Vst::BusInfo::kDefaultActive) != 0)
                    instance->component->activateBus (Vst::kAudio, direction, index, true);
            }
        }

        TUID controllerId {};

        if (instance->processor == nullptr || instance->component->getControllerClassId (controllerId) != kResultOk)
        {
            error = "the component has no audio processor or names no controller";
            return {};
        }

        instance->controller = createObject<Vst::IEditController> (factory, controllerId);

        if (instance->controller == nullptr || instance->controller->initialize (hostContext) != kResultOk)
        {
            error = "the edit controller cannot be created or initialised";
            return {};
        }

        instance->controllerInitialised = true;
        instance->componentConnection = queryInterface<Vst::IConnectionPoint> (instance->component);
        instance->controllerConnection = queryInterface<Vst::IConnectionPoint> (instance->controller);

        // Each side must connect to the other; a failure in either direction fails the whole
        // setup.
        if (instance->componentConnection == nullptr || instance->controllerConnection == nullptr
            || instance->componentConnection->connect (instance->controllerConnection) != kResultOk
            || instance->controllerConnection->connect (instance->componentConnection) != kResultOk)
        {
            error = "component and controller cannot be connected";
            return {};
        }

        // A stack object is fine here because its reference count never deletes it.
        MemoryStream state;

        if (instance->component->getState (&state) == kResultOk)
        {
            // getState leaves the position at the end, so without rewinding setComponentState
            // would read nothing. A failed getState is not an error; the controller simply is not
            // told.
            state.seek (0, IBStream::kIBSeekSet, nullptr);
            instance->controller->setComponentState (&state);
        }

        return instance;
    }

    Instance::~Instance()
    {
        // Disconnects both sides before either object is terminated.
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
        }

        componentConnection = nullptr;
        controllerConnection = nullptr;

        // The controller is terminated before the component, the reverse of the order they were
        // created in.
        if (controllerInitialised)
            controller->terminate();

        if (componentInitialised)
            component->terminate();

        controller = nullptr;
        processor = nullptr;
        component = nullptr;
    }

    //==============================================================================
    bool startProcessing (Instance& instance, double sampleRate, int maxSamplesPerBlock)
    {
        Vst::ProcessSetup setup {};
        setup.processMode = Vst::kRealtime;
        setup.symbolicSampleSize = Vst::kSample32;
        setup.maxSamplesPerBlock = maxSamplesPerBlock;
        setup.sampleRate = sampleRate;

        // Short-circuits: if setupProcessing is refused, setActive and setProcessing are never
        // called.
        return instance.processor->setupProcessing (setup) == kResultOk
            && instance.component->setActive (true) == kResultOk
            && instance.processor->setProcessing (true) == kResultOk;
    }

    void stopProcessing (Instance& instance)
    {
        // Results are ignored, so shutting down cannot fail.
        instance.processor->setProcessing (false);
        instance.component->setActive (false);
    }

    tresult processBlock (Vst::IAudioProcessor& processor,
                          float* const* inputs,
                          float* const* outputs,
                          int numChannels,
                          int numSamples)
    {
        Vst::AudioBusBuffers inputBus {};
        inputBus.numChannels = numChannels;
        // AudioBusBuffers takes non-const pointers, hence the cast.
        inputBus.channelBuffers32 = const_cast<Vst::Sample32**> (inputs);

        Vst::AudioBusBuffers outputBus {};
        outputBus.numChannels = numChannels;
        outputBus.channelBuffers32 = const_cast<Vst::Sample32**> (outputs);

        // Zero-initialised, so the event lists, parameter changes and process context are all
        // null.
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;

        return processor.process (data);
    }
}
