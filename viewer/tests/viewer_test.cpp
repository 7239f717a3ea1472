// The viewer's UI-free logic: the ".idv" file, the scan list and its row map under callbacks,
// the tag browser's moves, the write checks and messages, the settings, and the OPC calls
// against a fake server behind the client interfaces.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_opc.h"
#include "platform/testing/temp_hives.h"
#include "viewer/idv_file.h"
#include "viewer/opc_session.h"
#include "viewer/scan_list.h"
#include "viewer/tag_browser.h"
#include "viewer/viewer_logic.h"
#include "viewer/viewer_settings.h"
#include "viewer/viewer_strings.h"
#include "viewer/write_logic.h"

namespace orvalis::viewer {
namespace {

namespace fs = std::filesystem;
using test::FakeServer;

// --- ".idv" ------------------------------------------------------------------------------------

TEST(IdvFile, ReadsLinesAsTheyAre) {
    // Each case pairs raw file text with the names ParseIdv must keep, in order, and the number of
    // lines it must count in skippedLines.
    struct Case {
        std::string text;
        std::vector<std::string> names;
        std::size_t skipped;
    };
    // One byte longer than kMaxIdvLine, so the parser drops this line and counts it: in the case
    // that uses it, this is the single skipped line.
    const std::string longLine(kMaxIdvLine + 1, 'x');
    // The length is given so the embedded non-text bytes stay in the string; the case below
    // expects such a name to pass through byte for byte.
    const std::string binary("Sw1.\x01\xff\x80.x", 9);
    // Worked case for empty lines: "\n\nA.b\n\r\n\nC.d\n" splits into "", "", "A.b", "\r", "",
    // "C.d"; the lone CR is a line ending, so four empty lines are skipped and two names kept. The
    // NUL case builds its text with an explicit length, so parsing must not stop at the zero byte.
    const Case cases[] = {
        {"A.b\nC.d\n", {"A.b", "C.d"}, 0},
        {"A.b\r\nC.d\r\n", {"A.b", "C.d"}, 0},        // CRLF
        {"A.b\nC.d", {"A.b", "C.d"}, 0},              // no final line feed
        {"\n\nA.b\n\r\n\nC.d\n", {"A.b", "C.d"}, 4},  // empty lines
        {"A.b\nA.b\nC.d\nA.b\n", {"A.b", "C.d"}, 0},  // duplicates collapse, first place kept
        {" A.b \n", {" A.b "}, 0},                    // no trimming
        {"A.b\r\r\n", {"A.b\r"}, 0},                  // only one CR belongs to the ending
        {binary + "\n" + longLine + "\nA.b\n", {binary, "A.b"}, 1},
        {std::string("A\0b\nC.d\n", 8), {std::string("A\0b", 3), "C.d"}, 0},
        {"", {}, 0},
    };
    // The failure output shows at most 40 bytes of the text, which keeps the long-line case
    // readable.
    for (const Case& c : cases) {
        IdvContent got = ParseIdv(c.text);
        EXPECT_EQ(got.names, c.names) << "text: " << c.text.substr(0, 40);
        EXPECT_EQ(got.skippedLines, c.skipped) << "text: " << c.text.substr(0, 40);
    }
}

// Writing and reading round trip through a real file in a folder of its own.
TEST(IdvFile, SavesOneLineFeedPerIdAndReadsItBack) {
    orvalis::testing::TempHives dir("viewer-idv");
    const fs::path path = dir.Dir() / "list.idv";
    std::string error;
    // WriteIdvFile reports failure through its result and fills `error`, which is streamed out
    // only when the assertion fails.
    ASSERT_TRUE(WriteIdvFile(path, {"Sw1.sysName", "Sw1.UserDefined.a", "Ups.load"}, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Every id ends with a single line feed, the last one too, and no CR is written.
    EXPECT_EQ(text, "Sw1.sysName\nSw1.UserDefined.a\nUps.load\n");
    IdvContent back;
    ASSERT_TRUE(ReadIdvFile(path, &back, &error));
    EXPECT_EQ(back.names, (std::vector<std::string>{"Sw1.sysName", "Sw1.UserDefined.a", "Ups.load"}));
    // Nothing else stays in the folder (the temporary file was renamed).
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Dir()), fs::directory_iterator()), 1);

