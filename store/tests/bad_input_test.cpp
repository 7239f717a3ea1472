// Damaged device files, failed saves, and names that must not reach outside the data folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "platform/sink/message_sink.h"
#include "store/file_io.h"
#include "store/tests/store_fixture.h"

namespace fs = std::filesystem;

namespace stockroll::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Tag = FileBuilder::Tag;
using Record = FileBuilder::DeviceRecord;

using BadInputTest = StoreTest;

// Builds a main device record named "Bad" with the given tag count. For version "3.0" only the
// first five settings are kept, as in the other "3.0" records these tests build.
Record Main(std::int32_t tags, const std::string& version = "4.03") {
    Record r;
    r.version = version;
    r.name = "Bad";
    r.tagCount = tags;
    r.settings = {1, 2, 3, 4, 0, 0, 0};
    if (version == "3.0")
        r.settings.resize(5);
    return r;
}

// Returns s without its last n bytes. Callers pass an n no larger than s.size().
std::string Chop(const std::string& s, std::size_t n) {
    return s.substr(0, s.size() - n);
}

TEST_F(BadInputTest, DamagedFilesAreRejected) {
    // good is one record with one current tag. withSub adds a second record whose tag holds an
    // equation, so cutting its last byte stops inside a sub-device's tag.
    const std::string good = FileBuilder().Device(Main(1)).TagCurrent(Tag{"t", "", ".1.2"}).Bytes();
    const std::string withSub =
        FileBuilder().Device(Main(0)).Device(Main(1)).TagCurrent(Tag{"u", "", "return 1;"}).Bytes();
    // Lengths and counts are overwritten after construction, so the builder writes values that no
    // saved file would hold. 0x7FFFFFFF is the largest 32-bit signed value.
    Tag hugeOid{"t", "", ".1"};
    hugeOid.oidLength = 0x7FFFFFFF;
    Tag negativeOid{"t", "", ".1"};
    negativeOid.oidLength = -4;
    Tag manyChildren{"t", "", ".1"};
    manyChildren.childCount = 0x40000000;
    Record wrongSig = Main(0);
    wrongSig.signature = "QZ";
    Record wrongVersion = Main(0);
    // "4.3" and "4.03 " differ from the accepted "4.03" only by a digit or a trailing space, so
    // the version must match exactly, with no prefix match and no trimming.
    wrongVersion.version = "4.3";
    Record spacedVersion = Main(0);
    spacedVersion.version = "4.03 ";

    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"inside the header", good.substr(0, 1000)},
        {"inside the settings block", good.substr(0, 1830)},
        {"inside a tag block", good.substr(0, 1848 + 300)},
        {"inside an ObjectId", Chop(good, 2)},
        {"inside a sub-device tag", Chop(withSub, 1)},
        {"tag count past the end", FileBuilder().Device(Main(5)).TagCurrent(Tag{"t", "", ".1"}).Bytes()},
        {"huge tag count", FileBuilder().Device(Main(0x7FFFFFFF)).Bytes()},
        {"huge ObjectId length", FileBuilder().Device(Main(1)).TagCurrent(hugeOid).Bytes()},
        {"negative ObjectId length", FileBuilder().Device(Main(1)).TagCurrent(negativeOid).Bytes()},
        {"child count past the end", FileBuilder().Device(Main(1)).TagCurrent(manyChildren).Bytes()},
        {"wrong signature", FileBuilder().Device(wrongSig).Bytes()},
        {"unknown version", FileBuilder().Device(wrongVersion).Bytes()},
        {"version with trailing text", FileBuilder().Device(spacedVersion).Bytes()},
        {"old version cut in a tag",
         Chop(FileBuilder().Device(Main(1, "3.0")).TagV210(Tag{"t", "", ""}).Bytes(), 1)},
    };
    // Each damaged case must give S_FALSE rather than an error code or a crash. A fresh CDevice
    // per case keeps one case's partial load out of the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dev = MakeCom<CDevice>();
        FileReader file(c.bytes, "WINDOWS-1252");
        EXPECT_EQ(dev->Deserialize(file), S_FALSE);
    }
    // The intact ones load.
    for (const std::string* bytes : {&good, &withSub}) {
        auto dev = MakeCom<CDevice>();
        FileReader file(*bytes, "WINDOWS-1252");
        EXPECT_EQ(dev->Deserialize(file), S_OK);
    }
}

