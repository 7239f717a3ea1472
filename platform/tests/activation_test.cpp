/*
 * Runs in-process activation end to end against private registry hives: registering the sample
 * component, resolving ProgIDs and CLSIDs, creating and calling objects, refusing unknown
 * interfaces and unregistered classes, reporting broken installations through the message sink,
 * and keeping a library loaded while one of its objects lives. The fixture gives each test a fresh
 * TempHives folder, so registrations made by one test are gone before the next one starts.
 */
#include "platform/com/activation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"
#include "platform/testing/temp_hives.h"
#include "platform/tests/sample/sample_component.h"

namespace fs = std::filesystem;

namespace {

class ActivationTest : public ::testing::Test {
  protected:
    // TearDown runs before the fixture's members are destroyed, so libraries are freed while the
    // hives still exist.
    void TearDown() override { CoFreeUnusedLibraries(); }

    // Registers a class whose library path is given directly, as a broken installation would.
    void RegisterAt(const CLSID& clsid, const std::string& progId, const std::string& path) {
        // The versioned ProgID is progId plus ".1" and the version-independent one is progId
        // itself. ASSERT_EQ in a void helper returns only from the helper, so the calling test
        // goes on after a failed registration.
        ASSERT_EQ(RegisterInprocServer({clsid, progId + ".1", progId, "test class"}, path), S_OK);
    }

    // hives_ is declared before dir_, so dir_ binds to the folder only after TempHives has created
    // it; swapping the two members would bind a reference to an unconstructed object.
    orvalis::testing::TempHives hives_{"orvalis-activation"};
    const fs::path& dir_ = hives_.Dir();
};

// Both ProgIDs resolve to the same CLSID, but ProgIDFromCLSID answers with the versioned one.
TEST_F(ActivationTest, CreatesRegisteredComponentByProgIdAndClsid) {
    ASSERT_EQ(RegisterLibrary(SAMPLE_COMPONENT_PATH), S_OK);

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("Orvalis.SampleAdder", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SampleAdder);
    ASSERT_EQ(CLSIDFromProgID("Orvalis.SampleAdder.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SampleAdder);

    std::string progId;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_SampleAdder, &progId), S_OK);
    EXPECT_EQ(progId, "Orvalis.SampleAdder.1");

    ComPtr<ISampleAdder> adder;
    ASSERT_EQ(CoCreateInstance(clsid, IID_ISampleAdder, &adder), S_OK);
    LONG sum = 0;
    ASSERT_EQ(adder->Add(40, 2, &sum), S_OK);
    EXPECT_EQ(sum, 42);

    Bstr greeting;
    ASSERT_EQ(adder->Greet(Bstr("plant"), &greeting), S_OK);
    EXPECT_EQ(greeting.View(), "Hello, plant");

    // Registration is recorded where Windows keeps it.
    auto inproc = orvalis::registry::Key::Open(
        HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_SampleAdder) + "\\InprocServer32");
    ASSERT_TRUE(inproc);
    // The stored server path is compared with the canonical library path, so a relative or
    // symlinked SAMPLE_COMPONENT_PATH still matches.
    EXPECT_EQ(inproc->GetString(""), fs::canonical(SAMPLE_COMPONENT_PATH).string());
    EXPECT_EQ(inproc->GetString("ThreadingModel"), "Both");
    auto curVer = orvalis::registry::Key::Open(HKEY_CLASSES_ROOT, "Orvalis.SampleAdder\\CurVer");
    ASSERT_TRUE(curVer);
    EXPECT_EQ(curVer->GetString(""), "Orvalis.SampleAdder.1");
}

TEST_F(ActivationTest, UnknownInterfaceAndUnregisteredClass) {
    ASSERT_EQ(RegisterLibrary(SAMPLE_COMPONENT_PATH), S_OK);
    ComPtr<IClassFactory> wrong;
    // The class is registered, but IClassFactory is not an interface its objects expose, so the
    // failure is E_NOINTERFACE rather than REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(CLSID_SampleAdder, IID_IClassFactory, &wrong), E_NOINTERFACE);

    ASSERT_EQ(RegisterLibrary(SAMPLE_COMPONENT_PATH, /*unregister=*/true), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("Orvalis.SampleAdder", &clsid), CO_E_CLASSSTRING);
    ComPtr<ISampleAdder> adder;
    EXPECT_EQ(CoCreateInstance(CLSID_SampleAdder, IID_ISampleAdder, &adder), REGDB_E_CLASSNOTREG);
    // A failed activation leaves the out pointer empty.
    EXPECT_FALSE(adder);
    // Unregistering what is not registered is not an error.
    EXPECT_EQ(RegisterLibrary(SAMPLE_COMPONENT_PATH, true), S_OK);
}

TEST_F(ActivationTest, BrokenRegistrationsFailCleanly) {
    // Fresh GUIDs keep these entries from clashing with the sample component's registration.
    const CLSID missing = NewGuid(), notALibrary = NewGuid(), noEntry = NewGuid();
    const fs::path text = dir_ / "garbage.so";
    // The file exists, so loading it fails as a bad library rather than a missing one, yet it is
    // reported with the same CO_E_DLLNOTFOUND.
    std::ofstream(text) << "this is not an ELF file";
    RegisterAt(missing, "Test.Missing", (dir_ / "nowhere.so").string());
    RegisterAt(notALibrary, "Test.Garbage", text.string());
    RegisterAt(noEntry, "Test.NoEntry", NO_ENTRY_COMPONENT_PATH);

    struct Case {
        CLSID clsid;
        HRESULT expected;
        const char* reportMentions;
    };
    const Case cases[] = {
        {missing, CO_E_DLLNOTFOUND, "nowhere.so"},
        {notALibrary, CO_E_DLLNOTFOUND, "garbage.so"},
        {noEntry, CO_E_ERRORINDLL, "DllGetClassObject"},
    };
    for (const auto& c : cases) {
        // Each case gets its own Capture, so the count below sees exactly the one report from that
        // activation.
        orvalis::sink::Capture capture;
        ComPtr<IUnknown> obj;
        EXPECT_EQ(CoCreateInstance(c.clsid, IID_IUnknown, &obj), c.expected) << c.reportMentions;
        EXPECT_FALSE(obj);
        ASSERT_EQ(capture.Texts().size(), 1u) << c.reportMentions;
        EXPECT_NE(capture.Texts()[0].find(c.reportMentions), std::string::npos) << capture.Texts()[0];
    }
}

TEST_F(ActivationTest, LibraryUnloadsOnlyWhenIdle) {
    ASSERT_EQ(RegisterLibrary(SAMPLE_COMPONENT_PATH), S_OK);
    ComPtr<ISampleAdder> adder;
    ASSERT_EQ(CoCreateInstance(CLSID_SampleAdder, IID_ISampleAdder, &adder), S_OK);
    CoFreeUnusedLibraries();  // an object is alive: the library must stay
    LONG sum = 0;
    ASSERT_EQ(adder->Add(1, 2, &sum), S_OK);
    EXPECT_EQ(sum, 3);
    // Reset drops the last reference, so this CoFreeUnusedLibraries call may unload the library;
    // the next creation must still succeed.
    adder.Reset();
    CoFreeUnusedLibraries();
    ASSERT_EQ(CoCreateInstance(CLSID_SampleAdder, IID_ISampleAdder, &adder), S_OK);  // loads again
}

}  // namespace
