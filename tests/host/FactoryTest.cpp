// What a VST3 host reads from the module before it creates anything: the
// entry points, the factory information and the two class entries.

#include <gtest/gtest.h>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>

namespace
{
using namespace Steinberg;

// The dynamic loader needs the shared object itself, not the bundle directory around it, so the
// path goes down to the x86_64 Linux binary.
const std::string modulePath = std::string(ZUK_VST3_PATH) + "/Contents/x86_64-linux/ZUK.so";

// One class id in two forms plus its category. The bytes are the words written most significant
// byte first: 0x42726C77 becomes 42 72 6C 77, which is 'B', 'r', 'l', 'w'.
struct ExpectedClass
{
    uint32 words[4];
    unsigned char bytes[16]; // this platform's (non-COM) layout
    const char* category;
};

// The order counts: the tests use the index here as the factory's class index, and create the
// component from entry 0 and the controller from entry 1. The two ids differ only in their second
// word.
const ExpectedClass expectedClasses[] = {
    { { 0xABCDEF01, 0x9182FAEB, 0x42726C77, 0x5A754B64 },
      { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'B', 'r', 'l', 'w', 'Z', 'u', 'K', 'd' },
      "Audio Module Class" },
    { { 0xABCDEF01, 0x1234ABCD, 0x42726C77, 0x5A754B64 },
      { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'B', 'r', 'l', 'w', 'Z', 'u', 'K', 'd' },
      "Component Controller Class" },
};

// Loads the module once for the whole suite. The handle and the factory are static, so the tests
// share them and must leave the factory's own reference alone.
class ModuleFactory : public ::testing::Test
{
protected:
    static void* handle;
    static IPluginFactory* factory;

    // Follows a host's order: load, ModuleEntry with the library handle, then GetPluginFactory. A
    // failed assertion returns at once and leaves the factory null, which SetUp then reports.
    static void SetUpTestSuite()
    {
        handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry(handle));
        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()>(dlsym(handle, "GetPluginFactory"));
        ASSERT_NE(getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE(factory, nullptr);
    }

