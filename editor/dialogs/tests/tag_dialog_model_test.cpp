// The tag and derived-tag dialogs' models: fields shown, the checks of OK, the fields they give
// back, and the equation warnings against the real store and evaluator.

#include <gtest/gtest.h>

#include "editor/dialogs/equation_checks.h"
#include "editor/dialogs/resources.h"
#include "editor/dialogs/store_access.h"
#include "editor/dialogs/tag_dialog_model.h"
#include "editor/dialogs/tests/dialogs_env.h"
#include "store/enums.h"

namespace orvalis::editor::dialogs::test {
namespace {

// Any code outside the known set shows as "Integer 32". Names map back only on an exact,
// case-sensitive match: "gauge 32" and the derived-only "Float" fall back to DT_INTEGER32.
TEST(TagDialogModel, DataTypeNamesBothWays) {
    EXPECT_EQ(DataTypeName(DT_COUNTER64), "Counter 64");
    EXPECT_EQ(DataTypeName(DT_TRAP), "Trap/Notification");
    for (LONG odd : {0, 14, 16, 99, -1})
        EXPECT_EQ(DataTypeName(odd), "Integer 32") << odd;
    // Every code from DT_INTEGER32 to DT_TRAP must survive name and back, so that range holds no
    // gaps.
    for (LONG t = DT_INTEGER32; t <= DT_TRAP; ++t)
        EXPECT_EQ(DataTypeFromName(DataTypeName(t)), t);
    EXPECT_EQ(DataTypeFromName("gauge 32"), DT_INTEGER32);
    EXPECT_EQ(DataTypeFromName("Float"), DT_INTEGER32);

    // Only String and Long have labels of their own; every other code, DT_FLOAT included, shows as
    // "Float".
    EXPECT_EQ(DerivedDataTypeName(DT_STRING), "String");
    EXPECT_EQ(DerivedDataTypeName(DT_LONG), "Long");
    for (LONG odd : {0, 1, static_cast<int>(DT_FLOAT), 99})
        EXPECT_EQ(DerivedDataTypeName(odd), "Float");
}

// The model shows stored fields as text and checkboxes; Result turns the edited text back into
// fields.
TEST(TagDialogModel, FieldsRoundTripWithHistoryAndDataType) {
    TagFields in;
    in.name = "ifInOctets";
    in.objectId = ".1.3.6.1.2.1.2.2.1.10";
    in.description = "in";
    in.dataType = DT_COUNTER32;
    in.offset = 3;
    in.access = ACC_WRITEONLY;
    in.historyFlags = FLG_PREVALUE | FLG_MOVAVG;
    in.movingAveragePoints = 12;
    in.pollRate = 250;
    TagDialogModel m(in);
    EXPECT_EQ(m.dataTypeName, "Counter 32");
    EXPECT_EQ(m.offsetText, "3");
    EXPECT_TRUE(m.history.previousValue && m.history.movingAverage && !m.history.deltaTime);
    EXPECT_EQ(m.history.pointsText, "12");

    // The name is edited with surrounding spaces; Result gives it trimmed.
    m.name = "  ifOutOctets ";
    m.dataTypeName = "Gauge 32";
    m.history.previousValue = false;
    m.history.deltaTime = true;
    m.history.pointsText = "20";
    // Validate gives nothing when every check passes; Result is read only after that.
    ASSERT_FALSE(m.Validate());
    const TagFields out = m.Result();
    EXPECT_EQ(out.name, "ifOutOctets");
    EXPECT_EQ(out.dataType, DT_GAUGE32);
    // Previous value is off, delta time is on, and moving average stays checked: FLG_DTIME |
    // FLG_MOVAVG.
    EXPECT_EQ(out.historyFlags, FLG_DTIME | FLG_MOVAVG);
    EXPECT_EQ(out.movingAveragePoints, 20);
    EXPECT_EQ(out.access, ACC_WRITEONLY);
    EXPECT_EQ(out.offset, 3);
    EXPECT_EQ(out.pollRate, 250);  // carried, never shown

    // Unchecking "Moving Average" resets "# Points" to 5.
    m.SetMovingAverage(false);
    EXPECT_EQ(m.history.pointsText, "5");
    // The points field is enabled only while moving average is checked.
    EXPECT_FALSE(m.history.PointsEnabled());
    EXPECT_EQ(m.Result().historyFlags, FLG_DTIME);
}

// One row per OK press, with the object ID fixed to a good value so that only these fields decide
// the outcome.
struct TagCheckCase {
    const char* name;
    const char* offset;
    bool movingAverage;
    const char* points;
    const char* message;  // empty: accepted
};

class TagChecks : public ::testing::TestWithParam<TagCheckCase> {};

TEST_P(TagChecks, OkKeepsTheDialogOpenWithTheMessage) {
    const TagCheckCase& c = GetParam();
    // The model starts from default fields each time, so no earlier case carries over.
    TagDialogModel m(TagFields{});
    m.name = c.name;
    m.objectId = ".1.3.6.1.2.1.1.3.0";
    m.offsetText = c.offset;
    m.history.movingAverage = c.movingAverage;
    m.history.pointsText = c.points;
    const auto problem = m.Validate();
    if (std::string(c.message).empty()) {
        EXPECT_FALSE(problem) << problem->message;
    } else {
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->message, c.message);
    }
}

// Both bounds are inclusive. The offset runs from 0 to 2147483647, so 2147483648 and -1 fail.
// Points run from 0 to 20, and blank counts as bad, but points are checked only while moving
// average is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagChecks,
    ::testing::Values(
        TagCheckCase{"a", "0", true, "0", ""}, TagCheckCase{"a", "2147483647", true, "20", ""},
        TagCheckCase{"", "0", false, "5", "Please enter the name of the item"},
        TagCheckCase{"  \t", "0", false, "5", "Please enter the name of the item"},
        TagCheckCase{"a", "-1", false, "5", "Please enter an integer between 0 and 2147483647."},
        TagCheckCase{"a", "2147483648", false, "5", "Please enter an integer between 0 and 2147483647."},
        TagCheckCase{"a", "x", false, "5", "Please enter an integer between 0 and 2147483647."},
        TagCheckCase{"a", "0", true, "21", "Please enter an integer between 0 and 20."},
        TagCheckCase{"a", "0", true, "-1", "Please enter an integer between 0 and 20."},
        TagCheckCase{"a", "0", true, "", "Please enter an integer between 0 and 20."},
        // A disabled "# Points" is not checked.
        TagCheckCase{"a", "0", false, "99", ""}));

