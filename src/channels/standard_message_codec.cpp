/*
 * Converts values to and from a compact binary form in which a type byte precedes each value.
 * encode walks the value recursively through CodecWriter, and decode rebuilds it through
 * CodecReader, then insists that no bytes remain. Writer and reader must agree on type bytes, size
 * forms and padding, so a change to one needs the matching change in the other. The reader checks
 * lengths against the remaining input before using them and reports bad input as a
 * FormatException.
 */
#include "channels/standard_message_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "core/foundation/errors.h"

namespace reelvane::channels {
namespace {

// Numbers are copied straight from and to memory in both directions, so a big-endian host would
// exchange reversed bytes.
static_assert(std::endian::native == std::endian::little,
              "the standard codec writes numbers in the host's little-endian order");

// These values are the wire format: renumbering one makes messages unreadable to a peer that keeps
// the old numbers. 5 is not assigned, so the reader rejects it as unknown.
enum TypeByte : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
};

[[noreturn]] void malformed(const std::string& what) {
    throw FormatException("Malformed channel message: " + what);
}

}  // namespace

// Decodes each character and checks its range as well as its bit pattern; empty input is valid. E2
// 82 AC starts with cp 2, becomes 0x82 and then 0x20AC, which is above the three-byte minimum
// 0x800 and accepted.
bool IsValidUtf8(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t min = 0;
        std::uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            // Reached by a continuation byte in first position (0x80 to 0xBF) and by 0xF8 and
            // above.
            return false;
        }
        // A lead byte with extra 2 needs three bytes; with two left, 2 <= 2 refuses it before the
        // loop could read past the end.
        if (s.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, values beyond Unicode and surrogates. C0 80 gives 0, below its
        // minimum 0x80; ED A0 80 gives 0xD800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool IsValidUtf8(std::string_view text) {
    return IsValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace detail {

void CodecWriter::writeBytes(const void* data, std::size_t count) {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), begin, begin + count);
}

// Padding counts from the start of the buffer, as the reader's does from its position, so both
// must begin at the same origin. A lone double puts its type at offset 0, seven zeros after it and
// the number at offset 8.
void CodecWriter::align(std::size_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back(0);
}

// Sizes up to 253 fit in one byte, because 254 and 255 announce a 16-bit or 32-bit size. So 253 is
// the single byte FD, 254 becomes FE FE 00, and 65536 becomes FF 00 00 01 00.
void CodecWriter::writeSize(std::size_t size) {
    if (size < 254) {
        writeByte(static_cast<std::uint8_t>(size));
    } else if (size <= 0xFFFF) {
        writeByte(254);
        const auto value = static_cast<std::uint16_t>(size);
        writeBytes(&value, sizeof value);
    } else if (size <= std::numeric_limits<std::uint32_t>::max()) {
        writeByte(255);
        const auto value = static_cast<std::uint32_t>(size);
        writeBytes(&value, sizeof value);
    } else {
        throw ArgumentError("Channel value too large to encode");
    }
}

void CodecWriter::writeValue(const EncodableValue& value) {
    std::visit(
        [this](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                writeByte(kNull);
            } else if constexpr (std::is_same_v<T, bool>) {
                writeByte(v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                writeByte(kInt32);
                writeBytes(&v, sizeof v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                writeByte(kInt64);
                writeBytes(&v, sizeof v);
            } else if constexpr (std::is_same_v<T, double>) {
                writeByte(kFloat64);
                align(8);
                writeBytes(&v, sizeof v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                writeByte(kString);
                writeSize(v.size());
                writeBytes(v.data(), v.size());
            } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
                writeByte(kUint8List);
                writeSize(v.size());
                writeBytes(v.data(), v.size());
            } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                writeByte(kInt32List);
                writeSize(v.size());
                // Must follow the size, whose length varies and shifts the offset. Two int32
                // values give type, size, two zeros and then the numbers from offset 4, 12 bytes
                // in all. An empty list is padded too, and the reader expects that.
                align(4);
                writeBytes(v.data(), v.size() * sizeof(std::int32_t));
            } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                writeByte(kInt64List);
                writeSize(v.size());
                align(8);
                writeBytes(v.data(), v.size() * sizeof(std::int64_t));
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                writeByte(kFloat64List);
                writeSize(v.size());
                align(8);
                writeBytes(v.data(), v.size() * sizeof(double));
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                writeByte(kList);
                writeSize(v.size());
                for (const auto& element : v) writeValue(element);
            } else {
                // A type added to the variant stops compilation here until it gets its own branch,
                // instead of being written as a map.
                static_assert(std::is_same_v<T, EncodableMap>);
                writeByte(kMap);
                writeSize(v.size());
                for (const auto& [key, element] : v) {
                    writeValue(key);
                    writeValue(element);
                }
            }
        },
        value.variant());
}

void CodecReader::require(std::size_t count) const {
    // position_ never passes the end, so the subtraction cannot wrap, whereas position_ + count
    // could overflow for a huge count.
    if (bytes_.size() - position_ < count) malformed("truncated");
}

void CodecReader::readBytes(void* out, std::size_t count) {
    require(count);
    // An empty vector may return a null data pointer, which memcpy does not allow even for zero
    // bytes.
    if (count != 0) std::memcpy(out, bytes_.data() + position_, count);
    position_ += count;
}

