/*
 * Defines the value types that the binary codec maps onto: aliases for status codes, timestamps
 * and byte strings, the identifier types, the opaque ExtensionObject, and the tagged Variant and
 * DataValue. A Variant keeps its type tag in type and its payload in one of three places. The
 * union holds numbers and booleans, s holds strings, and a VariantBox created on demand holds
 * everything else, including array elements. DataValue wraps a Variant with presence flags, each
 * paired with the member it guards.
 */
#pragma once
// The built-in types of the OPC UA binary encoding, as plain value types.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvalis::opc::ua {

using StatusCode = std::uint32_t;
// 100-nanosecond intervals since 1601-01-01 UTC (the Windows FILETIME epoch).
using DateTime = std::int64_t;
using ByteString = std::string;

// The defaulted operator compares field by field, so two Guids match only when d1, d2, d3 and all
// eight d4 bytes match.
struct Guid {
    std::uint32_t d1 = 0;
    std::uint16_t d2 = 0, d3 = 0;
    std::uint8_t d4[8] = {};
    friend bool operator==(const Guid&, const Guid&) = default;
};

enum class IdType : std::uint8_t { Numeric, String, Guid, Opaque };

// Only the member selected by type holds data: numeric for Numeric ids, guid for Guid ids, and
// text for String and Opaque ids. operator== compares just that member, so leftover data in the
// other members is ignored.
struct NodeId {
    std::uint16_t ns = 0;
    IdType type = IdType::Numeric;
    std::uint32_t numeric = 0;
    std::string text;  // String and Opaque identifiers
    Guid guid;

    NodeId() = default;
    // Leaves type at Numeric. For example, NodeId(0, 5).Is(5) is true, but NodeId(1, 5).Is(5) is
    // false, because Is checks namespace 0 only.
    NodeId(std::uint16_t n, std::uint32_t id) : ns(n), numeric(id) {}
    NodeId(std::uint16_t n, std::string s) : ns(n), type(IdType::String), text(std::move(s)) {}
    // A factory is needed because a second constructor taking a uint16 and a string would clash
    // with the String constructor above.
    static NodeId Opaque(std::uint16_t n, std::string bytes) {
        NodeId id;
        id.ns = n;
        id.type = IdType::Opaque;
        id.text = std::move(bytes);
        return id;
    }
    // Only a namespace-0 numeric 0 counts as null. An empty String id or an all-zero Guid id does
    // not.
    bool IsNull() const { return ns == 0 && type == IdType::Numeric && numeric == 0; }
    bool Is(std::uint32_t id) const { return ns == 0 && type == IdType::Numeric && numeric == id; }
    friend bool operator==(const NodeId& a, const NodeId& b) {
        if (a.ns != b.ns || a.type != b.type)
            return false;
        switch (a.type) {
            case IdType::Numeric:
                return a.numeric == b.numeric;
            case IdType::Guid:
                return a.guid == b.guid;
            // Covers both String and Opaque, which keep their identifiers in text.
            default:
                return a.text == b.text;
        }
    }
};

struct ExpandedNodeId {
    NodeId nodeId;
    std::string namespaceUri;
    std::uint32_t serverIndex = 0;
};

struct QualifiedName {
    std::uint16_t ns = 0;
    std::string name;
};

struct LocalizedText {
    std::string locale;
    std::string text;
};

// A structure carried opaquely: its encoding's NodeId and the encoded body.
struct ExtensionObject {
    NodeId typeId;
    std::uint8_t encoding = 0;  // 0 no body, 1 binary, 2 XML
    ByteString body;
};

// Diagnostics are never produced; incoming ones are checked and skipped.
struct DiagnosticInfo {};

enum class BuiltinType : std::uint8_t {
    Null = 0,
    Boolean = 1,
    SByte = 2,
    Byte = 3,
    Int16 = 4,
    UInt16 = 5,
    Int32 = 6,
    UInt32 = 7,
    Int64 = 8,
    UInt64 = 9,
    Float = 10,
    Double = 11,
    String = 12,
    DateTime = 13,
    Guid = 14,
    ByteString = 15,
    XmlElement = 16,
    NodeId = 17,
    ExpandedNodeId = 18,
    StatusCode = 19,
    QualifiedName = 20,
    LocalizedText = 21,
    ExtensionObject = 22,
    DataValue = 23,
    Variant = 24,
    DiagnosticInfo = 25,
};

