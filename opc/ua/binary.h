#pragma once
// Little-endian reader and writer of the built-in types. Every length read from the wire is
// checked against the bytes that remain, so a hostile length never allocates more than the
// message itself holds; nesting (variants in variants, diagnostics) is bounded as well.

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "opc/ua/types.h"

namespace orvalis::opc::ua {

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}

    void Byte(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void Boolean(bool v) { Byte(v ? 1 : 0); }
    template <class T>
    void Raw(T v) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));  // the machine is little-endian, as the wire
        out_.append(b, sizeof(T));
    }
    void UInt16(std::uint16_t v) { Raw(v); }
    void Int32(std::int32_t v) { Raw(v); }
    void UInt32(std::uint32_t v) { Raw(v); }
    void Int64(std::int64_t v) { Raw(v); }
    void Double(double v) { Raw(v); }
    void String(std::string_view s) {
        Int32(static_cast<std::int32_t>(s.size()));
        out_.append(s);
    }
    // Empty byte strings go out as null, as certificates and nonces are expected.
    void ByteString(std::string_view s) {
        if (s.empty()) {
            Int32(-1);
            return;
        }
        String(s);
    }
    void Guid(const ua::Guid& g);
    void NodeId(const ua::NodeId& id);
    void ExpandedNodeId(const ua::ExpandedNodeId& id);
    void QualifiedName(const ua::QualifiedName& q);
    void LocalizedText(const ua::LocalizedText& t);
    void ExtensionObject(const ua::ExtensionObject& e);
    void Variant(const ua::Variant& v);
    void DataValue(const ua::DataValue& v);
    void DiagnosticInfo(const ua::DiagnosticInfo&) { Byte(0); }

    std::string& Buffer() { return out_; }
    std::size_t Size() const { return out_.size(); }

  private:
    void VariantScalar(BuiltinType t, const ua::Variant& v);
    std::string& out_;
};

class Reader {
  public:
    // The budget bounds the memory that decoding may take for arrays, whatever the counts say.
    static constexpr std::size_t kDefaultBudget = 64u << 20;
    Reader(const char* data, std::size_t size, std::size_t budget = kDefaultBudget)
        : p_(data), end_(data + size), budget_(budget) {}
    explicit Reader(std::string_view s, std::size_t budget = kDefaultBudget)
        : Reader(s.data(), s.size(), budget) {}

    void Charge(std::size_t bytes) {
        if (bytes > budget_)
            throw DecodeError("message decodes into too much memory");
        budget_ -= bytes;
    }

    std::size_t Remaining() const { return static_cast<std::size_t>(end_ - p_); }
    const char* Position() const { return p_; }
    void Skip(std::size_t n) {
        Need(n);
        p_ += n;
    }

    std::uint8_t Byte() {
        Need(1);
        return static_cast<std::uint8_t>(*p_++);
    }
    bool Boolean() { return Byte() != 0; }
    template <class T>
    T Raw() {
        Need(sizeof(T));
        T v;
        std::memcpy(&v, p_, sizeof(T));
        p_ += sizeof(T);
        return v;
    }
    std::uint16_t UInt16() { return Raw<std::uint16_t>(); }
    std::int32_t Int32() { return Raw<std::int32_t>(); }
    std::uint32_t UInt32() { return Raw<std::uint32_t>(); }
    std::int64_t Int64() { return Raw<std::int64_t>(); }
    double Double() { return Raw<double>(); }
    std::string String();
    std::string ByteString() { return String(); }
    // Into an existing object, reusing its storage (the codec's walker decodes this way). Inline:
    // every request is made of these.
    void StringInto(std::string& out) {
        std::int32_t n = Int32();
        if (n <= 0) {
            out.clear();
            return;
        }
        Need(static_cast<std::size_t>(n));
        // A request repeated into the same object (a client polling) finds its texts there.
        if (out.size() != static_cast<std::size_t>(n) || std::memcmp(out.data(), p_, out.size()) != 0)
            out.assign(p_, static_cast<std::size_t>(n));
        p_ += n;
    }
    void NodeIdInto(ua::NodeId& out) {
        // The string form, which items have, first.
        Need(1);
        if ((static_cast<std::uint8_t>(*p_) & 0x3F) == 3) {
            ++p_;
            out.ns = UInt16();
            out.type = IdType::String;
            out.numeric = 0;
            out.guid = ua::Guid{};
            StringInto(out.text);
            return;
        }
        OtherNodeIdInto(out);
    }
    void QualifiedNameInto(ua::QualifiedName& out) {
        out.ns = UInt16();
        StringInto(out.name);
    }
    ua::Guid Guid();
    ua::NodeId NodeId();
    ua::ExpandedNodeId ExpandedNodeId();
    ua::QualifiedName QualifiedName();
    ua::LocalizedText LocalizedText();
    ua::ExtensionObject ExtensionObject();
    ua::Variant Variant();
    ua::DataValue DataValue();
    ua::DiagnosticInfo DiagnosticInfo();

    // Array length: -1 (null) reads as 0; a count larger than the bytes left is a lie.
    std::size_t ArrayLength(std::size_t minElementSize = 1);

  private:
    void Need(std::size_t n) const {
        if (Remaining() < n)
            throw DecodeError("message truncated");
    }
    ua::Variant VariantScalar(BuiltinType t);
    void OtherNodeIdInto(ua::NodeId& out);
    void SkipDiagnostic(int depth);

    const char* p_;
    const char* end_;
    std::size_t budget_;
    int depth_ = 0;
};

}  // namespace orvalis::opc::ua