// Chains kMaxTagDepth + 5 tags that each claim one child and ends with a childless tag. The file
// is complete but nested past the depth limit, and loading must refuse it.
TEST_F(BadInputTest, DeeplyNestedChildrenAreRejected) {
    FileBuilder b;
    b.Device(Main(1));
    Tag nested{"n", "", ".1"};
    nested.childCount = 1;
    for (int i = 0; i < kMaxTagDepth + 5; ++i)
        b.TagCurrent(nested);
    nested.childCount = 0;
    b.TagCurrent(nested);
    auto dev = MakeCom<CDevice>();
    FileReader file(b.Bytes(), "WINDOWS-1252");
    EXPECT_EQ(dev->Deserialize(file), S_FALSE);
}

// a.spi claims three tags but holds none, and b.spi holds only two bytes. LoadFiles still returns
// S_OK and keeps only the intact file c.
TEST_F(BadInputTest, LoadFilesDropsDamagedFilesAndGoesOn) {
    WriteFile(DevicePath("a"), FileBuilder().Device(Main(3)).Bytes());
    WriteFile(DevicePath("b"), "ZQ");
    Record ok = Main(0);
    ok.name = "Good";
    WriteFile(DevicePath("c"), FileBuilder().Device(ok).Bytes());
    auto files = Files();
    EXPECT_EQ(files->LoadFiles(), S_OK);
    EXPECT_THAT(DeviceNames(files.Get()), ElementsAre("Good"));
}

