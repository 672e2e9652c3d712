// Lenient reading of channel arguments: every handler of the plug-in reads its keys this way,
// so a missing or mistyped value takes the method's default instead of failing the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "channels/encodable_value.h"

namespace reelvane::host {

/// The arguments of a call as a map: the value itself when it is a map, otherwise an empty
/// map, so that every key takes its default.
const channels::EncodableMap& ArgumentMap(const channels::EncodableValue& arguments);

/// The value under the text key `key`, or a shared null value when the key is absent. A key
/// counts as present only when its value is not null.
const channels::EncodableValue& FindArgument(const channels::EncodableMap& arguments,
                                             std::string_view key);

/// A number read as an integer: a double truncated toward zero (saturating at the 32-bit
/// limits), a 32-bit integer as it is, a 64-bit integer through double; any other kind gives
/// `fallback`.
std::int32_t IntValue(const channels::EncodableValue& value, std::int32_t fallback);
/// A number read as a double: either integer kind converted; any other kind gives `fallback`.
double NumberValue(const channels::EncodableValue& value, double fallback);
/// A list element as an integer by the rule of `IntValue`, with 0 for a non-number.
std::int32_t ListElementAsInt(const channels::EncodableValue& value);

std::int32_t IntArgument(const channels::EncodableMap& arguments, std::string_view key,
                         std::int32_t fallback);
double DoubleArgument(const channels::EncodableMap& arguments, std::string_view key,
                      double fallback);
/// A setter's value: `DoubleArgument`, but NaN takes `fallback`. NaN passes every range check
/// (FluidSynth's too) and, once in the mix, silences all of it for good.
double SetterDoubleArgument(const channels::EncodableMap& arguments, std::string_view key,
                            double fallback);
/// `SetterDoubleArgument` limited to `low`..`high`.
double ClampedDoubleArgument(const channels::EncodableMap& arguments, std::string_view key,
                             double fallback, double low, double high);
/// True only for the boolean value true.
bool BoolArgument(const channels::EncodableMap& arguments, std::string_view key);
/// The UTF-8 bytes of a text value; empty for anything else.
std::string StringArgument(const channels::EncodableMap& arguments, std::string_view key);
/// The list under `key`, or nullptr when the value is not a list.
const channels::EncodableList* ListArgument(const channels::EncodableMap& arguments,
                                            std::string_view key);

/// A list of numbers in whichever form the codec carried it: a plain list, whose elements are
/// read one by one as `NumberValue` and `IntValue` read a lone value (a non-number counts as
/// 0), or a typed list of bytes, 32-bit or 64-bit integers or doubles. A sender may use either
/// form for the same list; both read alike. A view: the value must outlive it.
class NumberList {
public:
    /// The list `value` holds, or nothing when it holds no list.
    static std::optional<NumberList> Of(const channels::EncodableValue& value);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    /// Element `index` (below `size()`) as a double.
    double Number(std::size_t index) const;
    /// Element `index` (below `size()`) as an integer by the rule of `IntValue`, with
    /// `nonNumber` for an element of a plain list that is not a number.
    std::int32_t Int(std::size_t index, std::int32_t nonNumber = 0) const;

private:
    explicit NumberList(const channels::EncodableValue& value, std::size_t size)
        : value_(&value), size_(size) {}

    const channels::EncodableValue* value_;
    std::size_t size_;
};

/// The list of numbers under `key`, or nothing when the value is no list.
std::optional<NumberList> NumberListArgument(const channels::EncodableMap& arguments,
                                             std::string_view key);

}  // namespace reelvane::host
