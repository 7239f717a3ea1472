/*
 * Implements the tag object behind IQueryItem, along with helpers that devices and tags share for
 * working on a NamedMap of tags kept in name order. A tag is written as a fixed block, then its
 * ObjectId bytes, then each child in name order, depth first. ReadTag chooses a reader by record
 * format. ReadTagList reads a counted list into a temporary vector before adding it, so a damaged
 * list leaves the target map unchanged. Depth grows by one per level so that files nested beyond
 * kMaxTagDepth are rejected.
 */
#include "store/query_item.h"

#include <cctype>
#include <cstring>

#include "store/file_io.h"

namespace stockroll {

// ---- Tag maps, shared by devices and tags ------------------------------------------------------

HRESULT NewTagIn(NamedMap<QueryItem>& tags, BSTR name, IQueryItem** item, bool equations) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    std::string key(BstrView(name));
    // A taken name is not an error: the result is S_FALSE with *item left null, and the existing
    // tag is not returned.
    if (tags.Find(key))
        return S_FALSE;
    auto tag = MakeCom<QueryItem>();
    tag->SetName(key);
    if (equations)
        tag->MarkEquation();
    // This cannot fail, since Find has just shown that the name is free.
    tags.Insert(std::move(key), tag);
    return OutInterface<IQueryItem>(tag.Get(), item);
}

HRESULT TagAt(const NamedMap<QueryItem>& tags, const VARIANT& index, IQueryItem** item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    LONG i = 0;
    HRESULT hr = IndexFromVariant(index, &i);
    if (FAILED(hr))
        return hr;
    // Positions are 1-based, and zero or negative values fall to the first tag. With three tags, 3
    // gives At(2), 4 gives S_FALSE, and 0 or -2 give the first tag. An empty map always gives
    // S_FALSE.
    if (tags.empty() || (i > 0 && static_cast<std::size_t>(i) > tags.size()))
        return S_FALSE;
    return OutInterface<IQueryItem>(tags.At(i > 0 ? static_cast<std::size_t>(i) - 1 : 0), item);
}

HRESULT TagByName(const NamedMap<QueryItem>& tags, BSTR name, IQueryItem** item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    QueryItem* tag = tags.Find(std::string(BstrView(name)));
    if (!tag)
        return S_FALSE;
    return OutInterface<IQueryItem>(tag, item);
}

HRESULT RenameTagIn(NamedMap<QueryItem>& tags, BSTR oldName, BSTR newName) {
    std::string from(BstrView(oldName)), to(BstrView(newName));
    // Renaming a tag to its own name also fails, because Find(to) then succeeds. Either failure
    // returns E_HANDLE with the map unchanged.
    if (tags.Find(to) || !tags.Find(from))
        return E_HANDLE;
    // Erasing and reinserting moves the tag to where its new name sorts. The same object is kept,
    // so interface pointers already handed out see the new name.
    ComPtr<QueryItem> tag = tags.Erase(from);
    tag->SetName(to);
    tags.Insert(std::move(to), std::move(tag));
    return S_OK;
}

HRESULT DeleteTagIn(NamedMap<QueryItem>& tags, BSTR name) {
    return tags.Erase(std::string(BstrView(name))) ? S_OK : S_FALSE;
}

bool AnyHasChildren(const NamedMap<QueryItem>& tags) {
    for (const auto& e : tags)
        if (e.object->HasChildren())
            return true;
    return false;
}

// ---- Settings ----------------------------------------------------------------------------------