    // A missing file gives false and a non-empty reason.
    EXPECT_FALSE(ReadIdvFile(dir.Dir() / "missing.idv", &back, &error));
    EXPECT_FALSE(error.empty());
    // Folders on the way are not created, so a path under missing folders fails.
    EXPECT_FALSE(WriteIdvFile(dir.Dir() / "no" / "such" / "x.idv", {"a"}, &error));
}

// --- Texts and writes ----------------------------------------------------------------------------

TEST(ViewerStrings, TableTextsAndFormatting) {
    // String returns a C string, so STREQ compares the text rather than pointers.
    EXPECT_STREQ(String(Ids::BadPoint), "Bad Point - (May be bad Derived Point - Check Equation)");
    EXPECT_EQ(Format(Ids::ConnectFailed, "plc7"), "Error connecting to OPC server plc7.");
    EXPECT_EQ(Format(Ids::RateRevised, 250), "SNMP Update Rate set to OPC Server Min. 250 ms.");
    EXPECT_EQ(Format(Ids::LoadingDevice, "Sw1"), "Loading Device: Sw1");
    EXPECT_EQ(Format(Ids::ReadOnlyTag, "A.b"), "Can't write to Read Only tag 'A.b'");
    // The argument is inserted as text: its own "%s%d" is not read as a format a second time.
    EXPECT_EQ(Format(Ids::PointRejected, "%s%d"),
              "OPC Server reports the point %s%d is not configured correctly.");
}

TEST(WriteLogic, TypeNamesAndAccess) {
    // Codes without a text of their own, here 21 and 9, give "Unknown".
    const std::pair<VARTYPE, const char*> names[] = {{0, "Empty Type"},
                                                     {1, "NULL Type"},
                                                     {2, "Integer 16"},
                                                     {3, "Integer 32"},
                                                     {4, "Real 32"},
                                                     {5, "Real 64"},
                                                     {6, "Cy Type"},
                                                     {7, "Date"},
                                                     {8, "String"},
                                                     {11, "Bool"},
                                                     {19, "Unsigned Integer 32"},
                                                     {21, "Unknown"},
                                                     {9, "Unknown"}};
    for (auto [vt, text] : names)
        EXPECT_EQ(VarTypeName(vt), text) << vt;
    // Access 3 gives the texts of 1 and 2 together; 0 gives an empty cell.
    EXPECT_EQ(AccessText(1), "R");
    EXPECT_EQ(AccessText(2), "W");
    EXPECT_EQ(AccessText(3), "R/W");
    EXPECT_EQ(AccessText(0), "");
}

TEST(WriteLogic, TextsConvertOnlyWhenTheyFitTheType) {
    ::setenv("LC_ALL", "C", 1);
    struct Case {
        const char* text;
        VARTYPE vt;
        bool ok;
    };
    // Range checks by example: "70000" is over the 16-bit limit of 32767 and fails, "-1" fails for
    // the unsigned type while 4294967295 (2^32 - 1) fits, and an empty text fails for numbers but
    // is a valid string.
    const Case cases[] = {
        {"42", VT_I4, true},     {"-7", VT_I2, true},       {"70000", VT_I2, false},
        {"abc", VT_I4, false},   {"", VT_I4, false},        {"1.5", VT_R8, true},
        {"x1.5", VT_R8, false},  {"-1", VT_UI4, false},     {"4294967295", VT_UI4, true},
        {"True", VT_BOOL, true}, {"maybe", VT_BOOL, false}, {"any text", VT_BSTR, true},
        {"", VT_BSTR, true},
    };
    for (const Case& c : cases) {
        auto v = ConvertForWrite(c.text, c.vt);
        EXPECT_EQ(v.has_value(), c.ok) << c.text << " -> " << c.vt;
        // A successful conversion carries exactly the requested type, never a wider one.
        if (v) {
            EXPECT_EQ(v->vt, c.vt);
        }
    }
}

TEST(WriteLogic, OutcomeMessages) {
    // The first argument is the call's result and the second the item's; no message means the
    // write went through.
    EXPECT_EQ(WriteOneMessage(S_OK, S_OK), std::nullopt);
    EXPECT_EQ(WriteOneMessage(E_FAIL, S_OK), "Write operation failed.");
    EXPECT_EQ(WriteOneMessage(RPC_E_DISCONNECTED, S_OK),
              "Write operation failed due to an unexpected error.");
    // Both S_FALSE gives the partial-success text, but an item error such as DISP_E_TYPEMISMATCH
    // turns the same call result into a plain failure.
    EXPECT_EQ(WriteOneMessage(S_FALSE, S_FALSE),
              "The Write operation succeeded with some errors.  See the Kestrel Server log for details.");
    // A refused item is a failed write, not a success.
    EXPECT_EQ(WriteOneMessage(S_FALSE, DISP_E_TYPEMISMATCH), "Write operation failed.");
    // The many-item form takes one result per item; a failed call gives its message even with no
    // item results at all.
    EXPECT_EQ(WriteManyMessage(S_OK, {S_OK, S_OK}), std::nullopt);
    EXPECT_EQ(WriteManyMessage(S_FALSE, {S_OK, S_FALSE}),
              "The Write operation succeeded with some errors.  See the Kestrel Server log for details.");
    EXPECT_EQ(WriteManyMessage(E_FAIL, {}), "Write operation failed.");
}

TEST(WriteLogic, WriteToSelectedLeavesReadOnlyRowsOut) {
    // With nothing selected there is only a message and no lines to write.
    EXPECT_EQ(PlanWriteToSelected({}).messages, std::vector<std::string>{"No tags are currently selected."});
    // The read-only row yields a message and no line; only the R/W row becomes a line.
    BulkWritePlan plan =
        PlanWriteToSelected({{"A.ro", "R", VT_I4, "1", 10}, {"A.rw", "R/W", VT_I4, "2", 11}});
    EXPECT_EQ(plan.messages, std::vector<std::string>{"Can't write to Read Only tag 'A.ro'"});
    ASSERT_EQ(plan.lines.size(), 1u);
    EXPECT_EQ(plan.lines[0].id, "A.rw");
    EXPECT_EQ(plan.lines[0].newValue, "2");  // the current value to start with
    // ApplyBulkValue checks the text against the line's type: "two" is no integer and leaves "2"
    // in place, while "3" replaces it.
    EXPECT_FALSE(ApplyBulkValue(plan.lines[0], "two"));
    EXPECT_EQ(plan.lines[0].newValue, "2");
    EXPECT_TRUE(ApplyBulkValue(plan.lines[0], "3"));
    EXPECT_EQ(plan.lines[0].newValue, "3");
}

// --- Scan list -----------------------------------------------------------------------------------

ScanRow Row(std::string id, std::uint32_t handle, std::string value = "") {
    // The server handle is the client handle plus 100, so in these small lists the two handles
    // never coincide and a mix-up would show.
    ScanRow r;
    r.id = std::move(id);
    r.clientHandle = handle;
    r.serverHandle = handle + 100;
    r.value = std::move(value);
    return r;
}

TEST(ScanList, RowMapFollowsRemovalAndSorting) {
    ScanList list;
    // ReserveHandles returns the first handle of the block; on a fresh list that is 0.
    EXPECT_EQ(list.ReserveHandles(3), 0u);
    list.Append(Row("b", 0, "2"));
    list.Append(Row("C", 1, "10"));
    list.Append(Row("a", 2, "1"));
    // Byte-wise and case-sensitive: "C" < "a" < "b"; every click flips the direction.
    list.SortByColumn(0);
    EXPECT_EQ(list.Ids(), (std::vector<std::string>{"C", "a", "b"}));
    list.SortByColumn(0);
    EXPECT_EQ(list.Ids(), (std::vector<std::string>{"b", "a", "C"}));
    list.SortByColumn(2);  // the next column continues the alternation: ascending
    EXPECT_EQ(list.Ids(), (std::vector<std::string>{"a", "C", "b"}));
    // Find maps a client handle to its current row, so after three sorts each handle must still
    // lead to its own row.
    for (std::uint32_t h = 0; h < 3; ++h)
        EXPECT_EQ(list.Row(static_cast<std::size_t>(list.Find(h))).clientHandle, h);

    // Index 2 is named twice but removed once, giving two rows; the removed rows come back in
    // index order, so "a" at index 0 is first.
    auto removed = list.RemoveRows({2, 0, 2});
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].id, "a");
    EXPECT_EQ(list.Ids(), std::vector<std::string>{"C"});
    EXPECT_EQ(list.Find(1), 0);
    EXPECT_EQ(list.Find(2), -1);

    // Reset empties the rows and restarts the handle counter, so handle 0 is handed out again.
    list.Reset();
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_EQ(list.ReserveHandles(1), 0u);  // the counter restarts
}

