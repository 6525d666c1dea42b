#pragma once

#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

/** The built module as a host finds it: the path of the shared object inside the bundle. */
inline const std::string moduleFile = QUOREL_VST3_MODULE_FILE;

/** The module loaded afresh for every test, as a host loads it, with one factory that knows the
    host context. Objects that a test creates must be gone by the end of the test body, since the
    module is unloaded right after. */
class LoadedModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        module = Vst3::Module::load (moduleFile, error);
        ASSERT_NE (module, nullptr) << error;

        factory = module->createFactory();
        ASSERT_NE (factory, nullptr);

        if (auto factory3 = Vst3::queryInterface<Steinberg::IPluginFactory3> (factory))
            factory3->setHostContext (hostContext());
    }

    void TearDown() override
    {
        factory = nullptr;
        module.reset();
    }

    std::unique_ptr<Vst3::Instance> createInstance()
    {
        std::string error;
        auto instance = Vst3::Instance::create (*factory, hostContext(), error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    /** What the factory and every instance get as the host context. */
    virtual Steinberg::FUnknown* hostContext() { return &host; }

    Vst3::HostApplication host;
    std::unique_ptr<Vst3::Module> module;
    Vst3::Ptr<Steinberg::IPluginFactory> factory;
};