HRESULT QueryItem::get_Name(BSTR* pVal) {
    return OutText(m_strName, pVal);
}
HRESULT QueryItem::put_Name(BSTR newVal) {
    m_strName = BstrView(newVal);
    return S_OK;
}
HRESULT QueryItem::get_Description(BSTR* pVal) {
    return OutText(m_strDescription, pVal);
}
HRESULT QueryItem::put_Description(BSTR newVal) {
    m_strDescription = BstrView(newVal);
    return S_OK;
}
HRESULT QueryItem::put_AccessType(LONG newVal) {
    m_lAccessType = newVal;
    return S_OK;
}
HRESULT QueryItem::put_DataType(LONG newVal) {
    m_lDataType = newVal;
    return S_OK;
}
HRESULT QueryItem::put_PoleRate(LONG newVal) {
    m_lPoleRate = newVal;
    return S_OK;
}
HRESULT QueryItem::put_OffSetFromBase(LONG newVal) {
    m_lOffSetFromBase = newVal;
    return S_OK;
}
HRESULT QueryItem::put_HistoryFlags(LONG newVal) {
    m_lHistoryFlags = newVal;
    return S_OK;
}
HRESULT QueryItem::put_Type(LONG newVal) {
    m_lType = newVal;
    return S_OK;
}

HRESULT QueryItem::get_ObjectId(BSTR* pVal) {
    return OutText(m_strObjectId, pVal);
}

std::string EquationAsStored(std::string_view text) {
    // Strips each leading dot that is not followed by a digit. For example, ".val(a)" and
    // "..val(a)" become "val(a)", ".5*x" stays as it is, and a lone "." becomes empty.
    while (!text.empty() && text.front() == '.' &&
           (text.size() == 1 || !std::isdigit(static_cast<unsigned char>(text[1]))))
        text.remove_prefix(1);
    return std::string(text);
}

void QueryItem::MarkEquation() {
    m_bEquation = true;
    // An ObjectId set before the tag was marked loses its stray leading dot in the same way.
    m_strObjectId = EquationAsStored(m_strObjectId);
}

HRESULT QueryItem::put_ObjectId(BSTR newVal) {
    std::string_view text = BstrView(newVal);
    if (m_bEquation) {
        m_strObjectId = ThroughCodePage(EquationAsStored(text), std::string());
        return S_OK;
    }
    // Equations outside a derived device are known by their "return"; an OID gets its leading dot.
    std::string oid;
    // For example, "1.3.6" becomes ".1.3.6". An empty text, a text already starting with "." and
    // any text containing "return" are kept as given.
    if (!text.empty() && text.find("return") == std::string_view::npos && text.front() != '.')
        oid = ".";
    oid += text;
    // The ObjectId is kept as the file will hold it.
    m_strObjectId = ThroughCodePage(oid, std::string());
    return S_OK;
}

HRESULT QueryItem::get_SnmpType(LONG* pVal) {
    if (!pVal)
        return E_POINTER;
    std::int32_t t;
    if (DataTypeSnmpType(m_lDataType, &t))
        *pVal = t;
    return S_OK;
}

HRESULT QueryItem::get_VariantType(LONG* pVal) {
    if (!pVal)
        return E_POINTER;
    std::int32_t t;
    if (DataTypeVariantType(m_lDataType, &t))
        *pVal = t;
    return S_OK;
}

HRESULT QueryItem::get_HistoryName(LONG lFlag, BSTR* pVal) {
    return OutText(HistoryName(lFlag), pVal);
}

HRESULT QueryItem::get_HistoryFlagsValue(LONG lFlag, LONG* pVal) {
    if (!pVal)
        return E_POINTER;
    // Only the moving-average flag has a value. For any other flag, *pVal is left as it was and
    // S_OK is still returned.
    if (lFlag == FLG_MOVAVG)
        *pVal = m_lMovingAverage;
    return S_OK;
}

HRESULT QueryItem::put_HistoryFlagsValue(LONG lFlag, LONG newVal) {
    // Other flags are ignored without an error.
    if (lFlag == FLG_MOVAVG)
        m_lMovingAverage = newVal;
    return S_OK;
}

// ---- Children ----------------------------------------------------------------------------------

