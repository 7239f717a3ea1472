#pragma once
// A tag (QueryItem): its settings, its child tags, and its records in a device file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/com_object.h"
#include "store/name_order.h"

namespace stockroll {

class FileReader;
class FileWriter;

// Layouts of the tag records in the device file versions that can be read.
enum class TagRecordFormat { V100, V210, Current };

// How deeply child records may nest in a file; deeper files are rejected as damaged.
constexpr int kMaxTagDepth = 256;

class QueryItem final : public ComObject<IQueryItem> {
  public:
    QueryItem() = default;

    HRESULT get_Name(BSTR* pVal) override;
    HRESULT put_Name(BSTR newVal) override;
    HRESULT get_Description(BSTR* pVal) override;
    HRESULT put_Description(BSTR newVal) override;
    HRESULT get_AccessType(LONG* pVal) override { return OutLong(m_lAccessType, pVal); }
    HRESULT put_AccessType(LONG newVal) override;
    HRESULT get_DataType(LONG* pVal) override { return OutLong(m_lDataType, pVal); }
    HRESULT put_DataType(LONG newVal) override;
    HRESULT get_PoleRate(LONG* pVal) override { return OutLong(m_lPoleRate, pVal); }
    HRESULT put_PoleRate(LONG newVal) override;
    HRESULT get_OffSetFromBase(LONG* pVal) override { return OutLong(m_lOffSetFromBase, pVal); }
    HRESULT put_OffSetFromBase(LONG newVal) override;
    HRESULT get_HistoryFlags(LONG* pVal) override { return OutLong(m_lHistoryFlags, pVal); }
    HRESULT put_HistoryFlags(LONG newVal) override;
    HRESULT get_Type(LONG* pVal) override { return OutLong(m_lType, pVal); }
    HRESULT put_Type(LONG newVal) override;
    HRESULT get_ObjectId(BSTR* pVal) override;
    HRESULT put_ObjectId(BSTR newVal) override;
    HRESULT SaveItem(STOCKROLL_FILE file) override;
    HRESULT LoadItem(STOCKROLL_FILE file) override;
    HRESULT LoadItemPre(STOCKROLL_FILE file) override;
    HRESULT get_SnmpType(LONG* pVal) override;
    HRESULT get_VariantType(LONG* pVal) override;
    HRESULT NewItem(BSTR name, IQueryItem** item) override;
    HRESULT get_Count(LONG* pVal) override;
    HRESULT Item(VARIANT index, IQueryItem** item) override;
    HRESULT ItemByName(BSTR name, IQueryItem** item) override;
    HRESULT Rename(BSTR oldName, BSTR newName) override;
    HRESULT Delete(BSTR name) override;
    HRESULT get_CanExpand(LONG* pVal) override;
    HRESULT get_HistoryName(LONG lFlag, BSTR* pVal) override;
    HRESULT get_HistoryFlagsValue(LONG lFlag, LONG* pVal) override;
    HRESULT put_HistoryFlagsValue(LONG lFlag, LONG newVal) override;

    const std::string& Name() const { return m_strName; }
    void SetName(std::string name) { m_strName = std::move(name); }
    void SetDescription(std::string text) { m_strDescription = std::move(text); }
    void SetNumbers(std::int32_t dataType, std::int32_t accessType) {
        m_lDataType = dataType;
        m_lAccessType = accessType;
    }
    void SetObjectId(std::string oid) { m_strObjectId = std::move(oid); }
    // The tag belongs to a device of derived tags: its ObjectId is an equation, kept as written
    // (less a stray leading dot, see EquationAsStored).
    void MarkEquation();
    bool HasChildren() const { return !m_children.empty(); }
    const NamedMap<QueryItem>& Children() const { return m_children; }

    // One current-format record with its children.
    void WriteTag(FileWriter& file) const;
    // One record of the given format with its children; false when the file ends inside it or
    // its lengths cannot be right.
    bool ReadTag(FileReader& file, TagRecordFormat format, int depth);

    // Reads `count` records of a format (none for 0 or less) and adds them to `into` by name; a
    // repeated name keeps the first. False for a damaged file.
    static bool ReadTagList(FileReader& file, std::int32_t count, TagRecordFormat format,
                            NamedMap<QueryItem>& into, int depth);

  private:
    ~QueryItem() override = default;
    bool ReadCurrent(FileReader& file, int depth);
    bool ReadV210(FileReader& file, int depth);
    bool ReadV100(FileReader& file);

    std::string m_strName = "NewItem";
    std::string m_strDescription;
    std::string m_strObjectId;
    std::int32_t m_lAccessType = 0;
    std::int32_t m_lDataType = 0;
    std::int32_t m_lPoleRate = 0;
    std::int32_t m_lOffSetFromBase = 0;
    std::int32_t m_lHistoryFlags = 0;
    std::int32_t m_lMovingAverage = kDefaultMovingAverageWindow;
    std::int32_t m_lType = PT_STANDARD;
    bool m_bEquation = false;
    NamedMap<QueryItem> m_children;
};

// An equation as a derived tag keeps it. Earlier editors put a "." in front of every equation
// without "return" as if it were an OID (".val(a) / 2"), which no script compiles; such a dot is
// dropped. A dot that begins a number (".5 * val(a)") is part of the equation and stays.
std::string EquationAsStored(std::string_view text);

// Shared by devices and tags: the members that work on a map of tags.
// `equations`: the new tag holds an equation (a tag of a derived device).
HRESULT NewTagIn(NamedMap<QueryItem>& tags, BSTR name, IQueryItem** item, bool equations = false);
HRESULT TagAt(const NamedMap<QueryItem>& tags, const VARIANT& index, IQueryItem** item);
HRESULT TagByName(const NamedMap<QueryItem>& tags, BSTR name, IQueryItem** item);
HRESULT RenameTagIn(NamedMap<QueryItem>& tags, BSTR oldName, BSTR newName);
HRESULT DeleteTagIn(NamedMap<QueryItem>& tags, BSTR name);
bool AnyHasChildren(const NamedMap<QueryItem>& tags);

}  // namespace stockroll
