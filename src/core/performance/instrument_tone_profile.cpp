// The session equaliser table and the tone-balance settings over it.
#include "core/performance/instrument_tone_profile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>

namespace reelvane::performance {

namespace {

using Json = nlohmann::ordered_json;

double clampGain(double gainDb) {
    return std::clamp(gainDb, -ToneBalanceSettings::maxGainDb, ToneBalanceSettings::maxGainDb);
}

// Built on the first call and kept until the program ends, so pointers handed out by
// `sessionProfile` stay valid.
const std::array<InstrumentToneProfile, 5>& sessionTable() {
    static const std::array<InstrumentToneProfile, 5> table{
        InstrumentToneProfile(78, {{500, 0, 1.0}, {1200, 0, 1.0}, {3000, 0, 1.0}, {6000, 0, 1.0}}),
        InstrumentToneProfile(
            110, {{150, -2, 1.0}, {350, 1, 1.0}, {2500, 0, 1.0}, {4500, 1, 1.0}, {8000, 2, 1.0}}),
        InstrumentToneProfile(21, {{180, 0, 1.0},
                                   {350, 0, 1.0},
                                   {600, -1.5, 1.2},
                                   {1200, 0, 1.0},
                                   {2500, 0, 1.0},
                                   {5000, 0, 1.0}}),
        InstrumentToneProfile(0, {{80, 2, 1.0}, {150, 1, 1.0}, {300, -1, 1.0}}),
        InstrumentToneProfile(24, {{120, 1, 1.0}, {250, -1, 1.0}, {3000, -1, 1.0}}),
    };
    return table;
}

// The program of a "custom_gains" key: an integer in decimal text, blanks around allowed.
std::optional<int> programOfKey(const std::string& key) {
    bool ok = false;
    const int program = QString::fromStdString(key).trimmed().toInt(&ok);
    // Different keys can name the same program: "21", " 21 " and "021" all give 21.
    return ok ? std::optional<int>(program) : std::nullopt;
}

// Replaces a program's list in place, so it keeps its position; a new program goes to the end. The
// order matters beyond display, because comparing two settings compares the vectors element by
// element.
void setGains(ToneBalanceSettings::CustomGains& gains, int program, std::vector<double> list) {
    for (auto& [p, existing] : gains) {
        if (p == program) {
            existing = std::move(list);
            return;
        }
    }
    gains.emplace_back(program, std::move(list));
}

}  // namespace

QString toneBalanceModeName(ToneBalanceMode mode) {
    switch (mode) {
        case ToneBalanceMode::flat:
            return QStringLiteral("flat");
        case ToneBalanceMode::session:
            return QStringLiteral("session");
        case ToneBalanceMode::custom:
            return QStringLiteral("custom");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("session");
}

QString toneBalanceModeText(ToneBalanceMode mode) {
    return QStringLiteral("ToneBalanceMode.") + toneBalanceModeName(mode);
}

std::ostream& operator<<(std::ostream& out, ToneBalanceMode mode) {
    return out << toneBalanceModeText(mode).toStdString();
}

const InstrumentToneProfile* InstrumentToneProfile::sessionProfile(int program) {
    for (const InstrumentToneProfile& profile : sessionTable()) {
        if (profile.program() == program) return &profile;
    }
    return nullptr;
}

ToneBalanceSettings::ToneBalanceSettings(ToneBalanceMode mode, CustomGains customGains)
    : mode_(mode), customGains_(std::move(customGains)) {}

// The pointer leads into this object's own list, so it must not outlive the settings.
const std::vector<double>* ToneBalanceSettings::customGainsFor(int program) const {
    for (const auto& [p, gains] : customGains_) {
        if (p == program) return &gains;
    }
    return nullptr;
}

std::optional<InstrumentToneProfile> ToneBalanceSettings::profileFor(int program) const {
    if (mode_ == ToneBalanceMode::flat) return std::nullopt;
    const InstrumentToneProfile* session = InstrumentToneProfile::sessionProfile(program);
    if (session == nullptr) return std::nullopt;
    const std::vector<double>* gains = customGainsFor(program);
    // A list of the wrong length is ignored as a whole rather than applied in part: four gains for
    // the fiddle's five bands give the plain session profile.
    if (mode_ == ToneBalanceMode::session || gains == nullptr ||
        gains->size() != session->bands().size()) {
        return *session;
    }
    std::vector<ToneBand> bands = session->bands();
    // The user's gain replaces the session gain and is not added to it; frequency and q stay. The
    // clamp is needed here because the constructor stores gains as given: 9 dB comes out as 6.
    for (std::size_t i = 0; i < bands.size(); ++i) bands[i].gainDb = clampGain((*gains)[i]);
    return InstrumentToneProfile(program, std::move(bands));
}

ToneBalanceSettings ToneBalanceSettings::withGain(int program, int band, double gainDb) const {
    const InstrumentToneProfile* session = InstrumentToneProfile::sessionProfile(program);
    // The negative check must come before the cast, which would turn -1 into a huge index.
    if (session == nullptr || band < 0 ||
        static_cast<std::size_t>(band) >= session->bands().size()) {
        return *this;
    }
    std::vector<double> gains;
    const std::vector<double>* custom = customGainsFor(program);
    if (custom != nullptr && custom->size() == session->bands().size()) {
        gains = *custom;
    } else {
        // Starting from the session gains leaves the untouched bands as they were. Setting band 1
        // of the fiddle to 3 dB on default settings stores -2, 3, 0, 1, 2.
        for (const ToneBand& tone : session->bands()) gains.push_back(tone.gainDb);
    }
    gains[static_cast<std::size_t>(band)] = clampGain(gainDb);
    // The edit goes to a copy, so this object stays unchanged and the other programs' gains carry
    // over.
    CustomGains changed = customGains_;
    setGains(changed, program, std::move(gains));
    return ToneBalanceSettings(ToneBalanceMode::custom, std::move(changed));
}

ToneBalanceSettings ToneBalanceSettings::copyWith(ToneBalanceMode mode) const {
    return ToneBalanceSettings(mode, customGains_);
}

Json ToneBalanceSettings::toJson() const {
    // Starts as an object so that settings without gains write {} and not null. The ordered JSON
    // type keeps the programs in their stored order.
    Json gains = Json::object();
    for (const auto& [program, list] : customGains_) {
        // Such gains can enter through the constructor; they stay in memory but are not written.
        if (InstrumentToneProfile::sessionProfile(program) == nullptr) continue;
        gains[std::to_string(program)] = list;
    }
    return Json{{"mode", toneBalanceModeName(mode_).toStdString()},
                {"custom_gains", std::move(gains)}};
}

ToneBalanceSettings ToneBalanceSettings::fromJson(const Json& json) {
    // Remains in force when "mode" is absent, is not a string or matches no name.
    ToneBalanceMode mode = ToneBalanceMode::session;
    CustomGains gains;
    if (!json.is_object()) return {};
    if (const auto it = json.find("mode"); it != json.end() && it->is_string()) {
        const QString name = QString::fromStdString(it->get<std::string>());
        // Comparing with `toneBalanceModeName` keeps reading and writing on the same spelling; the
        // match is case-sensitive.
        for (const ToneBalanceMode member :
             {ToneBalanceMode::flat, ToneBalanceMode::session, ToneBalanceMode::custom}) {
            if (name == toneBalanceModeName(member)) mode = member;
        }
    }
    if (const auto it = json.find("custom_gains"); it != json.end() && it->is_object()) {
        for (const auto& [key, value] : it->items()) {
            const std::optional<int> program = programOfKey(key);
            if (!program || InstrumentToneProfile::sessionProfile(*program) == nullptr ||
                !value.is_array()) {
                continue;
            }
            std::vector<double> list;
            for (const Json& element : value) {
                // A dropped element shortens the list. For the piano's three bands, [1, "x", 2]
                // leaves two gains, so `profileFor` falls back to the session profile.
                if (element.is_number()) list.push_back(clampGain(element.get<double>()));
            }
            // When two keys name the same program, the later one wins but keeps the earlier one's
            // place.
            setGains(gains, *program, std::move(list));
        }
    }
    return ToneBalanceSettings(mode, std::move(gains));
}

// Prints, for example, "ToneBalanceSettings(ToneBalanceMode.custom, 0: [2, 1, -1])".
std::ostream& operator<<(std::ostream& out, const ToneBalanceSettings& settings) {
    out << "ToneBalanceSettings(" << settings.mode();
    for (const auto& [program, gains] : settings.customGains()) {
        out << ", " << program << ": [";
        for (std::size_t i = 0; i < gains.size(); ++i) out << (i == 0 ? "" : ", ") << gains[i];
        out << "]";
    }
    return out << ")";
}

}  // namespace reelvane::performance
