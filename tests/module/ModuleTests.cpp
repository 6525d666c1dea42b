// The module's face to a host that scans it: exports, entry points, factory, class entries and
// class IDs, read through the VST3 interfaces of the loaded module.

#include "ElfSymbols.h"
#include "LoadedModule.h"

#include <pluginterfaces/base/iplugincompatibility.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>

using namespace Steinberg;

namespace
{
    using ClassId = std::array<uint8_t, 16>;
    using Words = std::array<uint32_t, 4>;

    // Word 1 is JUCE's, word 2 names the kind of class, words 3 and 4 are the codes "Quor" and "Quor".
    constexpr Words componentWords { 0xABCDEF01, 0x9182FAEB, 0x51756F72, 0x51756F72 };
    // Differs from componentWords only in word 2.
    constexpr Words controllerWords { 0xABCDEF01, 0x1234ABCD, 0x51756F72, 0x51756F72 };

    // Byte i takes word i / 4, shifted so that its top byte comes first: componentWords gives AB
    // CD EF 01 91 82 FA EB, then the bytes of words 3 and 4.
    ClassId mostSignificantByteFirst (Words words)
    {
        ClassId id {};

        for (size_t i = 0; i < 16; ++i)
            id[i] = static_cast<uint8_t> (words[i / 4] >> (8 * (3 - i % 4)));

        return id;
    }

    // How Windows stores the same words: the first word and the two halves of the second word
    // least significant byte first, the last two words most significant byte first.
    ClassId windowsGuidOrder (Words words)
    {
        // For componentWords this turns AB CD EF 01 91 82 FA EB into 01 EF CD AB 82 91 EB FA; the
        // last eight bytes are unchanged.
        auto id = mostSignificantByteFirst (words);
        std::swap (id[0], id[3]);
        std::swap (id[1], id[2]);
        std::swap (id[4], id[5]);
        std::swap (id[6], id[7]);
        return id;
    }

    ClassId toClassId (const TUID tuid)
    {
        ClassId id {};
        // The 16 bytes are copied exactly as they lie, with no reordering.
        std::memcpy (id.data(), tuid, id.size());
        return id;
    }

    std::string toHex (const ClassId& id)
    {
        // Upper-case, two digits per byte, high nibble first, so every id is 32 characters long.
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string text;

        for (auto byte : id)
        {
            text += digits[byte >> 4];
            text += digits[byte & 0xf];
        }

        return text;
    }

    template <size_t size>
    std::string fromFixed (const char8 (&text)[size])
    {
        // The length is bounded by the array, so a field filled to the end without a terminator is
        // still read correctly.
        return { text, strnlen (text, size) };
    }

    // An 8-bit text as the unicode class entry is meant to carry it: each character one unit.
    std::u16string widen (const std::string& text)
    {
        std::u16string wide;

        // Going through unsigned char keeps bytes from 0x80 up as units 0x80 to 0xFF instead of
        // sign-extending them.
        for (auto c : text)
            wide += static_cast<char16_t> (static_cast<unsigned char> (c));

        return wide;
    }

    template <size_t size>
    std::u16string fromFixed (const char16 (&text)[size])
    {
        std::u16string wide;

        for (size_t i = 0; i < size && text[i] != 0; ++i)
            wide += static_cast<char16_t> (text[i]);

        return wide;
    }

    std::string narrow (const std::u16string& wide)
    {
        std::string text;

        // Anything outside ASCII becomes '?', so text compared after narrowing cannot tell two
        // non-ASCII characters apart.
        for (auto unit : wide)
            text += unit < 0x80 ? static_cast<char> (unit) : '?';

        return text;
    }

    enum class Form { classInfo, classInfo2, classInfoUnicode };

    const char* name (Form form)
    {
        switch (form)
        {
            case Form::classInfo: return "getClassInfo";
            case Form::classInfo2: return "getClassInfo2";
            case Form::classInfoUnicode: return "getClassInfoUnicode";
        }

        // Reached only for a value outside the three enumerators.
        return "";
    }

    constexpr Form allForms[] { Form::classInfo, Form::classInfo2, Form::classInfoUnicode };

    /** One class entry as one of the factory's three calls reports it, texts as UTF-16; the
        fields that getClassInfo lacks stay empty. */
    struct ClassEntry
    {
        ClassId cid {};
        int32 cardinality = 0;
        std::string category;
        std::u16string name;
        std::optional<uint32> classFlags;
        std::optional<std::string> subCategories;
        std::optional<std::u16string> vendor, version, sdkVersion;
    };

