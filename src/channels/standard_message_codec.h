// The binary standard codec: channel values to bytes and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "channels/encodable_value.h"

namespace reelvane::channels {

/// Encodes and decodes channel values in the standard binary form: one type byte per value,
/// sizes as one byte below 254, else 254 + 16 bits or 255 + 32 bits, numbers little-endian,
/// typed number lists and doubles aligned to their element size from the message start.
///
/// Decoding never reads past the input: truncated input, unknown type bytes, sizes beyond
/// the input, invalid UTF-8 in strings, nesting deeper than `kMaxNestingDepth` and trailing
/// bytes raise FormatException.
class StandardMessageCodec {
public:
    static constexpr int kMaxNestingDepth = 512;

    static std::vector<std::uint8_t> encode(const EncodableValue& value);
    static EncodableValue decode(std::span<const std::uint8_t> bytes);
};

/// Whether `bytes` are strict UTF-8 (no overlong forms, no surrogates, nothing above
/// U+10FFFF), the only text the codec decodes.
bool IsValidUtf8(std::span<const std::uint8_t> bytes);
bool IsValidUtf8(std::string_view text);

namespace detail {

/// Appends values to a message buffer.
class CodecWriter {
public:
    explicit CodecWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void writeValue(const EncodableValue& value);
    void writeByte(std::uint8_t byte) { out_.push_back(byte); }

private:
    void writeSize(std::size_t size);
    void writeBytes(const void* data, std::size_t count);
    void align(std::size_t alignment);

    std::vector<std::uint8_t>& out_;
};

/// Reads values from a message, checking every size against what is left.
class CodecReader {
public:
    explicit CodecReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    EncodableValue readValue(int depth = 0);
    std::uint8_t readByte();
    bool atEnd() const { return position_ == bytes_.size(); }
    /// Raises FormatException unless the whole input was read.
    void expectEnd() const;

private:
    std::size_t readSize();
    void readBytes(void* out, std::size_t count);
    void align(std::size_t alignment);
    void require(std::size_t count) const;
    template <class T>
    std::vector<T> readNumberList(std::size_t alignment);

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace detail
}  // namespace reelvane::channels
