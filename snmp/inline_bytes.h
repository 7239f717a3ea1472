#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace orvalis::snmp {

// A byte string that keeps up to N bytes inside the object and only larger ones on the heap. Names and
// short values of var binds fit inline, so reading a typical reply allocates nothing per var bind.
template <std::size_t N>
class InlineBytes {
  public:
    InlineBytes() noexcept {}
    InlineBytes(const InlineBytes& other) { assign(other.view()); }
    InlineBytes(InlineBytes&& other) noexcept { moveFrom(other); }
    InlineBytes& operator=(const InlineBytes& other) {
        if (this != &other) {
            assign(other.view());
        }
        return *this;
    }
    InlineBytes& operator=(InlineBytes&& other) noexcept {
        if (this != &other) {
            moveFrom(other);
        }
        return *this;
    }

    const char* data() const { return m_heap ? m_heap.get() : m_inline; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view view() const { return {data(), m_size}; }
    std::string str() const { return std::string(view()); }

    void clear() { m_size = 0; }
    void assign(std::string_view bytes) {
        const auto size = static_cast<std::uint32_t>(bytes.size());
        if (size <= N) {
            if (size != 0) {
                std::memmove(m_inline, bytes.data(), size);
            }
            m_heap.reset();
            m_heapCapacity = 0;
        } else if (m_heapCapacity >= size) {
            std::memmove(m_heap.get(), bytes.data(), size);
        } else {
            auto fresh = std::make_unique_for_overwrite<char[]>(size);
            std::memcpy(fresh.get(), bytes.data(), size);
            m_heap = std::move(fresh);
            m_heapCapacity = size;
        }
        m_size = size;
    }
    // As assign; `readable` says how many bytes from `bytes` on may be read, which lets short strings be
    // copied in one fixed-size move.
    void assign(const char* bytes, std::size_t size, std::size_t readable) {
        if (size <= N && readable >= N) {
            std::memcpy(m_inline, bytes, N);
            m_heap.reset();
            m_heapCapacity = 0;
            m_size = static_cast<std::uint32_t>(size);
        } else {
            assign(std::string_view(bytes, size));
        }
    }

    // Room for up to `capacity` bytes, to be filled by the caller and then sized with setSize. The old
    // contents are not kept.
    char* prepare(std::size_t capacity) {
        if (capacity <= N) {
            m_heap.reset();
            m_heapCapacity = 0;
            return m_inline;
        }
        if (m_heapCapacity < capacity) {
            m_heap = std::make_unique_for_overwrite<char[]>(capacity);
            m_heapCapacity = static_cast<std::uint32_t>(capacity);
        }
        return m_heap.get();
    }
    void setSize(std::size_t size) { m_size = static_cast<std::uint32_t>(size); }

    friend bool operator==(const InlineBytes& a, const InlineBytes& b) { return a.view() == b.view(); }

  private:
    void moveFrom(InlineBytes& other) {
        if (other.m_heap) {
            m_heap = std::move(other.m_heap);
            m_heapCapacity = other.m_heapCapacity;
        } else {
            m_heap.reset();
            m_heapCapacity = 0;
            std::memcpy(m_inline, other.m_inline, other.m_size);
        }
        m_size = other.m_size;
        other.m_size = 0;
        other.m_heapCapacity = 0;
    }

    std::unique_ptr<char[]> m_heap;
    // Size and heap capacity (zero while the bytes are inline) share one word: byte strings here never
    // exceed a datagram, and two plain stores then construct the object.
    std::uint32_t m_size = 0;
    std::uint32_t m_heapCapacity = 0;
    char m_inline[N];
};

}  // namespace orvalis::snmp
