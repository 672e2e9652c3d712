#include "core/harmony/harmony_engine.h"

#include "core/harmony/harmony_engine_detail.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace reelvane::harmony {

namespace {

std::string_view meterText(const nlohmann::ordered_json& source) {
    if (!source.is_object()) return {};
    const auto meter = source.find("meter");
    if (meter == source.end() || !meter->is_string()) return {};
    return meter->get_ref<const std::string&>();
}

}  // namespace

bool AutoHarmonyEngine::isReel(const nlohmann::ordered_json& source) {
    static constexpr std::array<std::string_view, 4> reelMeters{"4/4", "2/2", "C", "C|"};
    if (detail::rhythmText(source) != QStringLiteral("reel")) return false;
    const std::string_view meter = meterText(source);
    for (const std::string_view candidate : reelMeters) {
        if (meter == candidate) return true;
    }
    return false;
}

bool AutoHarmonyEngine::supportsMelodyTiming(const nlohmann::ordered_json& source) {
    if (isReel(source)) return true;
    return meterText(source) == "6/8" && detail::rhythmText(source) == QStringLiteral("jig");
}

namespace detail {

QString rhythmText(const nlohmann::ordered_json& source) {
    if (!source.is_object()) return {};
    const auto runtime = source.find("runtime");
    if (runtime == source.end() || !runtime->is_object()) return {};
    const auto rhythm = runtime->find("rhythm");
    if (rhythm == runtime->end() || rhythm->is_null()) return {};
    // A rhythm that is not text counts by its text form.
    const std::string text = rhythm->is_string() ? rhythm->get<std::string>() : rhythm->dump();
    return QString::fromStdString(text).toLower();
}

std::vector<KeyRun> keyRuns(const TuneAnalysis& tune) {
    std::vector<KeyRun> runs;
    const std::vector<Note>& notes = tune.notes;
    for (int i = 0; i < static_cast<int>(notes.size()); ++i) {
        if (!runs.empty() && notes[i].key == notes[runs.back().firstNote].key) continue;
        if (!runs.empty()) {
            runs.back().endNote = i;
            runs.back().end = notes[i].start;
        }
        runs.push_back(KeyRun{i, i, notes[i].start, tune.duration});
    }
    if (!runs.empty()) runs.back().endNote = static_cast<int>(notes.size());
    return runs;
}

bool routeSupports(const Candidate& candidate) {
    const std::vector<int>& pitchClasses = candidate.pitchClasses;
    const int fifth = (candidate.root + 7) % 12;
    if (std::find(pitchClasses.begin(), pitchClasses.end(), fifth) == pitchClasses.end()) return false;
    if (pitchClasses.size() > 4) return false;
    std::vector<int> colour;
    for (const int pc : pitchClasses) {
        if (pc != candidate.root && pc != fifth) colour.push_back(pc);
    }
    return colour.size() <= 1 || std::abs(colour[0] - colour[1]) > 2;
}

RegionChords planRegionChords(const nlohmann::ordered_json&, const TuneAnalysis&, const KeyRun&, const TonalRegion&,
                              const std::vector<Candidate>&, HarmonyProfile, const QString&, HarmonyPolicy) {
    // Not a harmony failure: no fallback may stand in for a stage that does not exist yet.
    throw std::logic_error("Chord slots, routes and plan assembly are not built yet");
}

HarmonyPlan generate(const nlohmann::ordered_json& source, HarmonyProfile profile, const QString& sourceHash,
                     HarmonyPolicy policy) {
    const TuneAnalysis tune = analyzeTune(source, policy);
    std::vector<TonalRegion> regions;
    std::vector<HarmonyEvent> events;
    std::vector<nlohmann::ordered_json> decisions;
    for (const KeyRun& run : keyRuns(tune)) {
        const std::vector<Note> runNotes(tune.notes.begin() + run.firstNote, tune.notes.begin() + run.endNote);
        const TonalRegion region = tonality(runNotes, run.start, run.end);
        regions.push_back(region);
        std::vector<Candidate> admitted = candidates(region, profile);
        if (isWholeTunePolicy(policy)) std::erase_if(admitted, [](const Candidate& c) { return !routeSupports(c); });
        RegionChords chords = planRegionChords(source, tune, run, region, admitted, profile, sourceHash, policy);
        std::move(chords.events.begin(), chords.events.end(), std::back_inserter(events));
        std::move(chords.decisions.begin(), chords.decisions.end(), std::back_inserter(decisions));
    }
    return HarmonyPlan(profile, sourceHash, std::move(events), std::move(regions), false, policy, std::nullopt,
                       std::move(decisions));
}

void PrintTo(const Note& note, std::ostream* out) {
    *out << "Note{" << note.start << "+" << note.duration << " pitch ";
    if (note.pitch) {
        *out << *note.pitch;
    } else {
        *out << "rest";
    }
    *out << " bar " << note.bar << " weight " << note.weight << " metric " << note.metric << " "
         << note.phraseId.toStdString() << "}";
}

void PrintTo(const Candidate& candidate, std::ostream* out) {
    *out << "Candidate{root " << candidate.root << " degree " << candidate.degree << " "
         << candidate.quality.toStdString() << "}";
}

void PrintTo(const KeyRun& run, std::ostream* out) {
    *out << "KeyRun{notes " << run.firstNote << ".." << run.endNote << " quarters " << run.start << ".." << run.end
         << "}";
}

}  // namespace detail

}  // namespace reelvane::harmony