    // Undoes the set-up in reverse. The factory's code lives in the library, so it has to be
    // released before ModuleExit and dlclose. The null checks cover a set-up that stopped halfway.
    static void TearDownTestSuite()
    {
        if (factory != nullptr)
            factory->release();
        factory = nullptr;
        if (handle != nullptr)
        {
            if (auto exitModule = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit")))
                exitModule();
            dlclose(handle);
        }
        handle = nullptr;
    }

    // A fatal failure here keeps the test body from running, so the tests can use the factory
    // without checking it.
    void SetUp() override { ASSERT_NE(factory, nullptr); }
};

void* ModuleFactory::handle = nullptr;
IPluginFactory* ModuleFactory::factory = nullptr;
} // namespace

TEST_F(ModuleFactory, ExportsTheLinuxEntryPoints)
{
    for (const char* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    // InitDll and ExitDll are the Windows names of the entry points.
    for (const char* name : { "InitDll", "ExitDll" })
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
}

TEST_F(ModuleFactory, FactoryInfo)
{
    PFactoryInfo info {};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Brellow Studios");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    // The number is pinned beside the SDK's constant, so a changed header could not move both
    // sides of the comparison together.
    EXPECT_EQ(info.flags, 16);
}

TEST_F(ModuleFactory, ExactlyTwoClassesWithFixedIds)
{
    // Fatal, because the loop below asks for exactly these indices.
    ASSERT_EQ(factory->countClasses(), 2);

    for (int32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const auto& expected = expectedClasses[i];
        PClassInfo info {};
        ASSERT_EQ(factory->getClassInfo(i, &info), kResultOk);

        // The id is 16 raw bytes without a terminator, hence memcmp and not a string comparison.
        EXPECT_EQ(std::memcmp(info.cid, expected.bytes, 16), 0);
        // Rebuilding the words from the raw bytes checks that the SDK reads this layout as the
        // same id.
        const FUID id = FUID::fromTUID(info.cid);
        EXPECT_EQ(id, FUID(expected.words[0], expected.words[1], expected.words[2], expected.words[3]));
        EXPECT_EQ(id.getLong1(), expected.words[0]);
        EXPECT_EQ(id.getLong2(), expected.words[1]);
        EXPECT_EQ(id.getLong3(), expected.words[2]);
        EXPECT_EQ(id.getLong4(), expected.words[3]);

        EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(info.category, expected.category);
        EXPECT_STREQ(info.name, "ZUK!");
    }

    EXPECT_STREQ(kVstAudioEffectClass, expectedClasses[0].category);
    EXPECT_STREQ(kVstComponentControllerClass, expectedClasses[1].category);
    // Index 2 is one past the last class, and the factory has to refuse it.
    PClassInfo beyond {};
    EXPECT_NE(factory->getClassInfo(2, &beyond), kResultOk);
}

TEST_F(ModuleFactory, ClassInfo2)
{
    IPluginFactory2* factory2 = nullptr;
    // A successful query hands over a counted reference, which the release at the end of the test
    // gives back.
    ASSERT_EQ(factory->queryInterface(IPluginFactory2_iid, reinterpret_cast<void**>(&factory2)), kResultOk);
    ASSERT_NE(factory2, nullptr);

    for (int32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        PClassInfo2 info {};
        ASSERT_EQ(factory2->getClassInfo2(i, &info), kResultOk);
        EXPECT_EQ(std::memcmp(info.cid, expectedClasses[i].bytes, 16), 0);
        EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ(info.category, expectedClasses[i].category);
        EXPECT_STREQ(info.name, "ZUK!");
        EXPECT_EQ(info.classFlags, 0u);
        EXPECT_STREQ(info.subCategories, "Fx");
        EXPECT_STREQ(info.vendor, "Brellow Studios");
        EXPECT_STREQ(info.version, ZUK_VERSION);
        // The SDK the module is built against, as the bundled SDK names it.
        EXPECT_STREQ(info.sdkVersion, kVstVersionString);
        // The constant comes from the headers this test is compiled with; the literal makes a
        // change of SDK version show up here.
        EXPECT_STREQ(info.sdkVersion, "VST 3.7.2");
    }
    factory2->release();
}

TEST_F(ModuleFactory, CreatesBothClasses)
{
    FUnknown* component = nullptr;
    // FIDString is a plain char pointer, so the raw id bytes are cast to it. The second argument
    // names the interface wanted on the new object.
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(expectedClasses[0].bytes), Vst::IComponent_iid,
                                      reinterpret_cast<void**>(&component)),
              kResultOk);
    ASSERT_NE(component, nullptr);
    component->release();

    FUnknown* controller = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(expectedClasses[1].bytes), Vst::IEditController_iid,
                                      reinterpret_cast<void**>(&controller)),
              kResultOk);
    ASSERT_NE(controller, nullptr);
    controller->release();
}

TEST_F(ModuleFactory, SingleProgramIsNamed)
{
    // Hosts and Steinberg's validator read the program list from the
    // component; an unnamed program shows blank and fails validation.
    Vst::IComponent* component = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(expectedClasses[0].bytes), Vst::IComponent_iid,
                                      reinterpret_cast<void**>(&component)),
              kResultOk);
    // Initialised without a host context; the terminate call below is its counterpart.
    ASSERT_EQ(component->initialize(nullptr), kResultOk);

    Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ(component->queryInterface(Vst::IUnitInfo_iid, reinterpret_cast<void**>(&units)), kResultOk);
    ASSERT_EQ(units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.programCount, 1);
    Vst::String128 name {};
    // The list is addressed by the id it reported, not by its index; the 0 is the program's index
    // within it.
    ASSERT_EQ(units->getProgramName(list.id, 0, name), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Default");

    // The interface reference goes first, then the component is terminated, and its last reference
    // held here is dropped at the end.
    units->release();
    component->terminate();
    component->release();
}
