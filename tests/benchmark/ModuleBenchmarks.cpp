// The built modules as a host meets them, the reader beside the bare JUCE plug-in: loading the module
// and reading its factory, and creating and activating one instance. Wall-clock time, since that is
// what the host waits for, whichever thread JUCE does the work on.

#include "BenchmarkSummary.h"
#include "Vst3Module.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace Steinberg;

namespace
{
    const char* const readerModule = QUOREL_READER_MODULE;
    const char* const bareModule = QUOREL_BARE_MODULE;

    // What a host reads before it shows the plug-in in its list.
    int readFactory (IPluginFactory& factory)
    {
        PFactoryInfo factoryInfo;
        factory.getFactoryInfo (&factoryInfo);
        benchmark::DoNotOptimize (factoryInfo);

        IPluginFactory2* factory2 = nullptr;
        factory.queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

        const auto count = factory.countClasses();

        for (int32 i = 0; i < count; ++i)
        {
            PClassInfo info;
            factory.getClassInfo (i, &info);
            benchmark::DoNotOptimize (info);

            if (factory2 != nullptr)
            {
                PClassInfo2 info2;
                factory2->getClassInfo2 (i, &info2);
                benchmark::DoNotOptimize (info2);
            }
        }

        if (factory2 != nullptr)
            factory2->release();

        return count;
    }

    // A dlclose that leaves the library in memory would make every later load a mere reference count.
    bool isUnloaded (const char* path)
    {
        auto* stillThere = dlopen (path, RTLD_LAZY | RTLD_NOLOAD);

        if (stillThere == nullptr)
            return true;

        dlclose (stillThere);
        return false;
    }

    void loadModule (benchmark::State& state, const char* path)
    {
        for (auto _ : state)
        {
            Vst3Module module (path);

            if (! module.isOpen())
            {
                state.SkipWithError (module.error.c_str());
                break;
            }

            if (readFactory (*module.factory) == 0)
            {
                state.SkipWithError ("the factory offers no class");
                break;
            }
        }

        state.counters["unloaded"] = isUnloaded (path) ? 1.0 : 0.0;
    }

    /** The least a host hands a plug-in on initialize: a name, and no objects of its own. */
    class MinimalHostApplication final : public Vst::IHostApplication
    {
    public:
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char* text = "Quorel benchmark";
            std::size_t i = 0;
            for (; text[i] != 0; ++i)
                name[i] = static_cast<Vst::TChar> (text[i]);
            name[i] = 0;
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
        {
            *object = nullptr;
            return kNotImplemented;
        }

        tresult PLUGIN_API queryInterface (const TUID queriedIid, void** object) override
        {
            if (FUnknownPrivate::iidEqual (queriedIid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid))
            {
                *object = this;
                return kResultOk;
            }

            *object = nullptr;
            return kNoInterface;
        }

        // Lives on the stack for longer than any plug-in holds it.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    struct ComponentReleaser
    {
        void operator() (FUnknown* object) const { object->release(); }
    };

    using ComponentPtr = std::unique_ptr<Vst::IComponent, ComponentReleaser>;
    using AudioProcessorPtr = std::unique_ptr<Vst::IAudioProcessor, ComponentReleaser>;

    /** One instance from creation to active, and back. */
    class Instance
    {
    public:
        Instance (IPluginFactory& factory, const TUID componentClass, MinimalHostApplication& host)
        {
            Vst::IComponent* createdComponent = nullptr;
            if (factory.createInstance (componentClass, Vst::IComponent::iid, reinterpret_cast<void**> (&createdComponent)) != kResultOk
                || createdComponent == nullptr)
                return;

            component.reset (createdComponent);

            if (component->initialize (&host) != kResultOk)
            {
                component.reset();
                return;
            }

            Vst::IAudioProcessor* createdProcessor = nullptr;
            component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&createdProcessor));
            processor.reset (createdProcessor);

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
            active = processor != nullptr
                     && processor->setupProcessing (setup) == kResultOk
                     && component->setActive (true) == kResultOk;
        }

        ~Instance()
        {
            if (active)
                component->setActive (false);

            processor.reset();

            if (component != nullptr)
                component->terminate();
        }

        bool isActive() const { return active; }

    private:
        ComponentPtr component;
        AudioProcessorPtr processor;
        bool active = false;
    };

    bool findComponentClass (IPluginFactory& factory, TUID componentClass)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info;
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (componentClass, info.cid, sizeof (TUID));
                return true;
            }
        }

        return false;
    }

    // Argument 0: the first instance in the process, which also starts JUCE's message thread and
    // tears it down again. Argument 1: another instance is already open, as in a session that
    // uses the plug-in on several tracks.
    void createInstance (benchmark::State& state, const char* path)
    {
        Vst3Module module (path);
        TUID componentClass {};

        if (! module.isOpen() || ! findComponentClass (*module.factory, componentClass))
        {
            state.SkipWithError ("the module did not open, or has no component");
            return;
        }

        MinimalHostApplication host;
        std::unique_ptr<Instance> other;

        if (state.range (0) != 0)
            other = std::make_unique<Instance> (*module.factory, componentClass, host);

        for (auto _ : state)
        {
            Instance instance (*module.factory, componentClass, host);

            if (! instance.isActive())
            {
                state.SkipWithError ("the instance did not activate");
                break;
            }
        }
    }

    BENCHMARK_CAPTURE (loadModule, reader, readerModule)->Unit (benchmark::kMillisecond)->UseRealTime();
    BENCHMARK_CAPTURE (loadModule, bare, bareModule)->Unit (benchmark::kMillisecond)->UseRealTime();
    BENCHMARK_CAPTURE (createInstance, reader, readerModule)->ArgName ("others")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
    BENCHMARK_CAPTURE (createInstance, bare, bareModule)->ArgName ("others")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

    void printSummary (const BenchmarkResults& results)
    {
        struct Row { const char* what; const char* benchmark; const char* suffix; };
        const Row rows[] {
            { "load module, read factory, unload", "loadModule", "/real_time" },
            { "create + activate + tear down, first instance", "createInstance", "/others:0/real_time" },
            { "create + activate + tear down, beside another one", "createInstance", "/others:1/real_time" },
        };

        std::printf ("\n%-50s %10s %10s\n", "ms per operation (wall clock)", "reader", "bare JUCE");

        for (const auto& row : rows)
        {
            const auto reader = results.find (std::string (row.benchmark) + "/reader" + row.suffix);
            const auto bare = results.find (std::string (row.benchmark) + "/bare" + row.suffix);

            if (reader != results.end() && bare != results.end())
                std::printf ("%-50s %10.3f %10.3f\n", row.what, reader->second.realNs * 1.0e-6, bare->second.realNs * 1.0e-6);
        }

        for (const auto* name : { "loadModule/reader/real_time", "loadModule/bare/real_time" })
            if (const auto found = results.find (name); found != results.end() && found->second.counters.at ("unloaded") == 0.0)
                std::printf ("note: %s stayed in memory after dlclose, so its later loads were only reference counts\n", name);
    }
}

int main (int argc, char** argv)
{
    return runBenchmarksWithSummary (argc, argv, printSummary);
}
