#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <string>

/** A VST3 module opened as a host opens it on Linux: the shared library loaded, ModuleEntry called
    and the factory taken. Going out of scope undoes all three in reverse order. */
struct Vst3Module
{
    explicit Vst3Module (const std::string& libraryPath);
    ~Vst3Module();

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    bool isOpen() const { return factory != nullptr; }

    void* library = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
    std::string error;  // why the module did not open; empty when it did
};