// The Object ID must be a dotted numeric OID; each kind of mistake is named.
TEST(TagDialogModel, TheObjectIdMustBeADottedNumericOid) {
    // Each expected problem is matched as a substring, so a case names just the part of the
    // message that sets it apart.
    const struct {
        const char* typed;
        const char* problem;  // empty: accepted
    } cases[] = {
        {".1.3.6.1.2.1.1.3.0", ""},
        {"1.3.6.1.2.1.1.3.0", ""},
        {"  .1.3.6.1.4.1.8072.3.2.10 ", ""},
        {"2.999.4294967295", ""},
        {"", "Enter the tag's Object ID: numbers separated by dots, such as .1.3.6.1.2.1.1.3.0."},
        {"   ", "Enter the tag's Object ID: numbers separated by dots, such as .1.3.6.1.2.1.1.3.0."},
        {"sysUpTime.0",
         "The Object ID \"sysUpTime.0\" is not a dotted numeric OID: \"sysUpTime\" is not a number. Enter "
         "numbers separated by dots, such as .1.3.6.1.2.1.1.3.0 for sysUpTime.0; object names are not "
         "accepted here."},
        {".1.3.6.1.2.1.1.3.0x", "\"0x\" is not a number"},
        {"1.3 .6", "\"3 \" is not a number"},
        {"1.3..6", "it has an empty part"},
        {"1.3.6.", "it has an empty part"},
        {"..1.3", "it has an empty part"},
        {".1.3.4294967296", "4294967296 is larger than 4294967295"},
        {".1.3.99999999999999999999", "is larger than 4294967295"},
        {".1", "an OID has at least two numbers"},
        {".3.6.1", "an OID begins with 0, 1 or 2"},
        {".1.40.1", "an OID begins with 0, 1 or 2"},
    };
    for (const auto& c : cases) {
        const auto problem = ObjectIdProblem(c.typed);
        if (std::string(c.problem).empty()) {
            EXPECT_FALSE(problem) << c.typed << ": " << *problem;
            continue;
        }
        ASSERT_TRUE(problem) << c.typed;
        EXPECT_NE(problem->find(c.problem), std::string::npos) << c.typed << ": " << *problem;
    }
    // "1.3" plus 127 more ".1" parts gives 129 numbers, one past the limit of 128.
    std::string many = "1.3";
    for (int i = 0; i < 127; ++i)
        many += ".1";
    ASSERT_TRUE(ObjectIdProblem(many));
    EXPECT_NE(ObjectIdProblem(many)->find("at most 128 numbers"), std::string::npos);

    // The dialog refuses it with the focus on the field, and keeps a good one as typed, trimmed.
    TagFields in;
    // A name-style ID arriving from stored fields is refused on OK too, not only when typed.
    in.name = "upTime";
    in.objectId = "sysUpTime.0";
    TagDialogModel m(in);
    ASSERT_TRUE(m.Validate());
    // The problem carries the control to focus, here the Object ID field.
    EXPECT_EQ(m.Validate()->control, IDC_ITEM_OBJECT_ID);
    m.objectId = " 1.3.6.1.2.1.1.3.0 ";
    ASSERT_FALSE(m.Validate());
    // The good ID is kept without its leading dot added or removed, only trimmed.
    EXPECT_EQ(m.Result().objectId, "1.3.6.1.2.1.1.3.0");
}