    // Empty when the factory lacks the interface for that form or the call does not return
    // kResultOk. fill takes whichever of the three info structs is passed and copies the fields
    // they share.
    std::optional<ClassEntry> readClassEntry (IPluginFactory& factory, int32 index, Form form)
    {
        ClassEntry entry;

        const auto fill = [&entry] (const auto& info)
        {
            entry.cid = toClassId (info.cid);
            entry.cardinality = info.cardinality;
            entry.category = fromFixed (info.category);
        };

        if (form == Form::classInfo)
        {
            PClassInfo info {};

            if (factory.getClassInfo (index, &info) != kResultOk)
                return {};

            fill (info);
            // PClassInfo carries no texts other than the name and the category.
            entry.name = widen (fromFixed (info.name));
        }
        else if (form == Form::classInfo2)
        {
            PClassInfo2 info {};
            auto factory2 = Vst3::queryInterface<IPluginFactory2> (&factory);

            if (factory2 == nullptr || factory2->getClassInfo2 (index, &info) != kResultOk)
                return {};

            fill (info);
            entry.name = widen (fromFixed (info.name));
            entry.classFlags = info.classFlags;
            entry.subCategories = fromFixed (info.subCategories);
            entry.vendor = widen (fromFixed (info.vendor));
            entry.version = widen (fromFixed (info.version));
            entry.sdkVersion = widen (fromFixed (info.sdkVersion));
        }
        else
        {
            PClassInfoW info {};
            auto factory3 = Vst3::queryInterface<IPluginFactory3> (&factory);

            if (factory3 == nullptr || factory3->getClassInfoUnicode (index, &info) != kResultOk)
                return {};

            fill (info);
            entry.name = fromFixed (info.name);
            entry.classFlags = info.classFlags;
            entry.subCategories = fromFixed (info.subCategories);
            entry.vendor = fromFixed (info.vendor);
            entry.version = fromFixed (info.version);
            entry.sdkVersion = fromFixed (info.sdkVersion);
        }

        return entry;
    }

    /** Everything a factory tells a scanning host, as text. */
    std::string describe (IPluginFactory& factory)
    {
        std::ostringstream text;
        PFactoryInfo info {};
        // The tresult of getFactoryInfo is printed as a number, so two factories must also agree
        // on that answer.
        text << "factory " << factory.getFactoryInfo (&info) << ' ' << fromFixed (info.vendor) << '|'
             << fromFixed (info.url) << '|' << fromFixed (info.email) << '|' << info.flags << '\n';

        for (int32 index = 0; index < factory.countClasses(); ++index)
        {
            for (auto form : allForms)
            {
                // A line is written for every form even when the entry is missing, so a form
                // answered by one factory and not the other changes the text.
                text << index << ' ' << name (form) << ": ";

                if (const auto entry = readClassEntry (factory, index, form))
                    text << toHex (entry->cid) << '|' << entry->cardinality << '|' << entry->category << '|'
                         << narrow (entry->name) << '|' << entry->classFlags.value_or (0) << '|'
                         << entry->subCategories.value_or ("") << '|' << narrow (entry->vendor.value_or (u"")) << '|'
                         << narrow (entry->version.value_or (u"")) << '|' << narrow (entry->sdkVersion.value_or (u""));

                text << '\n';
            }
        }

        return text.str();
    }

    /** The texts that follow `"key": "` in a JSON-like file, in the order they appear. */
    std::vector<std::string> valuesOf (const std::string& text, const std::string& key)
    {
        std::vector<std::string> values;
        // Exact spacing is required: the quoted key, a colon, one space, and the opening quote.
        const auto prefix = "\"" + key + "\": \"";

        // Searching again from at + 1 moves past the current match and finds every later one.
        for (auto at = text.find (prefix); at != std::string::npos; at = text.find (prefix, at + 1))
        {
            const auto start = at + prefix.size();
            // With no closing quote, find gives npos and substr takes the rest of the text.
            values.push_back (text.substr (start, text.find ('"', start) - start));
        }

        return values;
    }

    std::string readFile (const std::string& path)
    {
        std::ifstream stream (path, std::ios::binary);
        // An empty string when the file cannot be opened.
        return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
    }

    struct ExpectedClass
    {
        Words words;
        const char* category;
    };

    // Listed in the factory's index order, classes 0 and 1.
    constexpr ExpectedClass expectedClasses[] {
        { componentWords, kVstAudioEffectClass },
        { controllerWords, kVstComponentControllerClass },
    };

    // The bundled SDK's version text; a module built against SDK 3.8.0 would say "VST 3.8.0".
    constexpr char16_t sdkVersion[] = u"VST 3.7.12";
}

