#include "core/performance/dynamic_engine.h"

#include <array>
#include <ostream>

namespace reelvane::performance {

namespace {

constexpr std::array<DynamicRange, 3> kRanges{DynamicRange::low, DynamicRange::medium,
                                              DynamicRange::high};

}  // namespace

QString dynamicRangeName(DynamicRange range) {
    switch (range) {
        case DynamicRange::low:
            return QStringLiteral("low");
        case DynamicRange::medium:
            return QStringLiteral("medium");
        case DynamicRange::high:
            return QStringLiteral("high");
    }
    return QStringLiteral("medium");
}

std::optional<DynamicRange> dynamicRangeFromName(QStringView name) {
    for (const DynamicRange range : kRanges) {
        if (name == dynamicRangeName(range)) return range;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, DynamicRange range) {
    return out << dynamicRangeName(range).toStdString();
}

}  // namespace reelvane::performance
