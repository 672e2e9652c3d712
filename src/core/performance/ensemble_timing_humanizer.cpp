#include "core/performance/ensemble_timing_humanizer.h"

#include <array>
#include <ostream>

namespace reelvane::performance {

namespace {

constexpr std::array<EnsembleHumanFeel, 3> kFeels{
    EnsembleHumanFeel::tight, EnsembleHumanFeel::session, EnsembleHumanFeel::loose};

}  // namespace

QString ensembleHumanFeelName(EnsembleHumanFeel feel) {
    switch (feel) {
        case EnsembleHumanFeel::tight:
            return QStringLiteral("tight");
        case EnsembleHumanFeel::session:
            return QStringLiteral("session");
        case EnsembleHumanFeel::loose:
            return QStringLiteral("loose");
    }
    return QStringLiteral("session");
}

std::optional<EnsembleHumanFeel> ensembleHumanFeelFromName(QStringView name) {
    for (const EnsembleHumanFeel feel : kFeels) {
        if (name == ensembleHumanFeelName(feel)) return feel;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, EnsembleHumanFeel feel) {
    return out << ensembleHumanFeelName(feel).toStdString();
}

}  // namespace reelvane::performance