TEST(ScanList, CallbackValuesShowOnlyWithGoodQuality) {
    // Arguments in order: client handle, value, quality, time in milliseconds, item result, and
    // the flag that marks a callback (false is a refresh).
    Variant v(std::int32_t{17});
    const std::int64_t noon = 1700000000000;
    ItemUpdate good = MakeUpdate(3, v, 192, noon, S_OK, true);
    EXPECT_EQ(good.value, "17");
    EXPECT_EQ(good.time, TimeOfDay(noon));
    // The time of day is always eight characters long.
    EXPECT_EQ(good.time.size(), 8u);
    // 216 (good, local override): empty value, time still updated.
    ItemUpdate over = MakeUpdate(3, v, 216, noon, S_OK, true);
    EXPECT_EQ(over.value, "");
    EXPECT_EQ(over.time, good.time);
    // A failed item result blanks the value even with quality 192.
    EXPECT_EQ(MakeUpdate(3, v, 192, noon, E_FAIL, true).value, "");
    // A refresh shows the value whatever its quality.
    EXPECT_EQ(MakeUpdate(3, v, 64, noon, S_OK, false).value, "17");

    ScanList list;
    list.Append(Row("a", 0));
    list.Append(Row("b", 1));
    // Posts carry the generation they were made for; ApplyPending only applies those matching the
    // list's current one.
    const auto gen = list.Generation();
    EXPECT_TRUE(list.Post(gen, {MakeUpdate(1, v, 192, noon, S_OK, true)}));
    // Handle 9 belongs to no row, so only rows 0 and 1 come back from ApplyPending as changed; row
    // 0 took quality 24 and shows as bad.
    EXPECT_FALSE(
        list.Post(gen, {MakeUpdate(0, v, 24, noon, S_OK, true), MakeUpdate(9, v, 192, noon, S_OK, true)}));
    EXPECT_EQ(list.ApplyPending(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(list.Row(1).value, "17");
    EXPECT_EQ(ColorOf(list.Row(1)), RowColor::Normal);
    EXPECT_EQ(ColorOf(list.Row(0)), RowColor::BadQuality);
    list.SetActive(0, false);
    EXPECT_EQ(ColorOf(list.Row(0)), RowColor::Inactive);  // grey even with bad quality

    // After a rebuild, values of the old sink are dropped, not applied to new rows with
    // recycled handles.
    list.Reset();
    // The new row reuses handle 0, yet the post stamped with the old generation is refused and
    // leaves nothing pending.
    list.Append(Row("new", 0));
    EXPECT_FALSE(list.Post(gen, {MakeUpdate(0, v, 192, noon, S_OK, true)}));
    EXPECT_TRUE(list.ApplyPending().empty());
    EXPECT_EQ(list.Row(0).value, "");
}

// Callbacks keep posting while the user-interface thread adds, removes and sorts: every value
// lands in the row of its handle, and none in another's.
TEST(ScanList, CallbacksNeverMeetAHalfChangedMap) {
    ScanList list;
    // Handles are reserved one at a time from 0, so row "t<h>" holds client handle h.
    constexpr std::uint32_t kRows = 400;
    for (std::uint32_t h = 0; h < kRows; ++h)
        list.Append(Row("t" + std::to_string(h), list.ReserveHandles(1)));
    const auto gen = list.Generation();
    std::atomic<bool> stop{false};
    // The network side keeps posting full batches whose values read "t<h>#<round>", so a value's
    // part before '#' names the only row it may land in.
    std::thread network([&] {
        std::uint32_t round = 0;
        while (!stop) {
            std::vector<ItemUpdate> batch;
            for (std::uint32_t h = 0; h < kRows; ++h) {
                ItemUpdate u;
                u.clientHandle = h;
                u.value = "t" + std::to_string(h) + "#" + std::to_string(round);
                u.quality = 192;
                batch.push_back(std::move(u));
            }
            list.Post(gen, std::move(batch));
            ++round;
        }
    });
    // Meanwhile the user-interface side applies, sorts by columns 0 to 3 in turn, and on every
    // tenth round removes rows 0 and 5: 30 removals of two rows leave 340 of the 400.
    for (int i = 0; i < 300; ++i) {
        list.ApplyPending();
        list.SortByColumn(i % 4);
        if (i % 10 == 0 && list.Size() > 10)
            list.RemoveRows({0, 5});
    }
    // The network thread is joined before the last apply, so no post can arrive after the check
    // starts.
    stop = true;
    network.join();
    list.ApplyPending();
    // Rows removed before their first value stay empty and are skipped; every filled value must
    // carry its own row's id.
    for (const ScanRow& r : list.Rows()) {
        if (!r.value.empty()) {
            EXPECT_EQ(r.value.substr(0, r.value.find('#')), r.id);
        }
    }
}

// --- Tag browser ---------------------------------------------------------------------------------

std::vector<BrowseNode> SampleTree() {
    // Under UserDefined, "b" is listed before "a" on purpose: the browser's own order must put "a"
    // first.
    return {BrowseNode{"Sw1",
                       "Sw1",
                       false,
                       {BrowseNode{"sysName", "Sw1.sysName", true, {}},
                        BrowseNode{"UserDefined",
                                   "Sw1.UserDefined",
                                   false,
                                   {BrowseNode{"b", "Sw1.UserDefined.b", true, {}},
                                    BrowseNode{"a", "Sw1.UserDefined.a", true, {}}}},
                        BrowseNode{"#", "Sw1.#", true, {}}}},
            BrowseNode{"Ups", "Ups", false, {BrowseNode{"load", "Ups.load", true, {}}}}};
}

TEST(TagBrowser, MovesLeavesOutAndBack) {
    TagBrowser b;
    // Of the five leaves, "Ups.load" is held back as already in the scan list and "Sw1.#" is never
    // shown, leaving three: sysName, a and b.
    b.Build(SampleTree(), {"Ups.load"});  // a saved name stays out of the browser
    EXPECT_EQ(b.LeafCount(), 3u);
    EXPECT_FALSE(b.Contains("Ups.load"));
    EXPECT_FALSE(b.Contains("Sw1.#"));
    EXPECT_EQ(b.LeafId(1), "Sw1.sysName");
    EXPECT_TRUE(b.CollectLeaves(TagBrowser::kRootId).empty());  // moving the root does nothing
    EXPECT_EQ(b.CollectLeaves("Sw1.sysName"), std::vector<std::string>{"Sw1.sysName"});
    // A branch takes every leaf below it, deeper branches too, in display order.
    const auto leaves = b.CollectLeaves("Sw1");
    EXPECT_EQ(leaves, (std::vector<std::string>{"Sw1.UserDefined.a", "Sw1.UserDefined.b", "Sw1.sysName"}));
    // Taking every leaf of Sw1 also empties the nested UserDefined branch.
    b.RemoveLeaves(leaves);
    EXPECT_EQ(b.LeafCount(), 0u);
    EXPECT_TRUE(b.Children("Sw1.UserDefined").empty());

    // ReturnTag puts a leaf back under the branch named by the text before its last dot and
    // returns that branch; it gives nothing for a leaf already there, an unknown branch, or a name
    // with no dot.
    EXPECT_EQ(b.ReturnTag("Sw1.UserDefined.a"), "Sw1.UserDefined");
    EXPECT_TRUE(b.IsLeaf("Sw1.UserDefined.a"));
    EXPECT_EQ(b.Find("Sw1.UserDefined.a")->text, "a");
    EXPECT_EQ(b.ReturnTag("Sw1.UserDefined.a"), std::nullopt);  // still known
    EXPECT_EQ(b.ReturnTag("Gone.tag"), std::nullopt);           // no such branch
    EXPECT_EQ(b.ReturnTag("NoDot"), std::nullopt);
    // A leaf held back at Build can still return to its branch.
    EXPECT_EQ(b.ReturnTag("Ups.load"), "Ups");
}

// --- Settings and small decisions ----------------------------------------------------------------

TEST(ViewerSettings, DefaultsAndStoredValues) {
    // The settings start empty here, so each getter returns its default.
    orvalis::testing::TempHives hives("viewer-settings");
    EXPECT_EQ(ViewerSettings::ScanRate(), 1000u);
    EXPECT_EQ(ViewerSettings::SyncReadSource(), ReadSource::Cache);
    EXPECT_EQ(ViewerSettings::ServerLocation(), "127.0.0.1");
    ASSERT_TRUE(ViewerSettings::SetScanRate(250));
    ASSERT_TRUE(ViewerSettings::SetSyncReadSource(ReadSource::Device));
    ASSERT_TRUE(ViewerSettings::SetServerLocation("plc-gw"));
    EXPECT_EQ(ViewerSettings::ScanRate(), 250u);
    EXPECT_EQ(ViewerSettings::SyncReadSource(), ReadSource::Device);
    EXPECT_EQ(ViewerSettings::ServerLocation(), "plc-gw");
    // An empty location falls back to the local address.
    ASSERT_TRUE(ViewerSettings::SetServerLocation(""));
    EXPECT_EQ(ViewerSettings::ServerLocation(), "127.0.0.1");

    // Trace: a to e give e, d, c, b, a; adding c again moves it to the front, and the list keeps
    // four, dropping a.
    for (const char* f : {"/a.idv", "/b.idv", "/c.idv", "/d.idv", "/e.idv", "/c.idv"})
        ViewerSettings::AddRecentFile(f);
    EXPECT_EQ(ViewerSettings::RecentFiles(),
              (std::vector<std::string>{"/c.idv", "/e.idv", "/d.idv", "/b.idv"}));
    // Removing one entry keeps the order of the rest.
    ViewerSettings::RemoveRecentFile("/e.idv");
    EXPECT_EQ(ViewerSettings::RecentFiles(), (std::vector<std::string>{"/c.idv", "/d.idv", "/b.idv"}));
}

TEST(ViewerLogic, CommandLineLocationRateAndAddTag) {
    // Options are recognised with '-' or '/' and in any case; an argument that is no option is the
    // file to open.
    CommandLine cl = ParseCommandLine({"-manualtags", "/home/u/list.idv"});
    EXPECT_TRUE(cl.manualTags);
    EXPECT_EQ(cl.file, "/home/u/list.idv");
    EXPECT_TRUE(ParseCommandLine({"/ManualTags"}).manualTags);
    EXPECT_TRUE(ParseCommandLine({"/RegServer"}).regServer);
    EXPECT_FALSE(ParseCommandLine({"list.idv"}).manualTags);

    // An empty location or the local address starts the dialog on the local choice; any other name
    // is remote and prefilled.
    EXPECT_FALSE(InitialLocationChoice("127.0.0.1").remote);
    EXPECT_FALSE(InitialLocationChoice("").remote);
    EXPECT_EQ(InitialLocationChoice("gw").name, "gw");
    EXPECT_EQ(CheckLocationChoice({true, "  "}), "Please Enter a Server Name");
    EXPECT_EQ(CheckLocationChoice({false, ""}), std::nullopt);
    // Choosing the current local address is no change; a change only reconnects when there was a
    // location before.
    EXPECT_FALSE(ApplyLocationChoice("127.0.0.1", {false, "127.0.0.1"}).changed);
    LocationOutcome o = ApplyLocationChoice("127.0.0.1", {true, "gw"});
    EXPECT_TRUE(o.changed && o.reconnect);
    EXPECT_EQ(o.location, "gw");
    EXPECT_FALSE(ApplyLocationChoice("", {true, "gw"}).reconnect);  // was empty: no reconnect
    // Picking local while on "gw" stores the local address, not the typed name.
    EXPECT_EQ(ApplyLocationChoice("gw", {false, "gw"}).location, "127.0.0.1");

    // Rates over 1000000 or negative are refused.
    EXPECT_EQ(ParseUpdateRate("500"), 500u);
    EXPECT_EQ(ParseUpdateRate("1000001"), std::nullopt);
    EXPECT_EQ(ParseUpdateRate("-1"), std::nullopt);
    // Asking for 50 when the server allows 100 at the least gives the message with 100; an
    // unchanged rate gives none.
    EXPECT_EQ(RateRevisedMessage(50, 100), "SNMP Update Rate set to OPC Server Min. 100 ms.");
    EXPECT_EQ(RateRevisedMessage(500, 500), std::nullopt);

    // A blank name is refused, and a valid one is stored without its surrounding spaces.
    EXPECT_EQ(CheckAddTagName("  \t").message, "Tag name cannot be empty.");
    EXPECT_EQ(CheckAddTagName("  Sw1.sysName ").name, "Sw1.sysName");
}

// --- OPC calls against a fake server -------------------------------------------------------------

class SessionTest : public ::testing::Test {
  protected:
    // Each item is type, access, value and tooltip text; the tooltip comes back through ToolTip
    // below.
    SessionTest() {
        server = ComPtr<FakeServer>(new FakeServer);
        server->items["Sw1.sysName"] = {VT_BSTR, 1, Variant("core-1"), "switch.bmp"};
        server->items["Sw1.UserDefined.limit"] = {VT_I4, 3, Variant(std::int32_t{5}), ""};
        server->items["Sw1.UserDefined.note"] = {VT_BSTR, 3, Variant("x"), ""};
        server->items["Ups.load"] = {VT_R8, 1, Variant(12.5), ""};
        session = std::make_unique<OpcSession>(
            [this](const std::string& location, IOPCServer** out, std::string* why) {
                locations.push_back(location);
                if (!reachable) {
                    *why = "no answer";
                    return HRESULT(MakeHr(0x800706BA));
                }
                // The session receives a reference of its own, while the fixture keeps the one in
                // `server`.
                server->AddRef();
                *out = server.Get();
                return S_OK;
            });
    }
    ComPtr<FakeServer> server;
    std::unique_ptr<OpcSession> session;
    std::vector<std::string> locations;
    bool reachable = true;
};

TEST_F(SessionTest, ConnectBrowsesTheHierarchy) {
    std::vector<std::string> progress;
    ConnectResult r =
        session->Connect("127.0.0.1", false, 1000, [&](const std::string& n) { progress.push_back(n); });
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(progress, (std::vector<std::string>{"Sw1", "UserDefined", "Ups"}));
    TagBrowser b;
    b.Build(r.tree);
    // Four leaves: sysName, limit, note and load.
    EXPECT_EQ(b.LeafCount(), 4u);
    EXPECT_TRUE(b.IsLeaf("Sw1.UserDefined.limit"));
    EXPECT_EQ(b.Find("Sw1.UserDefined.limit")->parent, "Sw1.UserDefined");

    // ManualTags: no browsing. Reconnecting removes the old group first.
    r = session->Connect("127.0.0.1", true, 1000);
    EXPECT_TRUE(r.connected);
    EXPECT_TRUE(r.tree.empty());
    EXPECT_EQ(server->groupsRemoved, 1);
}

TEST_F(SessionTest, ServerNotRunningGivesTheConnectMessage) {
    reachable = false;
    ConnectResult r = session->Connect("plc7", false, 1000);
    EXPECT_FALSE(r.connected);
    // The second message holds the details, the location among them.
    ASSERT_GE(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0], "Error connecting to OPC server plc7.");
    EXPECT_NE(r.messages[1].find("szServerLocation=plc7"), std::string::npos);
    EXPECT_FALSE(session->Connected());
    // Every later action is skipped quietly.
    EXPECT_TRUE(session->AddItems({"Sw1.sysName"}, 0).rows.empty());
    // Without a connection a write gives the unexpected-error text, and no call reaches a server.
    EXPECT_EQ(session->WriteOne(1, Variant(std::int32_t{1})),
              "Write operation failed due to an unexpected error.");
    EXPECT_EQ(session->Connect("", false, 1000).messages,
              std::vector<std::string>{"CGlasspaneDoc::DCOMInit:  m_szServerLocation is empty!"});
}

TEST_F(SessionTest, AddRemoveReadWriteAndRate) {
    ASSERT_TRUE(session->Connect("127.0.0.1", false, 1000).connected);
    // Ups.load's properties fail, giving the bad-point message, and the group refuses note, giving
    // the not-configured message; both ids come back in `returned` for the browser.
    server->badProperties.insert("Ups.load");
    server->group->reject.insert("Sw1.UserDefined.note");
    AddResult added =
        session->AddItems({"Sw1.sysName", "Ups.load", "Sw1.UserDefined.limit", "Sw1.UserDefined.note"}, 10);
    // Client handles count from the base 10 by each name's place in the request, so limit, third
    // asked, gets 12 even though the second name was refused.
    ASSERT_EQ(added.rows.size(), 2u);
    EXPECT_EQ(added.rows[0].id, "Sw1.sysName");
    EXPECT_EQ(added.rows[0].access, "R");
    EXPECT_EQ(added.rows[0].vt, VT_BSTR);
    EXPECT_EQ(added.rows[0].clientHandle, 10u);
    EXPECT_EQ(added.rows[1].clientHandle, 12u);
    EXPECT_EQ(added.rows[1].access, "R/W");
    EXPECT_EQ(added.rows[1].quality, kQualityInitial);
    EXPECT_EQ(added.messages,
              (std::vector<std::string>{
                  "Bad Point - (May be bad Derived Point - Check Equation)",
                  "OPC Server reports the point Sw1.UserDefined.note is not configured correctly."}));
    EXPECT_EQ(added.returned, (std::vector<std::string>{"Ups.load", "Sw1.UserDefined.note"}));
    EXPECT_EQ(server->group->ItemCount(), 2u);

    // Reads: values whatever their quality.
    auto updates = session->Read(ReadSource::Cache, {{added.rows[0].serverHandle, 10}, {999, 11}});
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].clientHandle, 10u);
    EXPECT_EQ(updates[0].value, "core-1");

    // Writes and their messages.
    EXPECT_EQ(session->WriteOne(added.rows[1].serverHandle, Variant(std::int32_t{9})), std::nullopt);
    server->group->writeItem["Sw1.UserDefined.limit"] = S_FALSE;
    EXPECT_EQ(session->WriteMany({added.rows[1].serverHandle, added.rows[0].serverHandle}, {"3", "x"}),
              "The Write operation succeeded with some errors.  See the Kestrel Server log for details.");
    ASSERT_EQ(server->group->writes.size(), 3u);
    // The second recorded write is the first of WriteMany, sent as a string rather than the item's
    // integer type.
    EXPECT_EQ(server->group->writes[1].second.vt, VT_BSTR);  // many values go as text
    server->group->writeCall = E_FAIL;
    EXPECT_EQ(session->WriteOne(added.rows[1].serverHandle, Variant(std::int32_t{9})),
              "Write operation failed.");

    // The rate below the server's minimum comes back revised.
    EXPECT_EQ(session->UpdateRate(), 1000u);
    // The server's minimum is 100, so a request for 20 is raised to 100.
    EXPECT_EQ(session->SetUpdateRate(20), 100u);

    session->SetActive({added.rows[0].serverHandle}, false);
    ASSERT_EQ(server->group->activeCalls.size(), 1u);
    EXPECT_FALSE(server->group->activeCalls[0].second);

    // Removal: one refused item keeps its row.
    server->group->refuseRemove.insert(added.rows[1].serverHandle);
    // Each entry is row index, client handle and server handle; only handle 10 is removed, and the
    // message names row index 1, whose removal was refused.
    RemoveResult removed =
        session->RemoveItems({{0, 10, added.rows[0].serverHandle}, {1, 12, added.rows[1].serverHandle}});
    EXPECT_EQ(removed.removedHandles, std::vector<std::uint32_t>{10});
    EXPECT_EQ(removed.messages,
              std::vector<std::string>{"Failed to remove item at index 1 from the OPC Server."});
    EXPECT_EQ(session->ToolTip("Sw1.sysName"), "switch.bmp");
}