struct Variant;

// What a Variant holds beyond a number or a text: kept apart so the common values stay small.
struct VariantBox {
    NodeId nodeId;
    ExpandedNodeId expanded;
    QualifiedName qualified;
    LocalizedText localized;
    ExtensionObject extension;
    Guid guid;
    std::vector<Variant> elements;         // array elements, each a scalar of the array's type
    std::vector<std::int32_t> dimensions;  // multi-dimensional arrays, as received
    // A shared_ptr to DataValue, which is only complete further down, so a Variant can hold a
    // DataValue that itself holds a Variant.
    std::shared_ptr<struct DataValue> dataValue;
};

struct Variant {
    BuiltinType type = BuiltinType::Null;
    bool isArray = false;
    // Only the member set by a factory for the current type is meant to be read. For example,
    // Double writes d and UInt writes u.
    union {
        bool b;
        std::int64_t i;   // SByte .. Int64, DateTime
        std::uint64_t u;  // Byte .. UInt64, StatusCode
        float f;
        double d;
    };
    std::string s;  // String, ByteString, XmlElement
    // A shared_ptr, so copying a Variant shares its box. Calling Box() on the copy and editing it
    // also changes what the original sees.
    std::shared_ptr<VariantBox> box;

    // Zeroes i so the union starts out initialised.
    Variant() : i(0) {}
    static Variant Boolean(bool v) {
        Variant x;
        x.type = BuiltinType::Boolean;
        x.b = v;
        return x;
    }
    static Variant Int(BuiltinType t, std::int64_t v) {
        Variant x;
        x.type = t;
        x.i = v;
        return x;
    }
    static Variant UInt(BuiltinType t, std::uint64_t v) {
        Variant x;
        x.type = t;
        x.u = v;
        return x;
    }
    static Variant Float(float v) {
        Variant x;
        x.type = BuiltinType::Float;
        x.f = v;
        return x;
    }
    static Variant Double(double v) {
        Variant x;
        x.type = BuiltinType::Double;
        x.d = v;
        return x;
    }
    static Variant Text(BuiltinType t, std::string v) {
        Variant x;
        x.type = t;
        x.s = std::move(v);
        return x;
    }
    // Creates the box on first use. Code that only reads should test box first, because Box()
    // allocates.
    VariantBox& Box() {
        if (!box)
            box = std::make_shared<VariantBox>();
        return *box;
    }
    // type is the element type and isArray marks the array. For example, Array(BuiltinType::Int32,
    // {Int(BuiltinType::Int32, 1), Int(BuiltinType::Int32, 2)}) stores two elements and leaves
    // dimensions empty.
    static Variant Array(BuiltinType t, std::vector<Variant> elements) {
        Variant x;
        x.type = t;
        x.isArray = true;
        x.Box().elements = std::move(elements);
        return x;
    }
    static Variant Node(const NodeId& id) {
        Variant x;
        x.type = BuiltinType::NodeId;
        x.Box().nodeId = id;
        return x;
    }
    static Variant Qualified(const QualifiedName& q) {
        Variant x;
        x.type = BuiltinType::QualifiedName;
        x.Box().qualified = q;
        return x;
    }
    static Variant Localized(const LocalizedText& t) {
        Variant x;
        x.type = BuiltinType::LocalizedText;
        x.Box().localized = t;
        return x;
    }
    static Variant Extension(ExtensionObject e) {
        Variant x;
        x.type = BuiltinType::ExtensionObject;
        x.Box().extension = std::move(e);
        return x;
    }
};

struct DataValue {
    bool hasValue = false;
    bool hasStatus = false;
    bool hasSourceTimestamp = false;
    bool hasServerTimestamp = false;
    Variant value;
    StatusCode status = 0;
    DateTime sourceTimestamp = 0;
    DateTime serverTimestamp = 0;
    std::uint16_t sourcePicoseconds = 0;
    std::uint16_t serverPicoseconds = 0;

    // Sets hasValue. Assigning to value directly does not.
    void SetValue(Variant v) {
        value = std::move(v);
        hasValue = true;
    }
    // A status of 0 clears hasStatus, so SetStatus(0) reads as if no status had been set. Any
    // non-zero code sets hasStatus.
    void SetStatus(StatusCode s) {
        status = s;
        hasStatus = s != 0;
    }
};

DateTime Now();

}  // namespace orvalis::opc::ua
