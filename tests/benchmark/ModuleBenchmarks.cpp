// The built modules as a host meets them, the reader beside the bare JUCE plug-in: loading the module
// and reading its factory, and creating and activating one instance. Wall-clock time, since that is
// what the host waits for, whichever thread JUCE does the work on.

#include "BenchmarkSummary.h"
#include "Vst3Module.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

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
            std::string error;
            auto module = Vst3::Module::load (path, error);

            if (module == nullptr)
            {
                state.SkipWithError (error.c_str());
                break;
            }

            if (readFactory (*module->createFactory()) == 0)
            {
                state.SkipWithError ("the factory offers no class");
                break;
            }
        }

        state.counters["unloaded"] = isUnloaded (path) ? 1.0 : 0.0;
    }

    /** One instance from creation to active, as a host sets it up, and back. */
    struct ActiveInstance
    {
        ActiveInstance (Steinberg::IPluginFactory& factory, Vst3::HostApplication& host)
        {
            std::string error;
            instance = Vst3::Instance::create (factory, &host, error);
            active = instance != nullptr && Vst3::startProcessing (*instance, 48000.0, 512);
        }

        ~ActiveInstance()
        {
            if (active)
                Vst3::stopProcessing (*instance);
        }

        std::unique_ptr<Vst3::Instance> instance;
        bool active = false;
    };

    // Argument 0: the first instance in the process, which also starts JUCE's message thread and
    // tears it down again. Argument 1: another instance is already open, as in a session that
    // uses the plug-in on several tracks.
    void createInstance (benchmark::State& state, const char* path)
    {
        std::string error;
        auto module = Vst3::Module::load (path, error);

        if (module == nullptr)
        {
            state.SkipWithError (error.c_str());
            return;
        }

        auto factory = module->createFactory();
        Vst3::HostApplication host;
        std::unique_ptr<ActiveInstance> other;

        if (state.range (0) != 0)
            other = std::make_unique<ActiveInstance> (*factory, host);

        for (auto _ : state)
        {
            ActiveInstance instance (*factory, host);

            if (! instance.active)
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
