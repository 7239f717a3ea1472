/*
 * Encodes and decodes the OPC UA binary forms of the built-in types: Writer appends to a caller's
 * string, and Reader consumes a byte range and throws DecodeError on anything malformed or
 * truncated. Composite types are built from the primitive readers and writers in the header.
 * Variant and DataValue call each other recursively, so Reader counts nesting in depth_ through
 * DepthGuard and charges boxed and array storage to its budget. Each Writer method emits fields in
 * the order and with the mask bits that the matching Reader method expects, so a change on one
 * side must be mirrored on the other.
 */
#include "opc/ua/binary.h"

#include <chrono>

namespace orvalis::opc::ua {

namespace {
constexpr int kMaxDepth = 16;
constexpr std::int64_t kEpochOffset = 116444736000000000LL;  // 1601 to 1970 in 100 ns

// Counts one level of nesting for as long as it lives. Variant and DataValue each hold one, so the
// 17th nested guard throws.
struct DepthGuard {
    explicit DepthGuard(int& d) : d_(d) {
        if (++d_ > kMaxDepth) {
            // The count is undone here because a constructor that throws never runs its
            // destructor, and the count would otherwise stay raised for the rest of the reader's
            // life.
            --d_;
            throw DecodeError("nesting too deep");
        }
    }
    ~DepthGuard() { --d_; }
    int& d_;
};
}  // namespace

DateTime Now() {
    auto t = std::chrono::system_clock::now().time_since_epoch();
    // Nanoseconds since the Unix epoch are cut to 100 ns ticks and shifted to count from 1601; at
    // the Unix epoch itself the result is exactly kEpochOffset.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t).count() / 100 + kEpochOffset;
}

// ---- Writer ----

void Writer::Guid(const ua::Guid& g) {
    UInt32(g.d1);
    UInt16(g.d2);
    UInt16(g.d3);
    // The last eight bytes are a plain byte array, copied in their stored order.
    out_.append(reinterpret_cast<const char*>(g.d4), 8);
}

// Picks the shortest numeric form that fits. Namespace 0 with id 85 takes two bytes (0, 85).
// Namespace 2 with id 1000 takes four bytes (1, 2, then 1000 as UInt16). A namespace above 0xFF or
// an id above 0xFFFF takes the seven-byte form 2. The first byte names the form, and
// ExpandedNodeId later ORs its flags into it.
void Writer::NodeId(const ua::NodeId& id) {
    switch (id.type) {
        case IdType::Numeric:
            if (id.ns == 0 && id.numeric <= 0xFF) {
                Byte(0);
                Byte(static_cast<std::uint8_t>(id.numeric));
            } else if (id.ns <= 0xFF && id.numeric <= 0xFFFF) {
                Byte(1);
                Byte(static_cast<std::uint8_t>(id.ns));
                UInt16(static_cast<std::uint16_t>(id.numeric));
            } else {
                Byte(2);
                UInt16(id.ns);
                UInt32(id.numeric);
            }
            break;
        case IdType::String:
            Byte(3);
            UInt16(id.ns);
            String(id.text);
            break;
        case IdType::Guid:
            Byte(4);
            UInt16(id.ns);
            Guid(id.guid);
            break;
        case IdType::Opaque:
            Byte(5);
            UInt16(id.ns);
            String(id.text);
            break;
    }
}

void Writer::ExpandedNodeId(const ua::ExpandedNodeId& id) {
    // Remembers where the NodeId's form byte lands, because the ExpandedNodeId flags share that
    // byte. A URI sets 0x80 and a nonzero server index sets 0x40, so a form-1 id with both becomes
    // 0xC1.
    std::size_t at = out_.size();
    NodeId(id.nodeId);
    std::uint8_t flags = 0;
    if (!id.namespaceUri.empty())
        flags |= 0x80;
    if (id.serverIndex != 0)
        flags |= 0x40;
    out_[at] = static_cast<char>(static_cast<std::uint8_t>(out_[at]) | flags);
    // The optional parts follow the NodeId, URI first. An empty URI and a server index of 0 are
    // left out and read back as those same defaults.
    if (!id.namespaceUri.empty())
        String(id.namespaceUri);
    if (id.serverIndex != 0)
        UInt32(id.serverIndex);
}

void Writer::QualifiedName(const ua::QualifiedName& q) {
    UInt16(q.ns);
    String(q.name);
}

void Writer::LocalizedText(const ua::LocalizedText& t) {
    // Bit 1 marks a locale and bit 2 a text. An empty string is simply omitted, so two empty
    // strings write the single byte 0.
    std::uint8_t mask = (t.locale.empty() ? 0 : 1) | (t.text.empty() ? 0 : 2);
    Byte(mask);
    if (mask & 1)
        String(t.locale);
    if (mask & 2)
        String(t.text);
}

void Writer::ExtensionObject(const ua::ExtensionObject& e) {
    NodeId(e.typeId);
    Byte(e.encoding);
    // Encoding 0 means no body, so the body is dropped in that case; any other value writes it
    // with a length prefix.
    if (e.encoding != 0)
        String(e.body);
}

void Writer::VariantScalar(BuiltinType t, const ua::Variant& v) {
    switch (t) {
        case BuiltinType::Null:
            break;
        case BuiltinType::Boolean:
            Boolean(v.b);
            break;
        case BuiltinType::SByte:
            Raw(static_cast<std::int8_t>(v.i));
            break;
        case BuiltinType::Byte:
            Raw(static_cast<std::uint8_t>(v.u));
            break;
        case BuiltinType::Int16:
            Raw(static_cast<std::int16_t>(v.i));
            break;
        case BuiltinType::UInt16:
            Raw(static_cast<std::uint16_t>(v.u));
            break;
        case BuiltinType::Int32:
            Raw(static_cast<std::int32_t>(v.i));
            break;
        case BuiltinType::UInt32:
        case BuiltinType::StatusCode:
            Raw(static_cast<std::uint32_t>(v.u));
            break;
        case BuiltinType::Int64:
        case BuiltinType::DateTime:
            Raw(v.i);
            break;
        case BuiltinType::UInt64:
            Raw(v.u);
            break;
        case BuiltinType::Float:
            Raw(v.f);
            break;
        case BuiltinType::Double:
            Raw(v.d);
            break;
        case BuiltinType::String:
            String(v.s);
            break;
        case BuiltinType::ByteString:
        case BuiltinType::XmlElement:
            ByteString(v.s);
            break;
        case BuiltinType::Guid:
            // A scalar without its box writes the default value of the boxed type, so an unfilled
            // variant still encodes a complete body.
            Guid(v.box ? v.box->guid : ua::Guid{});
            break;
        case BuiltinType::NodeId:
            NodeId(v.box ? v.box->nodeId : ua::NodeId{});
            break;
        case BuiltinType::ExpandedNodeId:
            ExpandedNodeId(v.box ? v.box->expanded : ua::ExpandedNodeId{});
            break;
        case BuiltinType::QualifiedName:
            QualifiedName(v.box ? v.box->qualified : ua::QualifiedName{});
            break;
        case BuiltinType::LocalizedText:
            LocalizedText(v.box ? v.box->localized : ua::LocalizedText{});
            break;
        case BuiltinType::ExtensionObject:
            ExtensionObject(v.box ? v.box->extension : ua::ExtensionObject{});
            break;
        case BuiltinType::DataValue:
            DataValue(v.box && v.box->dataValue ? *v.box->dataValue : ua::DataValue{});
            break;
        case BuiltinType::Variant:
            // Only inside arrays of Variant: the element is itself a whole variant.
            Variant(v);
            break;
        case BuiltinType::DiagnosticInfo:
            // An empty DiagnosticInfo is a mask byte with no fields set.
            Byte(0);
            break;
    }
}

void Writer::Variant(const ua::Variant& v) {
    // A Null variant is the single byte 0, whether or not isArray is set.
    if (v.type == BuiltinType::Null) {
        Byte(0);
        return;
    }
    std::uint8_t mask = static_cast<std::uint8_t>(v.type);
    if (!v.isArray) {
        Byte(mask);
        VariantScalar(v.type, v);
        return;
    }
    // An array sets 0x80 on the type byte, plus 0x40 when dimensions follow. Then come an Int32
    // count and the elements, which carry no type byte except nested variants, and finally the
    // dimension list.
    bool dims = v.box && !v.box->dimensions.empty();
    Byte(mask | 0x80 | (dims ? 0x40 : 0));
    const auto* elements = v.box ? &v.box->elements : nullptr;
    // Without a box the array is written with count 0.
    Int32(elements ? static_cast<std::int32_t>(elements->size()) : 0);
    if (elements) {
        for (const auto& e : *elements) {
            if (v.type == BuiltinType::Variant)
                Variant(e);
            else
                VariantScalar(v.type, e);
        }
    }
    if (dims) {
        Int32(static_cast<std::int32_t>(v.box->dimensions.size()));
        for (auto d : v.box->dimensions)
            Int32(d);
    }
}

namespace {
// Bytes of a scalar of a number type on the wire; 0 for the other types.
std::size_t FixedSize(BuiltinType t) {
    switch (t) {
        case BuiltinType::Boolean:
        case BuiltinType::SByte:
        case BuiltinType::Byte:
            return 1;
        case BuiltinType::Int16:
        case BuiltinType::UInt16:
            return 2;
        case BuiltinType::Int32:
        case BuiltinType::UInt32:
        case BuiltinType::StatusCode:
        case BuiltinType::Float:
            return 4;
        case BuiltinType::Int64:
        case BuiltinType::UInt64:
        case BuiltinType::DateTime:
        case BuiltinType::Double:
            return 8;
        default:
            return 0;
    }
}
}  // namespace

void Writer::DataValue(const ua::DataValue& v) {
    // The picosecond bits follow a nonzero value rather than a has flag, so zero picoseconds are
    // never written.
    std::uint8_t mask = (v.hasValue ? 0x01 : 0) | (v.hasStatus ? 0x02 : 0) |
                        (v.hasSourceTimestamp ? 0x04 : 0) | (v.hasServerTimestamp ? 0x08 : 0) |
                        (v.sourcePicoseconds ? 0x10 : 0) | (v.serverPicoseconds ? 0x20 : 0);
    // Most values that reads return are a number with its times: those go out in one piece.
    // The number sits at the start of the variant's union, least significant byte first, as on
    // the wire.
    char b[1 + 1 + 8 + 4 + 8 + 2 + 8 + 2];
    // The buffer holds the worst case of the fast path: 1 mask + 1 type + 8 value + 4 status + 8 +
    // 2 source time + 8 + 2 server time = 34 bytes. n counts the bytes filled so far.
    std::size_t n = 0;
    auto put = [&](const void* p, std::size_t size) {
        std::memcpy(b + n, p, size);
        n += size;
    };
    b[n++] = static_cast<char>(mask);
    if (v.hasValue) {
        // Arrays and types without a fixed size (FixedSize returns 0) take the general path below.
        const std::size_t size = v.value.isArray ? 0 : FixedSize(v.value.type);
        if (size > 0) {
            b[n++] = static_cast<char>(v.value.type);
            // Boolean is taken from its own member b rather than from the union's first byte.
            if (v.value.type == BuiltinType::Boolean)
                b[n++] = v.value.b ? 1 : 0;
            else
                put(&v.value.u, size);
        } else {
            // Flushes the mask before the full variant so the bytes stay in order, then restarts
            // the buffer for the trailing fields.
            out_.append(b, n);
            n = 0;
            Variant(v.value);
        }
    }
    // The trailing fields follow the reader's order: status, source time, source picoseconds,
    // server time, server picoseconds.
    if (v.hasStatus)
        put(&v.status, 4);
    if (v.hasSourceTimestamp)
        put(&v.sourceTimestamp, 8);
    if (v.sourcePicoseconds)
        put(&v.sourcePicoseconds, 2);
    if (v.hasServerTimestamp)
        put(&v.serverTimestamp, 8);
    if (v.serverPicoseconds)
        put(&v.serverPicoseconds, 2);
    out_.append(b, n);
}

// ---- Reader ----

std::size_t Reader::ArrayLength(std::size_t minElementSize) {
    // Negative counts are the null array and read as 0. The count must fit the remaining bytes at
    // minElementSize each: with 10 bytes left and 4-byte elements, 2 is accepted and 3 throws. A
    // minElementSize of 0 is treated as 1.
    std::int32_t n = Int32();
    if (n < 0)
        return 0;
    if (static_cast<std::size_t>(n) > Remaining() / (minElementSize ? minElementSize : 1))
        throw DecodeError("array longer than the message");
    return static_cast<std::size_t>(n);
}

std::string Reader::String() {
    std::string s;
    StringInto(s);
    return s;
}

ua::Guid Reader::Guid() {
    ua::Guid g;
    g.d1 = UInt32();
    g.d2 = UInt16();
    g.d3 = UInt16();
    // The bounds check is needed here because d4 is copied directly rather than through the typed
    // readers.
    Need(8);
    std::memcpy(g.d4, p_, 8);
    p_ += 8;
    return g;
}

ua::NodeId Reader::NodeId() {
    ua::NodeId id;
    NodeIdInto(id);
    return id;
}

void Reader::OtherNodeIdInto(ua::NodeId& id) {
    // The top two bits are ExpandedNodeId flags and are masked off, so the same decoder serves
    // both. numeric and guid are reset so a reused id keeps nothing from its previous form.
    std::uint8_t enc = Byte() & 0x3F;
    id.numeric = 0;
    id.guid = ua::Guid{};
    switch (enc) {
        case 0:
            id.ns = 0;
            id.type = IdType::Numeric;
            id.numeric = Byte();
            break;
        case 1:
            id.ns = Byte();
            id.type = IdType::Numeric;
            id.numeric = UInt16();
            break;
        case 2:
            id.ns = UInt16();
            id.type = IdType::Numeric;
            id.numeric = UInt32();
            break;
        case 3:
            id.ns = UInt16();
            id.type = IdType::String;
            StringInto(id.text);
            return;
        case 4:
            id.ns = UInt16();
            id.type = IdType::Guid;
            id.guid = Guid();
            break;
        case 5:
            id.ns = UInt16();
            id.type = IdType::Opaque;
            StringInto(id.text);
            return;
        default:
            throw DecodeError("bad NodeId encoding");
    }
    // Only the numeric and Guid forms reach here; the string forms returned early, after
    // StringInto had already replaced text.
    id.text.clear();
}

ua::ExpandedNodeId Reader::ExpandedNodeId() {
    // Peeks at the form byte without consuming it. NodeId then reads that same byte and ignores
    // the flag bits, while the flags decide what follows it.
    Need(1);
    std::uint8_t flags = static_cast<std::uint8_t>(*p_);
    ua::ExpandedNodeId id;
    id.nodeId = NodeId();
    if (flags & 0x80)
        id.namespaceUri = String();
    if (flags & 0x40)
        id.serverIndex = UInt32();
    return id;
}

ua::QualifiedName Reader::QualifiedName() {
    ua::QualifiedName q;
    QualifiedNameInto(q);
    return q;
}

ua::LocalizedText Reader::LocalizedText() {
    ua::LocalizedText t;
    std::uint8_t mask = Byte();
    if (mask & 1)
        t.locale = String();
    if (mask & 2)
        t.text = String();
    return t;
}

ua::ExtensionObject Reader::ExtensionObject() {
    ua::ExtensionObject e;
    e.typeId = NodeId();
    e.encoding = Byte();
    // Only encodings 0, 1 and 2 are accepted; for 1 and 2 the body is read as a length-prefixed
    // string.
    if (e.encoding > 2)
        throw DecodeError("bad ExtensionObject encoding");
    if (e.encoding != 0)
        e.body = String();
    return e;
}

ua::Variant Reader::VariantScalar(BuiltinType t) {
    ua::Variant v;
    v.type = t;
    switch (t) {
        case BuiltinType::Null:
            break;
        case BuiltinType::Boolean:
            v.b = Boolean();
            break;
        case BuiltinType::SByte:
            v.i = Raw<std::int8_t>();
            break;
        case BuiltinType::Byte:
            v.u = Raw<std::uint8_t>();
            break;
        case BuiltinType::Int16:
            v.i = Raw<std::int16_t>();
            break;
        case BuiltinType::UInt16:
            v.u = Raw<std::uint16_t>();
            break;
        case BuiltinType::Int32:
            v.i = Raw<std::int32_t>();
            break;
        case BuiltinType::UInt32:
        case BuiltinType::StatusCode:
            v.u = Raw<std::uint32_t>();
            break;
        case BuiltinType::Int64:
        case BuiltinType::DateTime:
            v.i = Raw<std::int64_t>();
            break;
        case BuiltinType::UInt64:
            v.u = Raw<std::uint64_t>();
            break;
        case BuiltinType::Float:
            v.f = Raw<float>();
            break;
        case BuiltinType::Double:
            v.d = Raw<double>();
            break;
        case BuiltinType::String:
        case BuiltinType::ByteString:
        case BuiltinType::XmlElement:
            // All three read as strings, and a null (negative) length becomes an empty string.
            v.s = String();
            break;
        case BuiltinType::Guid:
            v.Box().guid = Guid();
            break;
        case BuiltinType::NodeId:
            v.Box().nodeId = NodeId();
            break;
        case BuiltinType::ExpandedNodeId:
            v.Box().expanded = ExpandedNodeId();
            break;
        case BuiltinType::QualifiedName:
            v.Box().qualified = QualifiedName();
            break;
        case BuiltinType::LocalizedText:
            v.Box().localized = LocalizedText();
            break;
        case BuiltinType::ExtensionObject:
            v.Box().extension = ExtensionObject();
            break;
        case BuiltinType::DataValue:
            v.Box().dataValue = std::make_shared<ua::DataValue>(DataValue());
            break;
        case BuiltinType::Variant:
            // An element of an array of Variant is a full variant with its own type byte, decoded
            // recursively under the depth guard.
            return Variant();
        case BuiltinType::DiagnosticInfo:
            // The diagnostic is consumed and dropped, leaving a value of type DiagnosticInfo with
            // no content.
            DiagnosticInfo();
            break;
    }
    // Each boxed scalar charges the budget for its box, on top of what its array already charged.
    if (v.box)
        Charge(sizeof(VariantBox));
    return v;
}

ua::Variant Reader::Variant() {
    DepthGuard guard(depth_);
    std::uint8_t mask = Byte();
    // The low six bits are the type, 0x80 marks an array and 0x40 marks array dimensions; types
    // above 25 are rejected.
    auto t = static_cast<BuiltinType>(mask & 0x3F);
    if ((mask & 0x3F) > 25)
        throw DecodeError("bad Variant type");
    if (!(mask & 0x80)) {
        // A scalar of type Variant would nest a variant directly inside another, so it is refused.
        if (t == BuiltinType::Variant)
            throw DecodeError("scalar Variant in Variant");
        return VariantScalar(t);
    }
    ua::Variant v;
    v.type = t;
    v.isArray = true;
    // Null elements take no bytes, so the length check cannot bound them; such an array is
    // accepted only when empty.
    std::size_t n = ArrayLength(t == BuiltinType::Null ? 0 : 1);
    if (t == BuiltinType::Null && n > 0)
        throw DecodeError("array of Null");
    // Charged before reserve, so a count that passes the length check still cannot allocate beyond
    // the budget. For example, 1000 elements cost 1000 * sizeof(Variant) plus one box.
    Charge(n * sizeof(ua::Variant) + sizeof(VariantBox));
    auto& box = v.Box();
    box.elements.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        box.elements.push_back(VariantScalar(t));
    if (mask & 0x40) {
        // Each dimension is an Int32, hence the minimum element size of 4.
        std::size_t d = ArrayLength(4);
        for (std::size_t i = 0; i < d; ++i)
            box.dimensions.push_back(Int32());
    }
    return v;
}

ua::DataValue Reader::DataValue() {
    // DataValue holds a guard too, because it can contain a Variant that contains a DataValue
    // again.
    DepthGuard guard(depth_);
    ua::DataValue v;
    std::uint8_t mask = Byte();
    if (mask & 0x01)
        v.SetValue(Variant());
    if (mask & 0x02) {
        v.status = UInt32();
        v.hasStatus = true;
    }
    if (mask & 0x04) {
        v.sourceTimestamp = Int64();
        v.hasSourceTimestamp = true;
    }
    // Source picoseconds come right after the source time and before the server time, matching the
    // writer.
    if (mask & 0x10)
        v.sourcePicoseconds = UInt16();
    if (mask & 0x08) {
        v.serverTimestamp = Int64();
        v.hasServerTimestamp = true;
    }
    if (mask & 0x20)
        v.serverPicoseconds = UInt16();
    return v;
}

void Reader::SkipDiagnostic(int depth) {
    // Nested diagnostics count their own depth from 0, separately from depth_. The chain is
    // rejected once it goes past kMaxDepth inner levels.
    if (depth > kMaxDepth)
        throw DecodeError("diagnostics nested too deep");
    std::uint8_t mask = Byte();
    // Each set bit brings one field, read only to move past it: four Int32 values, a string and a
    // status code. Bit 0x40 brings an inner diagnostic.
    if (mask & 0x01)
        Int32();
    if (mask & 0x02)
        Int32();
    if (mask & 0x04)
        Int32();
    if (mask & 0x08)
        Int32();
    if (mask & 0x10)
        String();
    if (mask & 0x20)
        UInt32();
    if (mask & 0x40)
        SkipDiagnostic(depth + 1);
}

ua::DiagnosticInfo Reader::DiagnosticInfo() {
    // The content is not kept, and the result is always empty.
    SkipDiagnostic(0);
    return {};
}

}  // namespace orvalis::opc::ua
