// The document on the real store: opening (with damaged files and without the OPC server), the
// tree, saving (and a save that fails), and nothing reaching the files before Save.

#include <gtest/gtest.h>

#include <fstream>

#include "editor/kiteform_doc.h"
#include "editor/store_access.h"
#include "editor_env.h"

namespace orvalis::editor {
namespace {

using test::DeviceSpec;
using test::EditorEnv;
using test::TagSpec;

// Reads the file whole as raw bytes, so the comparisons around Save see every byte; a file that
// cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a fresh EditorEnv, with its own hives and data folder, so devices written by one
// test never reach another.
struct DocumentTest : ::testing::Test {
    EditorEnv env;
    std::unique_ptr<CKiteformDoc> OpenDoc() {
        auto doc = std::make_unique<CKiteformDoc>();
        doc->Open({.connectServer = false, .progress = {}});
        return doc;
    }
};

// The tree comes back flat: parent is an index into the same vector, and -1 marks the root.
TEST_F(DocumentTest, TreeHasNodeKindsAndImagesInStoreOrder) {
    env.Write({{"Sw1", DEV_STANDARD, {{"ifInOctets", ".1.3.6.1.2.1.2.2.1.10.1", DT_COUNTER32, "in", {}}}, {}},
               {"Ping1", DEV_HEARTBEAT, {}, {}}});
    auto doc = OpenDoc();
    ASSERT_TRUE(doc->Store());
    EXPECT_TRUE(doc->SkippedFiles().empty());
    std::vector<std::string> progress;
    // BuildTree reports one progress text per top-level device, in the order it builds them.
    const auto nodes = doc->BuildTree([&](const std::string& t) { progress.push_back(t); });
    struct Want {
        const char* text;
        int kind, image, parent;
    };
    // Ping1 comes ahead of Sw1 although Sw1 was written first, so the order comes from the store
    // and not from Write. A standard device gets UserDefined, HeartBeat and Events children even
    // with no tags in them (parent 2 is Sw1's index here). The heartbeat device Ping1 gets none.
    const std::vector<Want> want{{"Network Devices", NODE_ROOT, IMAGE_ROOT, -1},
                                 {"Ping1", NODE_HEARTBEAT, IMAGE_HEARTBEAT_DEVICE, 0},
                                 {"Sw1", NODE_DEVICE, IMAGE_DEVICE, 0},
                                 {"UserDefined", NODE_DERIVED, IMAGE_DERIVED, 2},
                                 {"HeartBeat", NODE_HEARTBEAT, IMAGE_HEARTBEAT_CHILD, 2},
                                 {"Events", NODE_EVENTS, IMAGE_EVENTS, 2}};
    // Asserted rather than expected, so the loop below never indexes past the end of nodes.
    ASSERT_EQ(nodes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(nodes[i].text, want[i].text) << i;
        EXPECT_EQ(nodes[i].kind, want[i].kind) << i;
        EXPECT_EQ(nodes[i].image, want[i].image) << i;
        EXPECT_EQ(nodes[i].parent, want[i].parent) << i;
    }
    EXPECT_EQ(progress, (std::vector<std::string>{"Loading Device: Ping1", "Loading Device: Sw1"}));
    // The expected title is matched exactly, trailing space included.
    EXPECT_EQ(doc->Title(), "Orvalis ");
}

// ContainerFor turns a tree node into the device whose tags it lists, and the root has none.
// Sub-nodes resolve to "<device>.<sub>" containers with their own type. A top-level heartbeat
// device such as Ping1 resolves to itself, which is why the two HeartBeat cases differ.
TEST_F(DocumentTest, SelectionGivesTheContainerOfEachNodeKind) {
    env.Write({{"Sw1", DEV_STANDARD, {}, {}}, {"Ping1", DEV_HEARTBEAT, {}, {}}});
    auto doc = OpenDoc();
    EXPECT_FALSE(doc->ContainerFor({NODE_ROOT, "Network Devices", "", false}));
    struct Case {
        NodeRef node;
        const char* identifier;
        LONG type;
    };
    const std::vector<Case> cases{
        {{NODE_DEVICE, "Sw1", "Network Devices", true}, "Sw1", DEV_STANDARD},
        {{NODE_DERIVED, "UserDefined", "Sw1", false}, "Sw1.UserDefined", DEV_USERDEFINED},
        {{NODE_HEARTBEAT, "HeartBeat", "Sw1", false}, "Sw1.HeartBeat", DEV_HEARTBEAT},
        {{NODE_EVENTS, "Events", "Sw1", false}, "Sw1.Events", DEV_NOTIFICATION},
        {{NODE_HEARTBEAT, "Ping1", "Network Devices", true}, "Ping1", DEV_HEARTBEAT},
    };
    for (const Case& c : cases) {
        CDevicePtr container = doc->ContainerFor(c.node);
        ASSERT_TRUE(container) << c.identifier;
        EXPECT_EQ(container.Identifier(), c.identifier);
        EXPECT_EQ(container.Type(), c.type) << c.identifier;
    }
}

// One readable device and two bad files, one holding junk and one empty. Opening must not fail:
// the store counts only Good, and both bad files are named in SkippedFiles.
TEST_F(DocumentTest, DamagedDeviceFilesAreSkippedAndNamed) {
    env.Write({{"Good", DEV_STANDARD, {{"a", ".1.3.6.1.2.1.1.1.0", DT_OCTETSTRING, "", {}}}, {}}});
    std::ofstream(env.DataDir() / "Broken.spi") << "\x01\x02 this is no device file\n";
    // The unnamed stream creates the file and closes it at the end of the statement, leaving it
    // zero bytes long.
    std::ofstream(env.DataDir() / "Empty.spi");
    auto doc = OpenDoc();
    ASSERT_TRUE(doc->Store());
    EXPECT_EQ(GetLong(doc->Store(), &IDeviceFiles::get_Count), 1);
    EXPECT_TRUE(doc->DeviceByName("Good"));
    const auto& skipped = doc->SkippedFiles();
    EXPECT_NE(std::find(skipped.begin(), skipped.end(), "Broken.spi"), skipped.end());
    EXPECT_NE(std::find(skipped.begin(), skipped.end(), "Empty.spi"), skipped.end());
}

// Here the server cannot be created, so Open still loads the store, leaves ServerInterface null
// and keeps the failure text; the text is matched exactly, code included.
TEST_F(DocumentTest, WithoutTheServerTheDocumentCarriesOnWithTheMessage) {
    auto doc = std::make_unique<CKiteformDoc>();
    doc->Open({.connectServer = true, .progress = {}});
    EXPECT_TRUE(doc->Store());
    EXPECT_FALSE(doc->ServerInterface());
    EXPECT_EQ(doc->ServerMessage(),
              "CKiteformDoc::<ctor>:  m_KestrelServerInterface.CoCreateInstance failed!  hr=0x80040154");
}

// The first session lives in its own block, so its document is gone before the second one reads
// the files back.
TEST_F(DocumentTest, TagsSavedComeBackInANewSessionWithEveryField) {
    env.Write({{"Sw1", DEV_STANDARD, {}, {}}});
    {
        auto doc = OpenDoc();
        CDevicePtr sw = doc->ContainerFor({NODE_DEVICE, "Sw1", "Network Devices", true});
        TagFields f;
        f.name = "sysUpTime";
        f.objectId = ".1.3.6.1.2.1.1.3.0";
        f.description = "Uptime";
        f.dataType = DT_TIMETICKS;
        f.accessType = ACC_READONLY;
        f.offset = 3;
        // The flags are combined, so the round trip must keep both bits and not only the last one
        // set.
        f.historyFlags = FLG_PREVALUE | FLG_MOVAVG;
        f.movingAveragePoints = 12;
        f.pollRateOn = false;
        ASSERT_TRUE(doc->NewTag(sw, f).tag);
        EXPECT_TRUE(doc->Modified());
        EXPECT_TRUE(doc->Save().empty());
        EXPECT_FALSE(doc->Modified());
    }
    auto doc = OpenDoc();
    CDevicePtr sw = doc->ContainerFor({NODE_DEVICE, "Sw1", "Network Devices", true});
    ComPtr<IQueryItem> tag = sw.ItemByName("sysUpTime");
    ASSERT_TRUE(tag);
    // ReadTag reads every field from the item; the name is not compared since ItemByName already
    // found it by that name.
    TagFields back = ReadTag(tag.Get());
    EXPECT_EQ(back.objectId, ".1.3.6.1.2.1.1.3.0");
    EXPECT_EQ(back.description, "Uptime");
    EXPECT_EQ(back.dataType, DT_TIMETICKS);
    EXPECT_EQ(back.accessType, ACC_READONLY);
    EXPECT_EQ(back.offset, 3);
    EXPECT_EQ(back.historyFlags, FLG_PREVALUE | FLG_MOVAVG);
    EXPECT_EQ(back.movingAveragePoints, 12);
    EXPECT_FALSE(back.pollRateOn);
}

// Adding a tag, deleting a device and renaming another all change the document at once, but the
// files change only at Save.
TEST_F(DocumentTest, NothingReachesTheFilesBeforeSave) {
    env.Write({{"Sw1", DEV_STANDARD, {{"a", ".1.3.6.1.2.1.1.1.0", DT_OCTETSTRING, "", {}}}, {}},
               {"Sw2", DEV_STANDARD, {}, {}},
               {"Sw3", DEV_STANDARD, {}, {}}});
    // Snapshot taken before the document opens, to prove later that the new tag reached Sw1.spi
    // only at Save.
    const auto sw1 = ReadAll(env.DataDir() / "Sw1.spi");
    auto doc = OpenDoc();
    CDevicePtr c = doc->ContainerFor({NODE_DEVICE, "Sw1", "Network Devices", true});
    TagFields f;
    f.name = "b";
    ASSERT_TRUE(doc->NewTag(c, f).tag);
    EXPECT_EQ(doc->DeleteDevice("Sw2", false), DeleteDeviceResult::Deleted);
    EXPECT_TRUE(doc->RenameDevice("Sw3", "Core"));
    // The tree shows the changes...
    std::vector<std::string> names;
    // Parent 0 selects the direct children of the root, that is the top-level devices.
    for (const auto& n : doc->BuildTree())
        if (n.parent == 0)
            names.push_back(n.text);
    EXPECT_EQ(names, (std::vector<std::string>{"Sw1", "Core"}));
    EXPECT_FALSE(doc->DeviceByName("Sw2"));
    EXPECT_FALSE(doc->DeviceByName("Sw3"));
    EXPECT_TRUE(doc->DeviceByName("Core"));
    // ...the files do not, until Save.
    EXPECT_EQ(ReadAll(env.DataDir() / "Sw1.spi"), sw1);
    EXPECT_TRUE(std::filesystem::exists(env.DataDir() / "Sw2.spi"));
    EXPECT_TRUE(std::filesystem::exists(env.DataDir() / "Sw3.spi"));
    EXPECT_FALSE(std::filesystem::exists(env.DataDir() / "Core.spi"));
    ASSERT_TRUE(doc->Save().empty());
    // Save writes all three edits: Sw1.spi changes, Sw2.spi is removed, and the rename yields
    // Core.spi with no Sw3.spi left.
    EXPECT_NE(ReadAll(env.DataDir() / "Sw1.spi"), sw1);
    EXPECT_FALSE(std::filesystem::exists(env.DataDir() / "Sw2.spi"));
    EXPECT_FALSE(std::filesystem::exists(env.DataDir() / "Sw3.spi"));
    EXPECT_TRUE(std::filesystem::exists(env.DataDir() / "Core.spi"));
    // A new document reads only the files, so this proves the edits were stored and not just kept
    // in memory.
    auto again = OpenDoc();
    EXPECT_TRUE(again->DeviceByName("Core"));
    EXPECT_FALSE(again->DeviceByName("Sw2"));
    EXPECT_TRUE(again->ContainerFor({NODE_DEVICE, "Sw1", "Network Devices", true}).ItemByName("b"));
}

TEST_F(DocumentTest, AFailedSaveKeepsTheChangesAndSaysWhy) {
    env.Write({{"Sw1", DEV_STANDARD, {}, {}}});
    auto doc = OpenDoc();
    CDevicePtr c = doc->ContainerFor({NODE_DEVICE, "Sw1", "Network Devices", true});
    TagFields f;
    f.name = "kept";
    ASSERT_TRUE(doc->NewTag(c, f).tag);
    // The data folder turns into a plain file: no device file can be written.
    const auto moved = env.DataDir().string() + ".away";
    // The data folder moves aside and a plain file takes its path, so no device file can be
    // written beneath it.
    std::filesystem::rename(env.DataDir(), moved);
    std::ofstream(env.DataDir()) << "not a folder";
    // A failed Save returns a non-empty reason and leaves Modified set, so the unsaved tag is
    // still there to save again.
    EXPECT_FALSE(doc->Save().empty());
    EXPECT_TRUE(doc->Modified());
    // With the folder back, the same document saves the same pending change, and a fresh session
    // finds it.
    std::filesystem::remove(env.DataDir());
    std::filesystem::rename(moved, env.DataDir());
    EXPECT_TRUE(doc->Save().empty());
    EXPECT_FALSE(doc->Modified());
    auto again = OpenDoc();
    EXPECT_TRUE(again->ContainerFor({NODE_DEVICE, "Sw1", "Network Devices", true}).ItemByName("kept"));
}

TEST_F(DocumentTest, RenameRefusesEmptyUnchangedTakenAndUnsafeNames) {
    env.Write({{"Sw1", DEV_STANDARD, {}, {}}, {"Sw2", DEV_STANDARD, {}, {}}});
    auto doc = OpenDoc();
    // Refused in turn: an empty name, the unchanged name, a name another device holds, a name with
    // a path separator, and "..".
    for (const char* name : {"", "Sw1", "Sw2", "a/b", ".."})
        EXPECT_FALSE(doc->RenameDevice("Sw1", name)) << name;
    // No refused rename marks the document modified.
    EXPECT_FALSE(doc->Modified());
    EXPECT_TRUE(doc->RenameDevice("Sw1", "Edge"));
    EXPECT_TRUE(doc->RenameDevice("Edge", "Sw1"));  // back again: nothing left to do at Save
    ASSERT_TRUE(doc->Save().empty());
    // After the round trip, Sw1.spi is still there and no Edge.spi was created.
    EXPECT_TRUE(std::filesystem::exists(env.DataDir() / "Sw1.spi"));
    EXPECT_FALSE(std::filesystem::exists(env.DataDir() / "Edge.spi"));
}

}  // namespace
}  // namespace orvalis::editor
