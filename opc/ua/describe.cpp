/*
 * Walks a StructDesc's fields in order, reaching each member by adding its offset to the object's
 * address. Each member is handed to EncodeOne or DecodeOne, which cast the raw pointer to the C++
 * type that its FieldType stands for and call the matching Writer or Reader method. A Structure
 * field recurses through its nested description, so nested structures and arrays of them need no
 * code of their own. Arrays go out as an Int32 count followed by the elements, reached from the
 * vector's data pointer at elementSize strides.
 */
#include "opc/ua/describe.h"

namespace orvalis::opc::ua {

namespace {

void EncodeOne(Writer& w, const FieldDesc& f, const void* v) {
    // The cast is correct only because Field checks at compile time that the member's element type
    // is the storage type of f.type; a row built any other way must keep that match.
    switch (f.type) {
        case FieldType::Boolean:
            w.Boolean(*static_cast<const bool*>(v));
            break;
        case FieldType::Byte:
            w.Byte(*static_cast<const std::uint8_t*>(v));
            break;
        case FieldType::UInt16:
            w.UInt16(*static_cast<const std::uint16_t*>(v));
            break;
        case FieldType::Int32:
            w.Int32(*static_cast<const std::int32_t*>(v));
            break;
        case FieldType::UInt32:
        case FieldType::StatusCode:
            w.UInt32(*static_cast<const std::uint32_t*>(v));
            break;
        case FieldType::Double:
            w.Double(*static_cast<const double*>(v));
            break;
        case FieldType::String:
            w.String(*static_cast<const std::string*>(v));
            break;
        case FieldType::DateTime:
            w.Int64(*static_cast<const std::int64_t*>(v));
            break;
        case FieldType::ByteString:
            w.ByteString(*static_cast<const std::string*>(v));
            break;
        case FieldType::NodeId:
            w.NodeId(*static_cast<const NodeId*>(v));
            break;
        case FieldType::ExpandedNodeId:
            w.ExpandedNodeId(*static_cast<const ExpandedNodeId*>(v));
            break;
        case FieldType::QualifiedName:
            w.QualifiedName(*static_cast<const QualifiedName*>(v));
            break;
        case FieldType::LocalizedText:
            w.LocalizedText(*static_cast<const LocalizedText*>(v));
            break;
        case FieldType::ExtensionObject:
            w.ExtensionObject(*static_cast<const ExtensionObject*>(v));
            break;
        case FieldType::DataValue:
            w.DataValue(*static_cast<const DataValue*>(v));
            break;
        case FieldType::Variant:
            w.Variant(*static_cast<const Variant*>(v));
            break;
        case FieldType::DiagnosticInfo:
            // Always writes an empty diagnostic; the member's contents are not read.
            w.DiagnosticInfo({});
            break;
        case FieldType::Structure:
            // nested points at the element type's desc, so each element of an array field is
            // encoded as one whole structure.
            Encode(w, *f.nested, v);
            break;
    }
}

void DecodeOne(Reader& r, const FieldDesc& f, void* v) {
    switch (f.type) {
        case FieldType::Boolean:
            *static_cast<bool*>(v) = r.Boolean();
            break;
        case FieldType::Byte:
            *static_cast<std::uint8_t*>(v) = r.Byte();
            break;
        case FieldType::UInt16:
            *static_cast<std::uint16_t*>(v) = r.UInt16();
            break;
        case FieldType::Int32:
            *static_cast<std::int32_t*>(v) = r.Int32();
            break;
        case FieldType::UInt32:
        case FieldType::StatusCode:
            *static_cast<std::uint32_t*>(v) = r.UInt32();
            break;
        case FieldType::Double:
            *static_cast<double*>(v) = r.Double();
            break;
        case FieldType::String:
        case FieldType::ByteString:
            // Both decode into the existing string, reusing its storage; a null length leaves it
            // empty.
            r.StringInto(*static_cast<std::string*>(v));
            break;
        case FieldType::DateTime:
            *static_cast<std::int64_t*>(v) = r.Int64();
            break;
        case FieldType::NodeId:
            r.NodeIdInto(*static_cast<NodeId*>(v));
            break;
        case FieldType::ExpandedNodeId:
            *static_cast<ExpandedNodeId*>(v) = r.ExpandedNodeId();
            break;
        case FieldType::QualifiedName:
            r.QualifiedNameInto(*static_cast<QualifiedName*>(v));
            break;
        case FieldType::LocalizedText:
            *static_cast<LocalizedText*>(v) = r.LocalizedText();
            break;
        case FieldType::ExtensionObject:
            *static_cast<ExtensionObject*>(v) = r.ExtensionObject();
            break;
        case FieldType::DataValue:
            *static_cast<DataValue*>(v) = r.DataValue();
            break;
        case FieldType::Variant:
            *static_cast<Variant*>(v) = r.Variant();
            break;
        case FieldType::DiagnosticInfo:
            // The diagnostic is consumed from the wire, but the member is left as it was.
            r.DiagnosticInfo();
            break;
        case FieldType::Structure:
            Decode(r, *f.nested, v);
            break;
    }
}

}  // namespace

void Encode(Writer& w, const StructDesc& desc, const void* object) {
    // The const is cast away only to pass the member to size and data, whose function pointers
    // take non-const arguments; encoding writes nothing to the object.
    auto* o = static_cast<char*>(const_cast<void*>(object));
    for (const auto& f : desc.fields) {
        void* m = o + f.offset;
        if (!f.array) {
            EncodeOne(w, f, m);
            continue;
        }
        std::size_t n = f.size(m);
        // An empty vector writes count 0, never the null count -1.
        w.Int32(static_cast<std::int32_t>(n));
        auto* e = static_cast<char*>(f.data(m));
        for (std::size_t i = 0; i < n; ++i, e += f.elementSize)
            EncodeOne(w, f, e);
    }
}

void Decode(Reader& r, const StructDesc& desc, void* object) {
    auto* o = static_cast<char*>(object);
    for (const auto& f : desc.fields) {
        void* m = o + f.offset;
        if (!f.array) {
            DecodeOne(r, f, m);
            continue;
        }
        // Every element takes at least one byte on the wire, so the count is bounded by the
        // message, and the memory it decodes into is charged against the reader's budget.
        std::size_t n = r.ArrayLength(1);
        // Charged before resize, so the vector's allocation is bounded by the budget: 1000
        // elements of 48 bytes cost 48000 bytes. Only this vector's own elements are charged here;
        // arrays nested inside them charge when they are decoded.
        r.Charge(n * f.elementSize);
        // Resizing keeps existing elements, so decoding into a reused object overwrites them in
        // place and their strings keep their storage.
        f.resize(m, n);
        auto* e = static_cast<char*>(f.data(m));
        for (std::size_t i = 0; i < n; ++i, e += f.elementSize)
            DecodeOne(r, f, e);
    }
}

void Clear(const StructDesc& desc, void* object) {
    auto* o = static_cast<char*>(object);
    // Arrays are only emptied and keep their capacity; every other member, nested structures
    // included, is assigned its default value.
    for (const auto& f : desc.fields)
        f.clear(o + f.offset);
}

}  // namespace orvalis::opc::ua