// With offsetLocked, the offset cannot be edited and Trap/Notification is left out: 12 choices in
// sorted order against 13 otherwise.
TEST(TagDialogModel, InsideATrapTagTheOffsetIsLockedAndTrapIsNotOffered) {
    TagFields in;
    in.offsetLocked = true;
    in.offset = 4;
    in.objectId = ".1.3.6.1.4.1.9.1";
    TagDialogModel locked(in);
    EXPECT_TRUE(locked.OffsetReadOnly());
    const auto choices = locked.DataTypeChoices();
    EXPECT_EQ(choices.size(), 12u);
    EXPECT_EQ(std::find(choices.begin(), choices.end(), "Trap/Notification"), choices.end());
    EXPECT_TRUE(std::is_sorted(choices.begin(), choices.end()));
    locked.name = "v";
    locked.offsetText = "junk";  // read-only; whatever it holds is not taken
    locked.dataTypeName = "Trap/Notification";
    ASSERT_FALSE(locked.Validate());
    EXPECT_EQ(locked.Result().offset, 4);
    // A type name not among the locked choices comes back as DT_INTEGER32, the same as an unknown
    // name.
    EXPECT_EQ(locked.Result().dataType, DT_INTEGER32);

    TagDialogModel open(TagFields{});
    EXPECT_EQ(open.DataTypeChoices().size(), 13u);
}

