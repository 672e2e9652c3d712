#include "built_in_soundfont.h"

#include "core/foundation/errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace reelvane::tools {

namespace {

enum class Shape { copy, downChords, upChords, tipper, hotrod };

struct PresetPlan {
    int bank;
    int program;
    const char* name;
    Shape shape;
    int sourceBank;
    int sourceProgram;
    /// The built preset's level against the source preset's, in dB.
    double levelDb = 0.0;
};

// Levels, measured on arranged reel sets: each instrument, played at the velocities the
// arrangement gives it (through the host's velocity curve) and at its mix volume and channel
// gain, sounds where the ensemble's balance puts it. The fiddle, without the source's 3.6 dB of
// attenuation, is the reference: backing instruments at its level, leads at a lead fiddle's.
// The source's guitar chords sounded 9 dB above it, its whistle 7 dB, its bodhrán 4 dB, and
// its accordion some 25 dB below (see `accordionVelocityDepth`). The piano moves with the
// fiddle: its soft dynamics are the set's choice.
constexpr std::array<PresetPlan, 20> plans{{
    {0, 0, "Grand Piano", Shape::copy, 0, 0, 3.6},
    {0, 21, "PRESET Button Accor", Shape::copy, 0, 21, 6.0},
    {0, 24, "Guitar Down Strokes", Shape::downChords, 0, 24, -5.4},
    {0, 25, "Guitar Up Strokes", Shape::upChords, 0, 24, -5.4},
    {0, 26, "Nylon Guitar", Shape::copy, 0, 24, -5.4},
    {1, 26, "Nylon Guitar Colour", Shape::copy, 0, 24, -5.4},
    {0, 73, "Flute", Shape::copy, 0, 73, 1.6},
    {1, 73, "Flute 2", Shape::copy, 0, 73, 1.6},
    {0, 78, "Whistle", Shape::copy, 0, 78, -2.9},
    {1, 78, "Whistle 2", Shape::copy, 0, 78, -2.9},
    {2, 78, "Whistle 3", Shape::copy, 0, 78, -2.9},
    {3, 78, "Whistle 4", Shape::copy, 0, 78, -2.9},
    {0, 109, "Uilleann Pipes", Shape::copy, 0, 109, -4.4},
    {19, 110, "Fiddle Lead", Shape::copy, 0, 110, 3.6},
    {24, 110, "Fiddle Lead Alt", Shape::copy, 0, 110, 3.6},
    {25, 110, "Fiddle Support", Shape::copy, 0, 110, 3.6},
    {26, 110, "Fiddle Support Alt", Shape::copy, 0, 110, 3.6},
    {128, 0, "Bodhran Tipper", Shape::tipper, 128, 0},
    {128, 1, "Bodhran Hotrod", Shape::hotrod, 128, 0},
    {0, 0, nullptr, Shape::copy, 0, 0},
}};

/// The accordion's velocity-to-attenuation depth in centibels (over the standard concave
/// velocity curve). The host plays the accordion through a steep curve of its own (the velocity
/// to the power 2.5), which turns a supporting accordion's velocities of about 45 to 60 into 10
/// to 20; at the source's depth of 800 those sound some 30 dB down and the accordion all but
/// vanishes. At 320, with its level raised 6 dB, a supporting accordion sits about 5 dB under
/// the fiddle (its support gain reckons with 2 to 3 dB before its own cuts) and a leading one
/// some 8 dB above that; only accents above a velocity of about 108 reach the sample's full
/// level and sound no louder.
constexpr int accordionVelocityDepth = 320;

/// Strokes 36 to 44 of a bodhrán: the key of the standard kit each plays, and whether the
/// stroke is damped (a closed stroke: the hand on the skin cuts the ring short).
struct Stroke {
    int sourceKey;
    bool damped;
};
// Tipper: the studio toms open and closed, then rim tap, bongo rim and closed slap.
constexpr std::array<Stroke, 9> tipperStrokes{{{41, false},
                                               {43, false},
                                               {45, false},
                                               {41, true},
                                               {43, true},
                                               {45, true},
                                               {37, false},
                                               {60, false},
                                               {62, false}}};
// Hotrod: the softer hand drums (low tumba, high conga, low bongo), then rim tap, bongo rim
// and sticks.
constexpr std::array<Stroke, 9> hotrodStrokes{{{64, false},
                                               {63, false},
                                               {61, false},
                                               {64, true},
                                               {63, true},
                                               {61, true},
                                               {37, false},
                                               {60, false},
                                               {31, false}}};

/// The SoundFont default of a generator, which a preset-level amount adds to.
std::int16_t defaultAmount(std::uint16_t op) {
    switch (op) {
        case 8:
            return 13500;
        case 21:
        case 23:
        case 25:
        case 26:
        case 27:
        case 28:
        case 30:
        case 33:
        case 34:
        case 35:
        case 36:
        case 38:
            return -12000;
        case 56:
            return 100;
        case 46:
        case 47:
        case 58:
            return -1;
        default:
            return 0;
    }
}

std::int16_t amountOf(const SoundfontZone& zone, std::uint16_t op) {
    const auto value = zone.generator(op);
    return value ? static_cast<std::int16_t>(*value) : defaultAmount(op);
}

void setAmount(SoundfontZone& zone, std::uint16_t op, int amount) {
    zone.setGenerator(op, static_cast<std::uint16_t>(
                              static_cast<std::int16_t>(std::clamp(amount, -32768, 32767))));
}

std::uint16_t keyRangeOf(int low, int high) {
    return static_cast<std::uint16_t>(low | (high << 8));
}

bool isGlobal(const SoundfontZone& zone, std::uint16_t indexOp) {
    return !zone.generator(indexOp).has_value();
}

/// `zone` over `global`: the zone's generators win, and its modulators replace the global
/// ones of the same source, destination and amount source.
SoundfontZone merged(const SoundfontZone* global, const SoundfontZone& zone) {
    if (global == nullptr) return zone;
    SoundfontZone result = *global;
    for (const SoundfontGenerator& generator : zone.generators)
        result.setGenerator(generator.op, generator.amount);
    std::erase_if(result.modulators, [&](const SoundfontModulator& m) {
        return std::any_of(zone.modulators.begin(), zone.modulators.end(), [&](const auto& z) {
            return z.source == m.source && z.destination == m.destination &&
                   z.amountSource == m.amountSource;
        });
    });
    result.modulators.insert(result.modulators.end(), zone.modulators.begin(),
                             zone.modulators.end());
    return result;
}

/// Adds the amounts of a preset zone (and its preset's global zone) to an instrument zone.
void addPresetAmounts(SoundfontZone& zone, const SoundfontZone& presetZone) {
    for (const SoundfontGenerator& generator : presetZone.generators) {
        if (generator.op == sfgen::instrument || generator.op == sfgen::keyRange ||
            generator.op == sfgen::velRange)
            continue;
        setAmount(zone, generator.op,
                  amountOf(zone, generator.op) + static_cast<std::int16_t>(generator.amount));
    }
}

const SoundfontPreset& requirePreset(const SoundfontFile& source, int bank, int program) {
    const SoundfontPreset* preset = source.findPreset(bank, program);
    if (preset == nullptr)
        throw FormatException("The source SoundFont has no preset " + std::to_string(bank) + ":" +
                              std::to_string(program));
    return *preset;
}

/// Every sample zone a key of a preset sounds (all velocity layers), flattened into plain
/// instrument zones: instrument globals merged, preset amounts added, key range dropped.
std::vector<SoundfontZone> zonesAt(const SoundfontFile& source, const SoundfontPreset& preset,
                                   int key, bool required = true) {
    std::vector<SoundfontZone> result;
    const SoundfontZone* presetGlobal =
        !preset.zones.empty() && isGlobal(preset.zones.front(), sfgen::instrument)
            ? &preset.zones.front()
            : nullptr;
    for (const SoundfontZone& presetZone : preset.zones) {
        const auto index = presetZone.generator(sfgen::instrument);
        if (!index) continue;
        const auto [low, high] = presetZone.range(sfgen::keyRange);
        if (key < low || key > high) continue;
        const SoundfontInstrument& instrument = source.instruments[*index];
        const SoundfontZone* global =
            !instrument.zones.empty() && isGlobal(instrument.zones.front(), sfgen::sampleId)
                ? &instrument.zones.front()
                : nullptr;
        for (const SoundfontZone& zone : instrument.zones) {
            if (isGlobal(zone, sfgen::sampleId)) continue;
            const auto [zoneLow, zoneHigh] = zone.range(sfgen::keyRange);
            if (key < zoneLow || key > zoneHigh) continue;
            SoundfontZone flat = merged(global, zone);
            flat.removeGenerator(sfgen::keyRange);
            const SoundfontZone combined = merged(presetGlobal, presetZone);
            addPresetAmounts(flat, combined);
            const auto [velLow, velHigh] = presetZone.range(sfgen::velRange);
            if (velLow != 0 || velHigh != 127) {
                const auto [zoneVelLow, zoneVelHigh] = flat.range(sfgen::velRange);
                const int lo = std::max(velLow, zoneVelLow), hi = std::min(velHigh, zoneVelHigh);
                if (lo > hi) continue;
                flat.setGenerator(sfgen::velRange, keyRangeOf(lo, hi));
            }
            result.push_back(std::move(flat));
        }
    }
    if (result.empty() && required)
        throw FormatException("The source preset " + preset.name.toStdString() +
                              " sounds nothing on key " + std::to_string(key));
    return result;
}

/// The zones of `note` played from key `key`, the onset delayed and the level lowered.
void addNoteZones(std::vector<SoundfontZone>& out, const SoundfontFile& source,
                  const SoundfontPreset& preset, int key, int note, double delayMs,
                  int extraAttenuation) {
    for (SoundfontZone zone : zonesAt(source, preset, note)) {
        zone.setGenerator(sfgen::keyRange, keyRangeOf(key, key));
        setAmount(zone, sfgen::keynum, note);
        if (delayMs > 0) {
            const int timecents =
                static_cast<int>(std::lround(1200.0 * std::log2(delayMs / 1000.0)));
            setAmount(zone, sfgen::delayVolEnv, timecents);
            setAmount(zone, sfgen::delayModEnv, timecents);
        }
        if (extraAttenuation != 0)
            setAmount(zone, sfgen::initialAttenuation,
                      amountOf(zone, sfgen::initialAttenuation) + extraAttenuation);
        out.push_back(std::move(zone));
    }
}

/// The source preset's flattened zones with their key ranges cut to [low, high].
void addPlainZones(std::vector<SoundfontZone>& out, const SoundfontFile& source,
                   const SoundfontPreset& preset, int low, int high) {
    for (int key = low; key <= high; ++key) {
        // One zone per distinct sample zone, its range grown over the keys it covers.
        for (SoundfontZone zone : zonesAt(source, preset, key, false)) {
            const bool extends = !out.empty() && [&] {
                for (auto it = out.rbegin(); it != out.rend(); ++it) {
                    SoundfontZone previous = *it;
                    const auto [pl, ph] = previous.range(sfgen::keyRange);
                    if (ph != key - 1) continue;
                    previous.removeGenerator(sfgen::keyRange);
                    if (previous == zone) {
                        it->setGenerator(sfgen::keyRange, keyRangeOf(pl, key));
                        return true;
                    }
                }
                return false;
            }();
            if (extends) continue;
            zone.setGenerator(sfgen::keyRange, keyRangeOf(key, key));
            out.push_back(std::move(zone));
        }
    }
}

/// Chord tones of a guitar key: root, fifth and octave.
constexpr std::array<int, 3> chordTones{0, 7, 12};

std::vector<SoundfontZone> chordZones(const SoundfontFile& source, const SoundfontPreset& preset,
                                      bool down) {
    std::vector<SoundfontZone> zones;
    addPlainZones(zones, source, preset, 0, 39);
    for (int key = 40; key <= (down ? 63 : 51); ++key) {
        const int root = key <= 51 ? key : key - 12;
        for (std::size_t i = 0; i < chordTones.size(); ++i) {
            // A down stroke reaches the low string first, an up stroke the high one, about
            // 12 ms a string apart; up strokes are lighter (4 dB).
            const std::size_t order = down ? i : chordTones.size() - 1 - i;
            addNoteZones(zones, source, preset, key, root + chordTones[i], 12.0 * order,
                         down ? 0 : 40);
        }
    }
    addPlainZones(zones, source, preset, down ? 64 : 52, 127);
    return zones;
}

std::vector<SoundfontZone> bodhranZones(const SoundfontFile& source, const SoundfontPreset& preset,
                                        const std::array<Stroke, 9>& strokes) {
    std::vector<SoundfontZone> zones;
    for (int key = 36; key <= 107; ++key) {
        const Stroke& stroke = strokes[static_cast<std::size_t>((key - 36) % 9)];
        std::vector<SoundfontZone> strokeZones;
        addNoteZones(strokeZones, source, preset, key, stroke.sourceKey, 0, 0);
        for (SoundfontZone& zone : strokeZones) {
            if (stroke.damped) {
                setAmount(zone, sfgen::holdVolEnv, -4800);     // 60 ms
                setAmount(zone, sfgen::decayVolEnv, -2400);    // 250 ms
                setAmount(zone, sfgen::sustainVolEnv, 1000);   // silent
                setAmount(zone, sfgen::releaseVolEnv, -2400);  // 250 ms
            }
            zones.push_back(std::move(zone));
        }
    }
    return zones;
}

/// FluidSynth, like the hardware SoundFonts were made for, applies 0.4 of the attenuation
/// generator: 25 of its centibels make one decibel.
constexpr double attenuationCentibelsPerDb = 25.0;

/// Adds `centibels` to what every zone of a preset attenuates. A preset zone's own amount
/// replaces the global zone's, so the change goes to every zone that sets one, and to the
/// others only when no global amount reaches them.
void addPresetAttenuation(SoundfontPreset& preset, int centibels) {
    if (centibels == 0 || preset.zones.empty()) return;
    const SoundfontZone& first = preset.zones.front();
    const bool globalSets = isGlobal(first, sfgen::instrument) &&
                            first.generator(sfgen::initialAttenuation).has_value();
    for (SoundfontZone& zone : preset.zones) {
        if (zone.generator(sfgen::initialAttenuation) || !globalSets)
            setAmount(zone, sfgen::initialAttenuation,
                      amountOf(zone, sfgen::initialAttenuation) + centibels);
    }
}

/// The velocity-to-attenuation modulator (negative, concave velocity) of a preset's zones
/// set to `depth`: in place where a zone has one, else added to the global zone (made first
/// when the preset has none). Preset modulators add to the instrument's.
void setVelocityAttenuationDepth(SoundfontPreset& preset, const SoundfontFile& file, int depth) {
    constexpr std::uint16_t concaveNegativeVelocity = 0x0502;
    auto isVelocityAttenuation = [](const SoundfontModulator& m) {
        return m.source == concaveNegativeVelocity && m.destination == sfgen::initialAttenuation &&
               m.amountSource == 0;
    };
    // The instruments' own depth (the standard 960 where they set none) lies under the
    // preset's.
    int instrumentDepth = 0;
    for (const SoundfontZone& zone : preset.zones) {
        const auto index = zone.generator(sfgen::instrument);
        if (!index) continue;
        std::optional<int> depthOfInstrument;
        for (const SoundfontZone& instrumentZone : file.instruments[*index].zones)
            for (const SoundfontModulator& m : instrumentZone.modulators)
                if (isVelocityAttenuation(m))
                    depthOfInstrument = std::max<int>(depthOfInstrument.value_or(0), m.amount);
        instrumentDepth = std::max(instrumentDepth, depthOfInstrument.value_or(960));
    }
    const auto amount = static_cast<std::int16_t>(depth - instrumentDepth);
    bool found = false;
    for (SoundfontZone& zone : preset.zones)
        for (SoundfontModulator& m : zone.modulators)
            if (isVelocityAttenuation(m)) {
                m.amount = amount;
                found = true;
            }
    if (found) return;
    if (preset.zones.empty() || !isGlobal(preset.zones.front(), sfgen::instrument))
        preset.zones.insert(preset.zones.begin(), SoundfontZone{});
    preset.zones.front().modulators.push_back(
        {concaveNegativeVelocity, sfgen::initialAttenuation, amount, 0, 0});
}

/// The preset at its planned level, and the accordion with its gentler velocity response;
/// `file` holds the instruments the preset's zones refer to.
void calibrate(SoundfontPreset& preset, const PresetPlan& plan, const SoundfontFile& file) {
    addPresetAttenuation(preset,
                         static_cast<int>(std::lround(-plan.levelDb * attenuationCentibelsPerDb)));
    if (plan.bank == 0 && plan.program == 21)
        setVelocityAttenuationDepth(preset, file, accordionVelocityDepth);
}

QString describe(const SoundfontPreset& preset) {
    return QStringLiteral("%1:%2 \"%3\"")
        .arg(preset.bank)
        .arg(preset.program)
        .arg(QString::fromLatin1(preset.name));
}

/// Keeps the samples the instruments use (with their stereo partners), in source order, and
/// renumbers the instruments' sample indexes.
void keepUsedSamples(const SoundfontFile& source, SoundfontFile& out) {
    std::set<std::uint16_t> used;
    for (const SoundfontInstrument& instrument : out.instruments)
        for (const SoundfontZone& zone : instrument.zones)
            if (const auto index = zone.generator(sfgen::sampleId)) used.insert(*index);
    for (std::set<std::uint16_t> added = used; !added.empty();) {
        std::set<std::uint16_t> next;
        for (const std::uint16_t index : added) {
            const SoundfontSample& sample = source.samples[index];
            if ((sample.sampleType & 0x0E) != 0 && used.insert(sample.sampleLink).second)
                next.insert(sample.sampleLink);
        }
        added = std::move(next);
    }
    std::map<std::uint16_t, std::uint16_t> renumbered;
    for (const std::uint16_t index : used) {
        SoundfontSample sample = source.samples[index];
        if (sample.isCompressed()) {
            const std::uint32_t start = static_cast<std::uint32_t>(out.sampleData.size());
            out.sampleData += source.sampleData.mid(sample.start, sample.end - sample.start);
            sample.end = start + (sample.end - sample.start);
            sample.start = start;
        } else {
            // 16-bit frames with the 46 zero frames every sample is followed by.
            if (out.sampleData.size() % 2 != 0) out.sampleData.append('\0');
            const std::uint32_t start = static_cast<std::uint32_t>(out.sampleData.size() / 2);
            const qsizetype frames = std::min<qsizetype>(
                sample.end - sample.start + 46, source.sampleData.size() / 2 - sample.start);
            out.sampleData += source.sampleData.mid(qsizetype(sample.start) * 2, frames * 2);
            out.sampleData += QByteArray((sample.end - sample.start + 46 - frames) * 2, '\0');
            const std::int64_t shift = std::int64_t(start) - std::int64_t(sample.start);
            sample.start = static_cast<std::uint32_t>(sample.start + shift);
            sample.end = static_cast<std::uint32_t>(sample.end + shift);
            sample.loopStart = static_cast<std::uint32_t>(sample.loopStart + shift);
            sample.loopEnd = static_cast<std::uint32_t>(sample.loopEnd + shift);
        }
        renumbered[index] = static_cast<std::uint16_t>(out.samples.size());
        out.samples.push_back(std::move(sample));
    }
    if (out.sampleData.size() % 2 != 0) out.sampleData.append('\0');
    for (SoundfontSample& sample : out.samples)
        if ((sample.sampleType & 0x0E) != 0) sample.sampleLink = renumbered.at(sample.sampleLink);
    for (SoundfontInstrument& instrument : out.instruments)
        for (SoundfontZone& zone : instrument.zones)
            if (const auto index = zone.generator(sfgen::sampleId))
                zone.setGenerator(sfgen::sampleId, renumbered.at(*index));
}

}  // namespace