HRESULT QueryItem::NewItem(BSTR name, IQueryItem** item) {
    return NewTagIn(m_children, name, item);
}
HRESULT QueryItem::get_Count(LONG* pVal) {
    return OutLong(static_cast<LONG>(m_children.size()), pVal);
}
HRESULT QueryItem::Item(VARIANT index, IQueryItem** item) {
    return TagAt(m_children, index, item);
}
HRESULT QueryItem::ItemByName(BSTR name, IQueryItem** item) {
    return TagByName(m_children, name, item);
}
HRESULT QueryItem::Rename(BSTR oldName, BSTR newName) {
    return RenameTagIn(m_children, oldName, newName);
}
HRESULT QueryItem::Delete(BSTR name) {
    return DeleteTagIn(m_children, name);
}
HRESULT QueryItem::get_CanExpand(LONG* pVal) {
    // Reports 1 only when some child itself has children, so a tag whose children are all leaves
    // gives 0.
    return OutLong(AnyHasChildren(m_children) ? 1 : 0, pVal);
}

// ---- File records ------------------------------------------------------------------------------

HRESULT QueryItem::SaveItem(STOCKROLL_FILE file) {
    FileWriter* writer = FileWriter::FromHandle(file);
    // The result is E_INVALIDARG when the handle does not resolve to a writer. On load, a damaged
    // record gives S_FALSE rather than an error code.
    if (!writer)
        return E_INVALIDARG;
    WriteTag(*writer);
    return S_OK;
}

HRESULT QueryItem::LoadItem(STOCKROLL_FILE file) {
    FileReader* reader = FileReader::FromHandle(file);
    if (!reader)
        return E_INVALIDARG;
    return ReadTag(*reader, TagRecordFormat::Current, 0) ? S_OK : S_FALSE;
}

HRESULT QueryItem::LoadItemPre(STOCKROLL_FILE file) {
    FileReader* reader = FileReader::FromHandle(file);
    if (!reader)
        return E_INVALIDARG;
    // The oldest layout, which carries no children.
    return ReadTag(*reader, TagRecordFormat::V100, 0) ? S_OK : S_FALSE;
}

void QueryItem::WriteTag(FileWriter& file) const {
    const std::string& cp = file.CodePage();
    // Converted before the block is filled, so that the length stored at offset 524 counts the
    // bytes actually appended rather than the stored string.
    std::string oid = ToFileText(m_strObjectId, cp);
    // ReadCurrent reads this block at the same offsets. Name at 0 and description at 256, each
    // kTextField wide, then 32-bit numbers from 512 to 544, with the ObjectId length at 524 and
    // the child count at 532. The ObjectId bytes follow the block.
    char* block = file.Extend(kTagBlockSize);
    PutTextField(block, kTextField, m_strName, cp);
    PutTextField(block + 256, kTextField, m_strDescription, cp);
    PutInt(block + 512, m_lAccessType);
    PutInt(block + 516, m_lDataType);
    PutInt(block + 520, m_lPoleRate);
    PutInt(block + 524, static_cast<std::int32_t>(oid.size()));
    PutInt(block + 528, m_lOffSetFromBase);
    PutInt(block + 532, static_cast<std::int32_t>(m_children.size()));
    PutInt(block + 536, m_lHistoryFlags);
    PutInt(block + 540, m_lMovingAverage);
    PutInt(block + 544, m_lType);
    file.Append(oid);
    // Each child follows with its own block and subtree, so the count at 532 tells the reader how
    // many records belong to this tag.
    for (const auto& child : m_children)
        child.object->WriteTag(file);
}

bool QueryItem::ReadTag(FileReader& file, TagRecordFormat format, int depth) {
    // The root record is read at depth 0 and each child list one level deeper, so depths 0 through
    // kMaxTagDepth are accepted.
    if (depth > kMaxTagDepth)
        return false;
    switch (format) {
        case TagRecordFormat::V100:
            return ReadV100(file);
        case TagRecordFormat::V210:
            return ReadV210(file, depth);
        case TagRecordFormat::Current:
            break;
    }
    return ReadCurrent(file, depth);
}