// The derived model keeps the equation in objectId, and type code 0 shows as "Float".
TEST(DerivedTagDialogModel, AlwaysReadOnlyAtOffsetZeroAndTypesByText) {
    TagFields in;
    in.name = "load";
    in.access = ACC_READWRITE;
    in.offset = 9;
    in.dataType = 0;
    in.objectId = "return val(a) * 2;";
    DerivedTagDialogModel m(in);
    EXPECT_EQ(m.dataTypeName, "Float");
    EXPECT_EQ(m.equation, "return val(a) * 2;");
    const struct {
        const char* text;
        LONG type;
    } types[] = {
        {"String", DT_STRING}, {"Long", DT_LONG}, {"Float", DT_FLOAT}, {"long", DT_FLOAT}, {"", DT_FLOAT}};
    for (const auto& t : types) {
        m.dataTypeName = t.text;
        const TagFields out = m.Result();
        EXPECT_EQ(out.dataType, t.type) << t.text;
        // Access and offset are forced whatever came in, here overriding ACC_READWRITE and offset
        // 9.
        EXPECT_EQ(out.access, ACC_READONLY);
        EXPECT_EQ(out.offset, 0);
    }
    // Unchecking "Moving Average" keeps the points here.
    m.history.movingAverage = true;
    m.history.pointsText = "7";
    // Unlike the tag dialog, which resets the points to "5", this keeps "7".
    m.SetMovingAverage(false);
    EXPECT_EQ(m.history.pointsText, "7");
    m.name = " ";
    ASSERT_TRUE(m.Validate());
    EXPECT_EQ(m.Validate()->message, "Please enter the name of the item");
}

// A store holding Switch1 with two tags: one keeping previous and moving-average history, and one
// whose name contains a dot. Switch1's derived sub-device holds "load" over ifInOctets. Router has
// no tags.
class EquationChecksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sw = NewDevice(store.Get(), "Switch1");
        NewTag(sw.Get(), "ifInOctets", ".1.3.6.1.2.1.2.2.1.10", FLG_PREVALUE | FLG_MOVAVG);
        NewTag(sw.Get(), "a.b", ".1.3.6.1.4");
        ComPtr<IDevice> derived = Sub(sw.Get(), &IDevice::get_DeviceDerived);
        NewTag(derived.Get(), "load", "return val(ifInOctets) * 8;");
        NewDevice(store.Get(), "Router");
    }
    std::vector<std::string> Check(const std::string& equation, IDevice* owner) {
        return CheckEquation(store.Get(), owner, equation);
    }

    DialogsEnv env;
    // Members initialise in declaration order, so env (declared first) has registered the
    // libraries and folders before NewStore runs.
    ComPtr<IDeviceFiles> store = env.NewStore();
    ComPtr<IDevice> sw;
};

// Unknown names are gathered into one warning and listed sorted, not in the equation's order:
// "nothere", "gone" become "gone nothere". Spaces inside val( a.b ) do not stop a dotted name from
// resolving.
TEST_F(EquationChecksTest, SyntaxErrorsAndUnknownTagsAreWarnings) {
    EXPECT_EQ(Check("return val(ifInOctets) * ;", sw.Get()),
              std::vector<std::string>{"Syntax error in script."});
    EXPECT_EQ(Check("return val(ifInOctets;", sw.Get()), std::vector<std::string>{"Syntax error in script."});
    EXPECT_TRUE(Check("return val(ifInOctets) + val( a.b );", sw.Get()).empty());
    EXPECT_EQ(Check("return val(nothere) + val(ifInOctets) + val(gone);", sw.Get()),
              std::vector<std::string>{"Cannot find tags: gone nothere"});
}

// An expression typed without "return" compiles but gives nothing: the warning says so, and the
// returned form is offered when the equation is one expression.
TEST_F(EquationChecksTest, AnExpressionWithoutReturnIsNamedAndItsReturnedFormOffered) {
    // The expression compiles, so the only warning is the missing-return text.
    EXPECT_EQ(Check("val(ifInOctets) / (val(a.b) / 100)", sw.Get()),
              std::vector<std::string>{std::string(LoadText(IDS_EQUATION_WITHOUT_RETURN))});
    EXPECT_EQ(ReturnedEquation("val(ifInOctets) / (val(a.b) / 100)"),
              "return val(ifInOctets) / (val(a.b) / 100);");
    // Trimmed, the trailing semicolon dropped, then wrapped: "  val(x) * 8 ;\n" gives "return
    // val(x) * 8;".
    EXPECT_EQ(ReturnedEquation("  val(x) * 8 ;\n"), "return val(x) * 8;");
    EXPECT_FALSE(ReturnedEquation("return val(x);"));
    EXPECT_FALSE(ReturnedEquation("x = val(a); x * 2"));  // which statement is the value is not ours to say
    EXPECT_FALSE(ReturnedEquation("val(x) *"));           // does not compile either way
    EXPECT_FALSE(ReturnedEquation(""));
}