TEST (ModuleExports, AreTheThreeLinuxEntryPointsAndNothingElse)
{
    // In sorted order, as exportedNames returns its names.
    const std::vector<std::string> expected { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
    EXPECT_EQ (ElfSymbols::exportedNames (moduleFile), expected);
}

TEST (ModuleLifetime, LoadsUsesAndUnloadsTwiceInOneProcess)
{
    // A host scans the module, unloads it, and loads it again for the project.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::string error;
        auto module = Vst3::Module::load (moduleFile, error);
        ASSERT_NE (module, nullptr) << error;

        {
            // The inner scope releases the host, factory and instance before the module is
            // unloaded.
            Vst3::HostApplication host;
            auto factory = module->createFactory();
            ASSERT_NE (factory, nullptr);

            auto instance = Vst3::Instance::create (*factory, &host, error);
            ASSERT_NE (instance, nullptr) << error;
            ASSERT_TRUE (Vst3::startProcessing (*instance, 48000.0, 512));

            std::vector<float> left (512, 0.25f), right (512, -0.25f);
            float* channels[] { left.data(), right.data() };
            EXPECT_EQ (Vst3::processBlock (*instance->processor, channels, channels, 2, 512), kResultOk);

            Vst3::stopProcessing (*instance);
        }

        module.reset();

        // Nothing of the module may stay behind: no thread, no registration that would pin it.
        auto* stillLoaded = dlopen (moduleFile.c_str(), RTLD_NOW | RTLD_NOLOAD);
        // With RTLD_NOLOAD, dlopen loads nothing and returns a handle only when the object is
        // still resident.
        EXPECT_EQ (stillLoaded, nullptr) << "the module stayed loaded after dlclose";

        // That handle counts as a reference, so it is released again.
        if (stillLoaded != nullptr)
            dlclose (stillLoaded);
    }
}

class ModuleFactory : public LoadedModule {};

TEST_F (ModuleFactory, ModuleEntryAndExitNestAsTwoHostsInOneProcessCallThem)
{
    // An extra entry and exit pair around a second factory. Three classes means the component, the
    // controller, and JUCE's compatibility class tested below.
    EXPECT_TRUE (module->entryPoints().moduleEntry (module->libraryHandle()));
    EXPECT_EQ (module->createFactory()->countClasses(), 3);
    EXPECT_TRUE (module->entryPoints().moduleExit());

    // The first host's entry still holds: its factory keeps working.
    EXPECT_EQ (factory->countClasses(), 3);
}

TEST_F (ModuleFactory, ReportsTheVendorWithoutAddressesAndUnicodeEntries)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);

    EXPECT_EQ (fromFixed (info.vendor), "Quorel Music");
    EXPECT_EQ (fromFixed (info.url), "");
    EXPECT_EQ (fromFixed (info.email), "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);  // 16, and no other flag
}

TEST_F (ModuleFactory, EveryCallMakesANewFactoryThatReportsTheSame)
{
    auto second = module->createFactory();
    ASSERT_NE (second, nullptr);
    // Distinct objects, yet describe compares everything they report as text.
    EXPECT_NE (second.get(), factory.get());
    EXPECT_EQ (describe (*second), describe (*factory));
}

TEST_F (ModuleFactory, ListsComponentAndControllerAlikeInEveryForm)
{
    ASSERT_EQ (factory->countClasses(), 3);

    // Only the first two classes are checked here; index 2 is the compatibility class tested
    // separately.
    for (int32 index = 0; index < 2; ++index)
    {
        const auto& expected = expectedClasses[index];

        for (auto form : allForms)
        {
            SCOPED_TRACE (std::string (name (form)) + " of class " + std::to_string (index));
            const auto entry = readClassEntry (*factory, index, form);
            ASSERT_TRUE (entry.has_value());

            EXPECT_EQ (toHex (entry->cid), toHex (mostSignificantByteFirst (expected.words)));
            EXPECT_EQ (entry->cardinality, PClassInfo::kManyInstances);
            EXPECT_EQ (entry->category, expected.category);
            EXPECT_EQ (entry->name, u"Quorel LTC Reader");

            // The plain form has none of the fields below.
            if (form == Form::classInfo)
                continue;

            EXPECT_EQ (entry->classFlags, 0u);
            EXPECT_EQ (entry->subCategories, "Fx");
            EXPECT_EQ (entry->vendor, u"Quorel Music");
            EXPECT_EQ (entry->version, u"0.1.1");
            EXPECT_EQ (entry->sdkVersion, sdkVersion);
        }
    }
}