bool QueryItem::ReadCurrent(FileReader& file, int depth) {
    // Null when fewer bytes than one block remain. The fields below are overwritten before the
    // ObjectId and children are checked, so a failed read can leave the tag partly changed.
    const char* block = file.Take(kTagBlockSize);
    if (!block)
        return false;
    const std::string& cp = file.CodePage();
    m_strName = GetTextField(block, kTextField, cp);
    m_strDescription = GetTextField(block + 256, kTextField, cp);
    m_lAccessType = GetInt(block + 512);
    m_lDataType = GetInt(block + 516);
    m_lPoleRate = GetInt(block + 520);
    std::int32_t oidLength = GetInt(block + 524);
    m_lOffSetFromBase = GetInt(block + 528);
    std::int32_t children = GetInt(block + 532);
    m_lHistoryFlags = GetInt(block + 536);
    m_lMovingAverage = GetInt(block + 540);
    m_lType = GetInt(block + 544);
    // The length is checked against what the file still holds before anything is allocated.
    if (oidLength < 0 || static_cast<std::size_t>(oidLength) > file.Remaining())
        return false;
    const char* oid = file.Take(static_cast<std::size_t>(oidLength));
    m_strObjectId = FromFileText(std::string_view(oid, static_cast<std::size_t>(oidLength)), cp);
    // The child count comes straight from the block, and ReadTagList bounds it by the bytes left.
    return ReadTagList(file, children, TagRecordFormat::Current, m_children, depth + 1);
}

bool QueryItem::ReadV210(FileReader& file, int depth) {
    const char* block = file.Take(kTagV210Size);
    if (!block)
        return false;
    const std::string& cp = file.CodePage();
    m_strName = GetTextField(block, kTextField, cp);
    m_strDescription = GetTextField(block + 256, kTextField, cp);
    m_lAccessType = GetInt(block + 512);
    m_lDataType = GetInt(block + 516);
    m_lPoleRate = GetInt(block + 520);
    // In this layout the ObjectId sits inline as a 512-byte text field. There are no
    // moving-average or type fields, so those keep their current values.
    m_strObjectId = GetTextField(block + 524, 512, cp);
    m_lOffSetFromBase = GetInt(block + 1036);
    std::int32_t children = GetInt(block + 1040);
    m_lHistoryFlags = 0;
    return ReadTagList(file, children, TagRecordFormat::V210, m_children, depth + 1);
}

bool QueryItem::ReadV100(FileReader& file) {
    const char* block = file.Take(kTagV100Size);
    if (!block)
        return false;
    const std::string& cp = file.CodePage();
    m_strName = GetTextField(block, kTextField, cp);
    m_strDescription = GetTextField(block + 256, kTextField, cp);
    // This version knew only read-write and read-only.
    m_lAccessType = GetInt(block + 512) != 0 ? ACC_READONLY : ACC_READWRITE;
    m_lDataType = GetInt(block + 516);
    m_lPoleRate = GetInt(block + 520);
    m_strObjectId = GetTextField(block + 524, 256, cp);
    m_lHistoryFlags = 0;
    m_lOffSetFromBase = 0;
    // This layout has no children, so any existing ones are dropped and no count is read.
    m_children.Clear();
    return true;
}

bool QueryItem::ReadTagList(FileReader& file, std::int32_t count, TagRecordFormat format,
                            NamedMap<QueryItem>& into, int depth) {
    // Zero or negative counts add nothing and succeed.
    if (count <= 0)
        return true;
    // Every record takes at least this many bytes, which bounds what a count can make us reserve.
    std::size_t smallest = format == TagRecordFormat::V100   ? kTagV100Size
                           : format == TagRecordFormat::V210 ? kTagV210Size
                                                             : kTagBlockSize;
    // For example, with 10,000 bytes left and 600-byte records, at most 16 fit, so a count of 17
    // fails before reserve is called.
    if (static_cast<std::size_t>(count) > file.Remaining() / smallest)
        return false;
    std::vector<NamedMap<QueryItem>::Entry> read;
    read.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        auto tag = MakeCom<QueryItem>();
        // One bad record abandons the whole list: tags read so far are dropped and `into` is not
        // touched.
        if (!tag->ReadTag(file, format, depth))
            return false;
        // The name is taken only after ReadTag, because the record supplies it.
        std::string name = tag->Name();
        read.push_back({std::move(name), std::move(tag)});
    }
    // A name repeated within the list, or already present in `into`, keeps its first entry.
    into.AddAll(std::move(read));
    return true;
}

}  // namespace stockroll
