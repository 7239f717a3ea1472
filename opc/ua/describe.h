#pragma once
// Structures of the wire described once, as a table of fields, and encoded and decoded by one
// generic walker. A structure is a plain C++ struct with a static `desc` listing its fields in
// wire order; the member pointers keep each row tied to the field it names at compile time.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "opc/ua/binary.h"

namespace orvalis::opc::ua {

enum class FieldType : std::uint8_t {
    Boolean,
    Byte,
    UInt16,
    Int32,
    UInt32,
    Double,
    String,
    DateTime,
    ByteString,
    NodeId,
    ExpandedNodeId,
    StatusCode,
    QualifiedName,
    LocalizedText,
    ExtensionObject,
    DataValue,
    Variant,
    DiagnosticInfo,
    Structure,
};

struct StructDesc;

struct FieldDesc {
    const char* name;
    FieldType type;
    bool array;
    const StructDesc* nested;  // FieldType::Structure
    std::size_t offset;        // of the member in its structure
    std::size_t (*size)(const void* vec);
    void (*resize)(void* vec, std::size_t n);
    void* (*data)(void* vec);     // the first element; the others follow at elementSize apart
    std::size_t elementSize;      // also the memory one decoded element takes, charged against the budget
    void (*clear)(void* member);  // empties an array (keeping its room), or sets a value to its default
};

struct StructDesc {
    const char* name;
    std::uint32_t binaryEncodingId;  // 0 for structures that only appear nested
    std::vector<FieldDesc> fields;
};

namespace detail {

template <class T>
struct Member;
template <class C, class T>
struct Member<T C::*> {
    using Class = C;
    using Type = T;
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
    using Element = T;
};

// The C++ type each wire type lives in.
template <FieldType F>
struct Storage;
#define ORVALIS_UA_STORAGE(F, T)   \
    template <>                    \
    struct Storage<FieldType::F> { \
        using Type = T;            \
    }
ORVALIS_UA_STORAGE(Boolean, bool);
ORVALIS_UA_STORAGE(Byte, std::uint8_t);
ORVALIS_UA_STORAGE(UInt16, std::uint16_t);
ORVALIS_UA_STORAGE(Int32, std::int32_t);
ORVALIS_UA_STORAGE(UInt32, std::uint32_t);
ORVALIS_UA_STORAGE(Double, double);
ORVALIS_UA_STORAGE(String, std::string);
ORVALIS_UA_STORAGE(DateTime, std::int64_t);
ORVALIS_UA_STORAGE(ByteString, std::string);
ORVALIS_UA_STORAGE(NodeId, NodeId);
ORVALIS_UA_STORAGE(ExpandedNodeId, ExpandedNodeId);
ORVALIS_UA_STORAGE(StatusCode, std::uint32_t);
ORVALIS_UA_STORAGE(QualifiedName, QualifiedName);
ORVALIS_UA_STORAGE(LocalizedText, LocalizedText);
ORVALIS_UA_STORAGE(ExtensionObject, ExtensionObject);
ORVALIS_UA_STORAGE(DataValue, DataValue);
ORVALIS_UA_STORAGE(Variant, Variant);
ORVALIS_UA_STORAGE(DiagnosticInfo, DiagnosticInfo);
#undef ORVALIS_UA_STORAGE

// Where the member lies in its structure, measured once on an object of the structure (the
// walker then reaches every field by adding offsets, without a call per field).
template <auto M>
std::size_t OffsetOf() {
    using C = typename Member<decltype(M)>::Class;
    const C object{};
    return static_cast<std::size_t>(reinterpret_cast<const char*>(&(object.*M)) -
                                    reinterpret_cast<const char*>(&object));
}
template <class V>
std::size_t VecSize(const void* v) {
    return static_cast<const V*>(v)->size();
}
template <class V>
void VecResize(void* v, std::size_t n) {
    static_cast<V*>(v)->resize(n);
}
template <class V>
void* VecData(void* v) {
    return static_cast<V*>(v)->data();
}
template <class T>
void Clear(void* m) {
    if constexpr (IsVector<T>::value)
        static_cast<T*>(m)->clear();
    else
        *static_cast<T*>(m) = T{};
}

template <auto M, class T>
FieldDesc Make(const char* name, FieldType type, const StructDesc* nested) {
    FieldDesc f{name, type, false, nested, OffsetOf<M>(), nullptr, nullptr, nullptr, 0, &Clear<T>};
    if constexpr (IsVector<T>::value) {
        using E = typename IsVector<T>::Element;
        static_assert(!std::is_same_v<E, bool>, "no arrays of bool: their elements are not addressable");
        f.array = true;
        f.elementSize = sizeof(E);
        f.size = &VecSize<T>;
        f.resize = &VecResize<T>;
        f.data = &VecData<T>;
    }
    return f;
}

template <class T>
using ElementOf = typename std::conditional_t<IsVector<T>::value, IsVector<T>, std::type_identity<T>>::type;

template <class T>
struct ElementType {
    using Type = T;
};
template <class T>
struct ElementType<std::vector<T>> {
    using Type = T;
};

}  // namespace detail

// A field of a built-in wire type: Field<&Req::maxAge, FieldType::Double>("maxAge").
template <auto M, FieldType F>
FieldDesc Field(const char* name) {
    using T = typename detail::Member<decltype(M)>::Type;
    using E = typename detail::ElementType<T>::Type;
    static_assert(std::is_same_v<E, typename detail::Storage<F>::Type>,
                  "member type does not match wire type");
    return detail::Make<M, T>(name, F, nullptr);
}

// A field holding a described structure (or an array of them): Nested<&Req::nodesToRead>("nodesToRead").
template <auto M>
FieldDesc Nested(const char* name) {
    using T = typename detail::Member<decltype(M)>::Type;
    using E = typename detail::ElementType<T>::Type;
    return detail::Make<M, T>(name, FieldType::Structure, &E::desc);
}

// Walks the description of `desc` over the object at `object`.
void Encode(Writer& w, const StructDesc& desc, const void* object);
void Decode(Reader& r, const StructDesc& desc, void* object);
// Sets every field to its default, except that arrays are only emptied and keep their room.
void Clear(const StructDesc& desc, void* object);

template <class T>
void Encode(Writer& w, const T& object) {
    Encode(w, T::desc, &object);
}
template <class T>
void Decode(Reader& r, T& object) {
    Decode(r, T::desc, &object);
}
template <class T>
void Clear(T& object) {
    Clear(T::desc, &object);
}

// A structure wrapped in an ExtensionObject with its binary encoding.
template <class T>
ExtensionObject Wrap(const T& object) {
    ExtensionObject e;
    e.typeId = NodeId(0, T::desc.binaryEncodingId);
    e.encoding = 1;
    Writer w(e.body);
    Encode(w, object);
    return e;
}

// Unwraps an ExtensionObject when it carries T's binary encoding.
template <class T>
bool Unwrap(const ExtensionObject& e, T& object) {
    if (e.encoding != 1 || !e.typeId.Is(T::desc.binaryEncodingId))
        return false;
    try {
        Reader r(e.body);
        Decode(r, object);
        return true;
    } catch (const DecodeError&) {
        return false;
    }
}

}  // namespace orvalis::opc::ua
