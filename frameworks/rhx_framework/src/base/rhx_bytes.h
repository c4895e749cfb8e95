#pragma once
// Bounded little-endian reading over a byte buffer for the engine's binary
// file parsers: every take checks what is left first, so a parser can never
// read past the data it was given; a failed take leaves the position where
// it was.

#include <cstddef>
#include <cstring>

namespace RHX {

class ByteReader {
public:
    ByteReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Take(void* out, std::size_t n)
    {
        if (m_size - m_pos < n)
            return false;
        if (n > 0)
            std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    template <typename T> bool Value(T& v) { return Take(&v, sizeof(T)); }
    bool Float(float& v) { return Take(&v, 4); }
    std::size_t Position() const { return m_pos; }
    std::size_t Remaining() const { return m_size - m_pos; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace RHX
