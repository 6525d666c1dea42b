/*
 * Opens a VST3 shared library with dlopen, resolves its entry points, calls ModuleEntry and takes
 * the factory. Each step stops at the first failure and leaves a reason in error. The destructor
 * undoes, in reverse, only the steps that succeeded.
 */
#include "Vst3Module.h"

#include <dlfcn.h>

namespace
{
    using ModuleEntryFunction = bool (*) (void*);
    using ModuleExitFunction = bool (*)();
    using GetPluginFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*) ();

    template <typename Function>
    Function lookUp (void* library, const char* name)
    {
        return reinterpret_cast<Function> (dlsym (library, name));
    }
}

Vst3Module::Vst3Module (const std::string& libraryPath)
{
    // RTLD_LOCAL keeps the module's symbols from resolving later libraries' references.
    library = dlopen (libraryPath.c_str(), RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
    {
        error = dlerror();
        return;
    }

    const auto moduleEntry = lookUp<ModuleEntryFunction> (library, "ModuleEntry");
    const auto getPluginFactory = lookUp<GetPluginFactoryFunction> (library, "GetPluginFactory");

    if (moduleEntry == nullptr || getPluginFactory == nullptr)
    {
        error = "the module lacks ModuleEntry or GetPluginFactory";
        return;
    }

    // entered pairs ModuleEntry with ModuleExit: the destructor calls the exit only when this call
    // returned true.
    entered = moduleEntry (library);

    if (! entered)
    {
        error = "ModuleEntry failed";
        return;
    }

    factory = getPluginFactory();

    if (factory == nullptr)
        error = "GetPluginFactory returned no factory";
}

Vst3Module::~Vst3Module()
{
    if (factory != nullptr)
        factory->release();

    // ModuleExit is looked up only at teardown; a module without it is simply closed.
    if (entered)
        if (const auto moduleExit = lookUp<ModuleExitFunction> (library, "ModuleExit"))
            moduleExit();

    if (library != nullptr)
        dlclose (library);
}