TEST_F(SessionTest, DataChangesReachTheScanListThroughTheSink) {
    ASSERT_TRUE(session->Connect("127.0.0.1", false, 1000).connected);
    ScanList list;
    // The handles come from the list, starting at 0, so rows 0 and 1 match the handles the pushes
    // name.
    AddResult added = session->AddItems({"Sw1.sysName", "Sw1.UserDefined.limit"}, list.ReserveHandles(2));
    for (ScanRow& r : added.rows)
        list.Append(std::move(r));
    int wakes = 0;
    // The sink posts into the list under its current generation and calls the wake function.
    ASSERT_EQ(session->Advise(list, list.Generation(), [&] { ++wakes; }), S_OK);
    server->group->Push({0, 1}, {Variant("core-2"), Variant(std::int32_t{8})}, {192, 216});
    server->group->Push({0}, {Variant("core-3")}, {192});
    // The second push arrives before anything is applied, so it adds no second wake; the later
    // value, "core-3", wins.
    EXPECT_EQ(wakes, 1);  // one wake per burst
    EXPECT_EQ(list.ApplyPending(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(list.Row(0).value, "core-3");
    // Quality 216 blanks the value but its quality and time are still stored.
    EXPECT_EQ(list.Row(1).value, "");  // local override: no value shown
    EXPECT_EQ(list.Row(1).quality, 216);
    EXPECT_FALSE(list.Row(1).time.empty());

    // A renewed connection replaces the sink; the old one is unadvised.
    ASSERT_EQ(session->Advise(list, list.Generation(), [&] { ++wakes; }), S_OK);
    EXPECT_EQ(server->group->adviseCalls, 2);
    session->Unadvise();
    EXPECT_FALSE(server->group->HasSink());
}

}  // namespace
}  // namespace orvalis::viewer