// A $iHist suffix resolves only when the tag keeps that history. ifInOctets has FLG_PREVALUE and
// FLG_MOVAVG, so pre and moveavg resolve but dTm does not. HeartBeat names resolve with no tag
// made in SetUp. UserDefined reaches the derived sub-device's "load".
TEST_F(EquationChecksTest, NamesResolveThroughHistorySubDevicesAndUserDefined) {
    const struct {
        const char* name;
        bool resolves;
    } cases[] = {
        {"ifInOctets$iHist.pre", true},  {"ifInOctets$iHist.moveavg", true},
        {"ifInOctets$iHist.dTm", false},  // the tag keeps no delta time
        {"nothere$iHist.pre", false},    {"HeartBeat.comStatus", true},
        {"HeartBeat.nothere", false},    {"UserDefined.load", true},
        {"UserDefined.nothere", false},  {"Events.Count", false},
    };
    for (const auto& c : cases) {
        const auto warnings = Check(std::string("return val(") + c.name + ");", sw.Get());
        EXPECT_EQ(warnings.empty(), c.resolves) << c.name;
    }
}

// With no owner, a bare name or a tag missing from a real device is unknown. The sort is by bytes,
// so capitals come first: "Nowhere.x Router.ifInOctets ifInOctets".
TEST_F(EquationChecksTest, WithoutAnOwningDeviceNamesStartWithTheDevice) {
    EXPECT_TRUE(Check("return val(Switch1.ifInOctets) + val(Switch1.HeartBeat.comTime);", nullptr).empty());
    EXPECT_EQ(Check("return val(ifInOctets) + val(Router.ifInOctets) + val(Nowhere.x);", nullptr),
              std::vector<std::string>{"Cannot find tags: Nowhere.x Router.ifInOctets ifInOctets"});
}

// Identifiers are full device.tag names. Only Switch1's ifInOctets is named by an equation, so the
// same tag name under Router, or a bare name, is not marked used.
TEST_F(EquationChecksTest, DerivedTagsOfEachDeviceAndOfTheLegacyDeviceMarkTagsUsed) {
    EXPECT_TRUE(IsUsedByDerivedTag(store.Get(), "Switch1.ifInOctets"));
    EXPECT_FALSE(IsUsedByDerivedTag(store.Get(), "Switch1.a.b"));
    EXPECT_FALSE(IsUsedByDerivedTag(store.Get(), "Router.ifInOctets"));
    EXPECT_FALSE(IsUsedByDerivedTag(store.Get(), "ifInOctets"));

    // A top-level "UserDefined" device holds equations over full identifiers.
    ComPtr<IDevice> legacy = NewDevice(store.Get(), "UserDefined");
    // The legacy device's equation names Router.sysUpTime directly, with no owning device to
    // prefix it.
    NewTag(legacy.Get(), "sum", "return val(Router.sysUpTime) + 1;");
    EXPECT_TRUE(IsUsedByDerivedTag(store.Get(), "Router.sysUpTime"));

    // An equation that does not compile still holds on to the tags it names.
    ComPtr<IDevice> routerDerived = Sub(Device(store.Get(), "Router").Get(), &IDevice::get_DeviceDerived);
    // The broken equation names ifSpeed without a device; it counts against its owner, Router.
    NewTag(routerDerived.Get(), "broken", "return val(ifSpeed) *;");
    EXPECT_TRUE(IsUsedByDerivedTag(store.Get(), "Router.ifSpeed"));
}

}  // namespace
}  // namespace orvalis::editor::dialogs::test
