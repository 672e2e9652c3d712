// Lenient reading of channel arguments: every handler of the plug-in reads its keys this way,
// so a missing or mistyped value takes the method's default instead of failing the call.
#pragma once

#include <cstdint>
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

}  // namespace reelvane::host
