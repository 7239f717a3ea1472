// The trap variables dialog's list model on a trap tag of the real store.

#include <gtest/gtest.h>

#include "editor/dialogs/host_lookup.h"
#include "editor/dialogs/store_access.h"
#include "editor/dialogs/tests/dialogs_env.h"
#include "editor/dialogs/trap_variables_model.h"
#include "store/enums.h"

namespace orvalis::editor::dialogs::test {
namespace {

// Each test gets a device "Switch1" with a notification trap tag "linkDown" that holds two
// variables. Their descriptions "b-index" and "c-admin" sort in the opposite order to their names,
// so sorting by name and sorting by description give different row orders.
class TrapVariablesModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sw = NewDevice(store.Get(), "Switch1");
        events = Sub(sw.Get(), &IDevice::get_Notification);
        trap = NewTag(events.Get(), "linkDown", ".1.3.6.1.6.3.1.1.5.3");
        trap->put_DataType(DT_TRAP);
        // The trap's base offset of 2 is what NewFields later gives new variables as their locked
        // offset.
        trap->put_OffSetFromBase(2);
        ComPtr<IQueryItem> v;
        trap->NewItem(Bstr("ifIndex"), v.ReleaseAndGetAddressOf());
        v->put_ObjectId(Bstr(".1.3.6.1.2.1.2.2.1.1"));
        v->put_Description(Bstr("b-index"));
        trap->NewItem(Bstr("ifAdminStatus"), v.ReleaseAndGetAddressOf());
        v->put_ObjectId(Bstr(".1.3.6.1.2.1.2.2.1.7"));
        v->put_Description(Bstr("c-admin"));
    }
    // Collects the row names in the model's current order, so each comparison checks the order as
    // well as the content.
    static std::vector<std::string> Names(const TrapVariablesModel& m) {
        std::vector<std::string> names;
        for (const auto& r : m.Rows())
            names.push_back(r.name);
        return names;
    }

    DialogsEnv env;
    ComPtr<IDeviceFiles> store = env.NewStore();
    ComPtr<IDevice> sw, events;
    ComPtr<IQueryItem> trap;
};

TEST_F(TrapVariablesModelTest, ListsAndSortsAlternatingAcrossColumns) {
    TrapVariablesModel m(store.Get(), trap.Get(), sw.Get());
    // Before any sort, the rows follow the order in which the store lists the trap's children.
    EXPECT_EQ(Names(m), (std::vector<std::string>{"ifAdminStatus", "ifIndex"}));
    m.SortByColumn(2);  // ascending by description
    EXPECT_EQ(Names(m), (std::vector<std::string>{"ifIndex", "ifAdminStatus"}));
    m.SortByColumn(2);  // the same column again: descending
    EXPECT_EQ(Names(m), (std::vector<std::string>{"ifAdminStatus", "ifIndex"}));
    m.SortByColumn(0);  // another column carries the alternation on: ascending
    EXPECT_EQ(Names(m), (std::vector<std::string>{"ifAdminStatus", "ifIndex"}));
    m.SortByColumn(1);  // descending by object id
    // Object ids compare as text, so the last parts "7" and "1" decide: descending puts
    // ifAdminStatus first.
    EXPECT_EQ(Names(m), (std::vector<std::string>{"ifAdminStatus", "ifIndex"}));
    EXPECT_EQ(m.FullName("ifIndex"), "Switch1.linkDown.ifIndex");
    // Sorting alone never marks the model as changed.
    EXPECT_FALSE(m.Changed());
}

TEST_F(TrapVariablesModelTest, NewEditDuplicateAndDeleteGoToTheStore) {
    TrapVariablesModel m(store.Get(), trap.Get(), sw.Get());
    TagFields f = m.NewFields();
    EXPECT_TRUE(f.offsetLocked);
    EXPECT_EQ(f.offset, 2);
    EXPECT_EQ(f.pollRate, 1);
    f.name = "ifOperStatus";
    f.objectId = ".1.3.6.1.2.1.2.2.1.8";
    f.access = ACC_NOTIFYONLY;
    // An empty string means success. A second Create with the same name fails because the store
    // refuses the duplicate.
    EXPECT_EQ(m.Create(f), "");
    EXPECT_TRUE(m.Changed());
    EXPECT_EQ(m.Rows().size(), 3u);
    EXPECT_EQ(m.Create(f), "Device Item ifOperStatus cannot be created.");

    TagFields edit = m.FieldsOf("ifOperStatus");
    EXPECT_EQ(edit.access, ACC_NOTIFYONLY);
    EXPECT_EQ(edit.offset, 2);
    edit.name = "ifOper";
    edit.description = "oper";
    // Update writes the fields and then renames the item, so the new description is found under
    // the new name.
    EXPECT_EQ(m.Update("ifOperStatus", edit), "");
    ComPtr<IQueryItem> renamed;
    ASSERT_EQ(trap->ItemByName(Bstr("ifOper"), renamed.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(GetText(renamed.Get(), &IQueryItem::get_Description), "oper");
    edit.name = "ifIndex";
    // The rename to a name already in use fails with its own message, after the other fields were
    // already written.
    EXPECT_EQ(m.Update("ifOper", edit),
              "Device Item ifOper cannot be renamed to ifIndex; it keeps its name.");

    // A duplicate keeps every field except the name, which is left for the user to fill in.
    TagFields dup = m.DuplicateFieldsOf("ifIndex");
    EXPECT_EQ(dup.name, "");
    EXPECT_EQ(dup.objectId, ".1.3.6.1.2.1.2.2.1.1");
    dup.name = "ifIndex2";
    // Passing the source name also copies the source's child items under the new variable.
    EXPECT_EQ(m.Create(dup, "ifIndex"), "");
    EXPECT_EQ(m.Rows().size(), 4u);

    // A variable a derived tag uses stays; the others go.
    NewTag(Sub(sw.Get(), &IDevice::get_DeviceDerived).Get(), "idx", "return val(linkDown.ifIndex);");
    // Delete goes on past a refused name and returns the message for it. The two unused names are
    // still removed.
    EXPECT_EQ(m.Delete({"ifAdminStatus", "ifIndex", "ifIndex2"}),
              "Cannot delete! Item used by a derived tag");
    EXPECT_EQ(Names(m), (std::vector<std::string>{"ifIndex", "ifOper"}));
}

TEST(HostLookup, WithoutTheServerTheAnswerSaysSo) {
    // With no server given, the lookup searches nothing and reports the server as unreachable.
    const HostLookupAnswer a = LookUpHost(nullptr, "localhost");
    EXPECT_FALSE(a.found);
    EXPECT_FALSE(a.serverReachable);
    EXPECT_NE(a.message.find("The OPC server cannot be reached"), std::string::npos);
    // The value's lowest byte becomes the first part: 0x7F gives 127 in front, and the top byte
    // 0x07 gives 7 at the end.
    EXPECT_EQ(DottedAddress(0x0700007Fu), "127.0.0.7");
}

}  // namespace
}  // namespace orvalis::editor::dialogs::test