// Every entry point that takes a name is tried with a path that climbs out of the data folder.
// None of them may touch victim.spi, which is written in root_, outside that folder.
TEST_F(BadInputTest, NamesThatLeaveTheDataFolderAreRefused) {
    const std::string outside = root_.string() + "/victim.spi";
    WriteFile(outside, "keep");
    auto files = Files();
    ComPtr<IDevice> dev;
    // NewDevice refuses such a name with S_FALSE and leaves the out pointer empty. A name with an
    // embedded NUL is refused in the same way.
    EXPECT_EQ(files->NewDevice(Bstr("../victim"), 0, dev.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_FALSE(dev);
    EXPECT_EQ(files->NewDevice(Bstr(std::string_view("a\0b", 3)), 0, dev.ReleaseAndGetAddressOf()), S_FALSE);

    auto good = NewDevice(files.Get(), "Good");
    // Each call reports its refusal differently: put_Name and SetFileName give E_INVALIDARG,
    // Rename gives E_HANDLE and Delete gives S_FALSE. The device keeps its old name.
    EXPECT_EQ(good->put_Name(Bstr("../victim")), E_INVALIDARG);
    EXPECT_EQ(Text(good.Get(), &IDevice::get_Name), "Good");
    EXPECT_EQ(good->SetFileName(Bstr("../victim")), E_INVALIDARG);
    EXPECT_EQ(files->Rename(Bstr("Good"), Bstr("../victim")), E_HANDLE);
    EXPECT_EQ(files->Delete(Bstr("../victim")), S_FALSE);
    // After the refused calls the device still saves to its own file in the data folder.
    ASSERT_EQ(good->Save(), S_OK);
    EXPECT_TRUE(fs::exists(DevicePath("Good")));

    // A file whose stored name is a path is not taken into the collection.
    Record evil = Main(0);
    // The bad name is stored inside the file, so the check must also run when LoadFiles reads
    // stored names, not only on names passed through the API.
    evil.name = "../victim";
    WriteFile(DevicePath("evil"), FileBuilder().Device(evil).Bytes());
    auto loaded = Files();
    loaded->LoadFiles();
    EXPECT_THAT(DeviceNames(loaded.Get()), ElementsAre("Good"));
    EXPECT_EQ(ReadFile(outside), "keep");
    // ".." alone stays inside the folder ("...spi") and is an ordinary name.
    EXPECT_TRUE(NewDevice(files.Get(), ".."));
}

// Saves while the process may write no more than `limit` bytes to any file, as on a full disk.
struct FileSizeLimit {
    // Saves the current limits and ignores SIGXFSZ, so a write past the limit fails with an error
    // instead of ending the process. Only the soft limit is then lowered.
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = saved;
        l.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    // Restores both the limit and the earlier signal handler, so later code in the process writes
    // normally again.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

TEST_F(BadInputTest, FailedSaveKeepsTheOldFileAndFails) {
    auto files = Files();
    auto dev = NewDevice(files.Get(), "Sw");
    NewTag(dev.Get(), "keep");
    ASSERT_EQ(dev->Save(), S_OK);
    // The first save only creates the file. The spare appears only when a save replaces a file
    // that already exists.
    ASSERT_EQ(dev->Save(), S_OK);  // now the previous version is kept as a spare
    ASSERT_TRUE(fs::exists(DataDir() + ".Sw.spi.spare"));
    const std::string before = ReadFile(DevicePath("Sw"));
    for (int i = 0; i < 50; ++i)
        NewTag(dev.Get(), "more" + std::to_string(i));

    orvalis::sink::Capture capture;
    HRESULT hr;
    {
        // The limit is the old file size plus 100 bytes, which leaves too little room for the
        // fifty added tags, so the save fails partway through.
        FileSizeLimit full(before.size() + 100);
        hr = dev->Save();
    }
    EXPECT_TRUE(FAILED(hr));
    // The old content must survive byte for byte, with exactly one message naming the file. The
    // directory must then hold only Sw.spi, so neither the spare nor a partly written file
    // remains.
    EXPECT_EQ(ReadFile(DevicePath("Sw")), before);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_THAT(capture.Messages()[0].text, HasSubstr("Sw.spi"));
    // Nothing is left behind but the device file.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(DataDir()))
        left.push_back(e.path().filename().string());
    EXPECT_THAT(left, ElementsAre("Sw.spi"));

    // A save into a folder that is gone fails the same way.
    fs::remove_all(DataDir());
    // The capture is cleared so that the count below covers only this save into the removed
    // folder.
    capture.Clear();
    EXPECT_TRUE(FAILED(dev->Save()));
    EXPECT_EQ(capture.Messages().size(), 1u);
    // SaveAll still goes through every device and succeeds.
    EXPECT_EQ(files->SaveAll(), S_OK);
}

// LoadItem and SaveItem take a numeric file handle. 12345 and 0 are not live file objects, so both
// calls give E_INVALIDARG.
TEST_F(BadInputTest, FileHandlesAreChecked) {
    auto tag = MakeCom<QueryItem>();
    EXPECT_EQ(tag->LoadItem(12345), E_INVALIDARG);
    EXPECT_EQ(tag->SaveItem(0), E_INVALIDARG);
    // A live file object works through the interface.
    FileWriter out("WINDOWS-1252");
    tag->put_ObjectId(Bstr("1.2.3"));
    // A live writer's Handle() goes through the same interface. The ObjectId set as "1.2.3" is
    // read back as ".1.2.3".
    ASSERT_EQ(tag->SaveItem(out.Handle()), S_OK);
    FileReader in(out.Data(), "WINDOWS-1252");
    auto copy = MakeCom<QueryItem>();
    ASSERT_EQ(copy->LoadItem(in.Handle()), S_OK);
    EXPECT_EQ(Text(copy.Get(), &IQueryItem::get_ObjectId), ".1.2.3");
    // The reader is used up by the first LoadItem, so this second one finds nothing to read.
    EXPECT_EQ(copy->LoadItem(in.Handle()), S_FALSE);  // nothing left to read
}

}  // namespace
}  // namespace stockroll::test