BuiltInSoundfont buildBuiltInSoundfont(const SoundfontFile& source, bool pianoMezzoOnly) {
    BuiltInSoundfont result;
    SoundfontFile& out = result.file;
    for (const SoundfontInfoChunk& chunk : source.info) {
        if (chunk.id == "INAM")
            out.info.push_back({chunk.id, QByteArray("ReelVane built-in", 18)});
        else
            out.info.push_back(chunk);
    }
    // Instruments copied whole, by source index.
    std::map<std::uint16_t, std::uint16_t> copied;
    auto copyInstrument = [&](std::uint16_t index) {
        const auto [it, added] =
            copied.try_emplace(index, static_cast<std::uint16_t>(out.instruments.size()));
        if (added) out.instruments.push_back(source.instruments.at(index));
        return it->second;
    };
    auto findInstrument = [&](const QByteArray& name) -> std::optional<std::uint16_t> {
        for (std::size_t i = 0; i < source.instruments.size(); ++i)
            if (source.instruments[i].name == name) return static_cast<std::uint16_t>(i);
        return std::nullopt;
    };

    for (const PresetPlan& plan : plans) {
        if (plan.name == nullptr) break;
        const SoundfontPreset& from = requirePreset(source, plan.sourceBank, plan.sourceProgram);
        SoundfontPreset preset;
        preset.name = plan.name;
        preset.bank = static_cast<std::uint16_t>(plan.bank);
        preset.program = static_cast<std::uint16_t>(plan.program);
        QString how;
        if (plan.shape == Shape::copy) {
            how = QStringLiteral("its zones and instruments");
            for (SoundfontZone zone : from.zones) {
                if (const auto index = zone.generator(sfgen::instrument)) {
                    std::uint16_t sourceIndex = *index;
                    QByteArray name = source.instruments[sourceIndex].name;
                    if (pianoMezzoOnly && plan.program == 0 && name.contains("FF")) {
                        name.replace("FF", "MF");
                        const auto mezzo = findInstrument(name);
                        if (!mezzo)
                            throw FormatException("No mezzo-forte layer " + name.toStdString());
                        sourceIndex = *mezzo;
                        how = QStringLiteral("its zones, the mezzo-forte layer only");
                    }
                    zone.setGenerator(sfgen::instrument, copyInstrument(sourceIndex));
                }
                preset.zones.push_back(std::move(zone));
            }
        } else {
            SoundfontInstrument instrument;
            instrument.name = plan.name;
            switch (plan.shape) {
                case Shape::downChords:
                    instrument.zones = chordZones(source, from, true);
                    how = QStringLiteral("root, fifth and octave zones, low string first");
                    break;
                case Shape::upChords:
                    instrument.zones = chordZones(source, from, false);
                    how = QStringLiteral("root, fifth and octave zones, high string first");
                    break;
                case Shape::tipper:
                    instrument.zones = bodhranZones(source, from, tipperStrokes);
                    how = QStringLiteral("toms 41/43/45 open and damped, keys 37/60/62 colour");
                    break;
                case Shape::hotrod:
                    instrument.zones = bodhranZones(source, from, hotrodStrokes);
                    how =
                        QStringLiteral("hand drums 64/63/61 open and damped, keys 37/60/31 colour");
                    break;
                case Shape::copy:
                    break;
            }
            SoundfontZone zone;
            zone.setGenerator(sfgen::instrument,
                              static_cast<std::uint16_t>(out.instruments.size()));
            out.instruments.push_back(std::move(instrument));
            preset.zones.push_back(std::move(zone));
        }
        calibrate(preset, plan, out);
        if (plan.levelDb != 0.0)
            how += QStringLiteral(", level %1 dB").arg(plan.levelDb, 0, 'f', 1);
        result.sources.push_back(
            {plan.bank, plan.program, preset.name, describe(from) + QStringLiteral(", ") + how});
        out.presets.push_back(std::move(preset));
    }
    keepUsedSamples(source, out);
    return result;
}

}  // namespace reelvane::tools