std::uint8_t CodecReader::readByte() {
    require(1);
    return bytes_[position_++];
}

void CodecReader::align(std::size_t alignment) {
    // The outer remainder turns a full step into none: at position 5 with alignment 8 the padding
    // is 3, at position 8 it is 0 rather than 8. The skipped bytes are not inspected.
    const std::size_t padding = (alignment - position_ % alignment) % alignment;
    require(padding);
    position_ += padding;
}

// Mirrors writeSize but does not demand the shortest form: FE 05 00 is accepted as 5.
std::size_t CodecReader::readSize() {
    const std::uint8_t first = readByte();
    if (first < 254) return first;
    if (first == 254) {
        std::uint16_t size = 0;
        readBytes(&size, sizeof size);
        return size;
    }
    std::uint32_t size = 0;
    readBytes(&size, sizeof size);
    return size;
}

template <class T>
std::vector<T> CodecReader::readNumberList(std::size_t alignment) {
    const std::size_t count = readSize();
    // Padding is consumed before the count is checked, since it uses up bytes that the numbers
    // cannot occupy. Dividing the remainder by the element size then avoids an overflow in count *
    // sizeof(T).
    align(alignment);
    // Check before allocating, so a forged size cannot ask for gigabytes.
    if (count > (bytes_.size() - position_) / sizeof(T)) malformed("truncated");
    std::vector<T> values(count);
    readBytes(values.data(), count * sizeof(T));
    return values;
}

// Reads one value and, for lists and maps, calls itself for each element with depth one higher.
EncodableValue CodecReader::readValue(int depth) {
    const std::uint8_t type = readByte();
    switch (type) {
        case kNull:
            return EncodableValue();
        case kTrue:
            return EncodableValue(true);
        case kFalse:
            return EncodableValue(false);
        case kInt32: {
            std::int32_t v = 0;
            readBytes(&v, sizeof v);
            return EncodableValue(v);
        }
        case kInt64: {
            std::int64_t v = 0;
            readBytes(&v, sizeof v);
            return EncodableValue(v);
        }
        case kFloat64: {
            align(8);
            double v = 0;
            readBytes(&v, sizeof v);
            return EncodableValue(v);
        }
        case kString: {
            const std::size_t size = readSize();
            // Must come before subspan, which has undefined behaviour when asked for more than is
            // left.
            require(size);
            const auto text = bytes_.subspan(position_, size);
            if (!IsValidUtf8(text)) malformed("string is not valid UTF-8");
            position_ += size;
            return EncodableValue(std::string(text.begin(), text.end()));
        }
        case kUint8List: {
            const std::size_t size = readSize();
            require(size);
            std::vector<std::uint8_t> v(
                bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + size));
            position_ += size;
            return EncodableValue(std::move(v));
        }
        case kInt32List:
            return EncodableValue(readNumberList<std::int32_t>(4));
        case kInt64List:
            return EncodableValue(readNumberList<std::int64_t>(8));
        case kFloat64List:
            return EncodableValue(readNumberList<double>(8));
        case kList:
        case kMap: {
            // Bounds the recursion, so deeply nested input cannot exhaust the stack. At the limit
            // even an empty list is refused, while plain values are still read.
            if (depth >= StandardMessageCodec::kMaxNestingDepth) malformed("nested too deeply");
            const std::size_t count = readSize();
            // Every element takes at least one byte; a larger count cannot be genuine.
            const std::size_t perEntry = type == kList ? 1 : 2;
            // A map entry needs a type byte for its key and another for its value, so ten
            // remaining bytes allow at most five entries. This also bounds the reserve below.
            if (count > (bytes_.size() - position_) / perEntry) malformed("truncated");
            if (type == kList) {
                EncodableList list;
                list.reserve(count);
                for (std::size_t i = 0; i < count; ++i) list.push_back(readValue(depth + 1));
                return EncodableValue(std::move(list));
            }
            EncodableMap map;
            for (std::size_t i = 0; i < count; ++i) {
                // Key and element are read in separate statements because the order in which
                // function arguments are evaluated is not fixed, and the key comes first in the
                // bytes.
                EncodableValue key = readValue(depth + 1);
                EncodableValue element = readValue(depth + 1);
                // For a repeated key the last element wins, so the map can end up smaller than the
                // count.
                map.insert_or_assign(std::move(key), std::move(element));
            }
            return EncodableValue(std::move(map));
        }
        default:
            malformed("unknown type byte " + std::to_string(type));
    }
}

void CodecReader::expectEnd() const {
    if (!atEnd()) malformed("trailing bytes");
}

}  // namespace detail

std::vector<std::uint8_t> StandardMessageCodec::encode(const EncodableValue& value) {
    std::vector<std::uint8_t> out;
    detail::CodecWriter(out).writeValue(value);
    return out;
}

EncodableValue StandardMessageCodec::decode(std::span<const std::uint8_t> bytes) {
    detail::CodecReader reader(bytes);
    EncodableValue value = reader.readValue();
    // Without this, the bytes 01 00 would decode as true and the leftover byte would go unnoticed;
    // instead they raise a FormatException.
    reader.expectEnd();
    return value;
}

}  // namespace reelvane::channels
