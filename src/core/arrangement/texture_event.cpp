// Look-ups of a texture span and the text forms of the role enumerations.
#include "core/arrangement/texture_event.h"

#include "core/audio/musical_context.h"

#include <algorithm>
#include <ostream>

namespace reelvane::arrangement {

// Gives the role enumerations their text and stream forms and answers per-program questions about
// one texture span. The stream operators of the enumerations go through the text functions, so
// both forms agree. The look-ups read the span's stored fields without changing them, and a
// program the span does not mention gets a neutral answer instead of an error.
QString instrumentRoleText(InstrumentRole role) {
    switch (role) {
        case InstrumentRole::primary:
            return QStringLiteral("InstrumentRole.primary");
        case InstrumentRole::secondary:
            return QStringLiteral("InstrumentRole.secondary");
        case InstrumentRole::support:
            return QStringLiteral("InstrumentRole.support");
        case InstrumentRole::fill:
            return QStringLiteral("InstrumentRole.fill");
        case InstrumentRole::melodyGuide:
            return QStringLiteral("InstrumentRole.melodyGuide");
        case InstrumentRole::rest:
            return QStringLiteral("InstrumentRole.rest");
    }
    // Reached only by a value outside the enumerators, which yields a null string. Without a
    // `default` case, compilers can warn when a new enumerator is not handled.
    return {};
}

QString melodyEnsembleRoleText(MelodyEnsembleRole role) {
    switch (role) {
        case MelodyEnsembleRole::lead:
            return QStringLiteral("MelodyEnsembleRole.lead");
        case MelodyEnsembleRole::subordinateSupport:
            return QStringLiteral("MelodyEnsembleRole.subordinateSupport");
        case MelodyEnsembleRole::supportForeground:
            return QStringLiteral("MelodyEnsembleRole.supportForeground");
        case MelodyEnsembleRole::supportBackground:
            return QStringLiteral("MelodyEnsembleRole.supportBackground");
    }
    return {};
}

QString melodySupportStateText(MelodySupportState state) {
    switch (state) {
        case MelodySupportState::fiddle:
            return QStringLiteral("MelodySupportState.fiddle");
        case MelodySupportState::concertina:
            return QStringLiteral("MelodySupportState.concertina");
        case MelodySupportState::both:
            return QStringLiteral("MelodySupportState.both");
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, InstrumentRole role) {
    return out << instrumentRoleText(role).toStdString();
}

std::ostream& operator<<(std::ostream& out, MelodyEnsembleRole role) {
    return out << melodyEnsembleRoleText(role).toStdString();
}

std::ostream& operator<<(std::ostream& out, MelodySupportState state) {
    return out << melodySupportStateText(state).toStdString();
}

// A program without an entry counts as resting, so the result alone does not tell a written rest
// from a missing one.
InstrumentRole TextureEvent::roleFor(int program) const {
    const auto it = fields_.roles.find(program);
    return it == fields_.roles.end() ? InstrumentRole::rest : it->second;
}

// Independent of `roleFor`: a program may have a role here and still get 0.0 because no density
// was stored for it.
double TextureEvent::densityFor(int program) const {
    const auto it = fields_.densities.find(program);
    return it == fields_.densities.end() ? 0.0 : it->second;
}

bool TextureEvent::melodySupportActive(int program) const {
    const auto& programs = fields_.melodySupportPrograms;
    return std::find(programs.begin(), programs.end(), program) != programs.end();
}

// Unlike `roleFor`, absence stays visible to the caller, since no ensemble role stands for "none".
std::optional<MelodyEnsembleRole> TextureEvent::melodyEnsembleRoleFor(int program) const {
    const auto it = fields_.melodyEnsembleRoles.find(program);
    if (it == fields_.melodyEnsembleRoles.end()) return std::nullopt;
    return it->second;
}

bool TextureEvent::isScoreAccentAt(double quarter) const {
    if (!fields_.accentGrid) return false;
    // Accents are counted from the span's origin, not from its start or the set's beginning: with
    // an origin of 32, quarter 34 is tested as 2. Only whether an index exists matters; its value
    // is dropped.
    return audio::MusicalContext::scoreAccentIndex(quarter - fields_.origin,
                                                   fields_.accentGrid->barQuarters,
                                                   fields_.accentGrid->spacing)
        .has_value();
}

// Prints position and identity only. Two events that differ just in roles, densities or accents
// print the same text.
std::ostream& operator<<(std::ostream& out, const TextureEvent& event) {
    return out << "TextureEvent(" << event.start() << ".." << event.end() << ", entry "
               << event.entryIndex() << ", repeat " << event.repeat() << ", bar "
               << event.barIndex() << ", phrase " << event.phrase() << ")";
}

}  // namespace reelvane::arrangement