TEST_F (ModuleFactory, JucesCompatibilityClassComesLastAndReplacesNoOlderPlugin)
{
    // JUCE's VST3 client always adds this class for hosts that move projects from an older
    // plug-in to its successor; this plug-in has no predecessor, so the class must name none.
    ASSERT_EQ (factory->countClasses(), 3);
    const auto entry = readClassEntry (*factory, 2, Form::classInfo2);
    ASSERT_TRUE (entry.has_value());
    EXPECT_EQ (entry->category, kPluginCompatibilityClass);
    EXPECT_EQ (entry->name, u"Quorel LTC Reader");

    void* object = nullptr;
    // The raw 16 id bytes are passed as the FIDString class id.
    ASSERT_EQ (factory->createInstance (reinterpret_cast<FIDString> (entry->cid.data()), IPluginCompatibility::iid, &object), kResultOk);
    auto compatibility = owned (static_cast<IPluginCompatibility*> (object));

    Vst3::MemoryStream json;
    ASSERT_EQ (compatibility->getCompatibilityJSON (&json), kResultOk);
    // An empty JSON array: no older plug-in is named.
    EXPECT_EQ (std::string (json.data().begin(), json.data().end()), "[]");
}

TEST_F (ModuleFactory, CreatesObjectsOnlyForItsClassIdsInTheLinuxByteOrder)
{
    struct Case
    {
        std::string what;
        ClassId cid;
        FIDString iid;
        bool creates;
    };

    std::vector<Case> cases {
        { "component", mostSignificantByteFirst (componentWords), Vst::IComponent::iid, true },
        { "controller", mostSignificantByteFirst (controllerWords), Vst::IEditController::iid, true },
        { "component in Windows GUID order", windowsGuidOrder (componentWords), Vst::IComponent::iid, false },
        { "controller in Windows GUID order", windowsGuidOrder (controllerWords), Vst::IEditController::iid, false },
    };

    // A fixed seed makes the three random ids the same on every run.
    std::mt19937 random (20240601);

    for (int i = 0; i < 3; ++i)
    {
        ClassId wrong {};

        for (auto& byte : wrong)
            byte = static_cast<uint8_t> (random());

        cases.push_back ({ "random bytes " + toHex (wrong), wrong, Vst::IComponent::iid, false });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        void* object = nullptr;
        const auto result = factory->createInstance (reinterpret_cast<FIDString> (c.cid.data()), c.iid, &object);
        // owned releases any object returned, even in the cases where none is expected.
        auto created = owned (static_cast<FUnknown*> (object));

        EXPECT_EQ (result == kResultOk, c.creates);
        EXPECT_EQ (created != nullptr, c.creates);
    }
}

TEST_F (ModuleFactory, ComponentNamesTheListedControllerClass)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    TUID controllerId {};
    ASSERT_EQ (instance->component->getControllerClassId (controllerId), kResultTrue);

    PClassInfo controllerEntry {};
    // Index 1 is the controller, in the order that expectedClasses follows.
    ASSERT_EQ (factory->getClassInfo (1, &controllerEntry), kResultOk);
    EXPECT_EQ (toHex (toClassId (controllerId)), toHex (toClassId (controllerEntry.cid)));
    EXPECT_EQ (toHex (toClassId (controllerId)), toHex (mostSignificantByteFirst (controllerWords)));
}

TEST_F (ModuleFactory, BundlesModuleInfoThatAgreesWithTheFactory)
{
    // Hosts that find Contents/Resources/moduleinfo.json list the plug-in from it without loading
    // the module, so it must say what the factory says.
    const auto contents = moduleFile.substr (0, moduleFile.rfind ('/', moduleFile.rfind ('/') - 1));
    // contents is the path up to the second-to-last slash: ".../X.vst3/Contents/x86_64-linux/X.so"
    // gives ".../X.vst3/Contents".
    const auto moduleInfo = readFile (contents + "/Resources/moduleinfo.json");
    ASSERT_FALSE (moduleInfo.empty()) << "no moduleinfo.json under " << contents;

    // The module's own name comes first, then one per class.
    std::vector<std::string> ids, categories, names { "Quorel LTC Reader" };

    // Every class, the compatibility class included, in factory order, as moduleinfo.json is
    // expected to list them.
    for (int32 index = 0; index < factory->countClasses(); ++index)
    {
        const auto entry = readClassEntry (*factory, index, Form::classInfo2);
        ASSERT_TRUE (entry.has_value());
        ids.push_back (toHex (entry->cid));
        categories.push_back (entry->category);
        names.push_back (narrow (entry->name));
    }

    EXPECT_EQ (valuesOf (moduleInfo, "CID"), ids);
    EXPECT_EQ (valuesOf (moduleInfo, "Category"), categories);
    EXPECT_EQ (valuesOf (moduleInfo, "Name"), names);
    // One SDKVersion entry per class.
    EXPECT_EQ (valuesOf (moduleInfo, "SDKVersion"), std::vector<std::string> (ids.size(), narrow (sdkVersion)));
    // One more Version than there are classes: the module's own first, then one per class.
    EXPECT_EQ (valuesOf (moduleInfo, "Version"), std::vector<std::string> (ids.size() + 1, "0.1.1"));
}
