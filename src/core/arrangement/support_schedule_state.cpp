// The seeded fiddle / concertina / both schedule of melody support.
#include "core/arrangement/support_schedule_state.h"

#include "core/arrangement/texture_plan.h"
#include "core/foundation/containers.h"
#include "features/set_builder/domain/instrument_mix.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace reelvane::arrangement {

namespace {

// Decides, phrase by phrase, whether the fiddle, the concertina or both support the lead. `select`
// returns the candidates directly when one of the two is missing; otherwise `choose` weighs the
// three outcomes against the recent history and a seeded draw, and `remember` records the result
// for the next call. The decision count is part of the seed and the history shapes the weights, so
// phrases must be requested in the same order to get the same schedule.
constexpr int kConcertina = 21;
constexpr std::int64_t kSupportTag = 1706;

std::vector<int> distinct(const std::vector<int>& programs) {
    std::vector<int> result;
    for (const int program : programs) {
        if (!contains(result, program)) result.push_back(program);
    }
    return result;
}

// The weight of both instruments together, lower once a first choice has been made.
double bothWeight(QStringView density, bool first) {
    if (density == u"sparse") return first ? 0.4 : 0.19;
    if (density == u"full") return first ? 0.55 : 0.31;
    return first ? 0.49 : 0.25;
}

struct DanceProfileRow {
    std::u16string_view dance;
    double fiddle;
    double concertina;
};

// Tested in this order: "slipjig" contains "jig".
constexpr std::array<DanceProfileRow, 10> kDanceProfiles{{
    {u"slipjig", 0.58, 0.62},
    {u"jig", 0.68, 0.72},
    {u"reel", 0.65, 0.70},
    {u"slide", 0.62, 0.68},
    {u"hornpipe", 0.68, 0.70},
    {u"polka", 0.55, 0.65},
    {u"waltz", 0.72, 0.72},
    {u"mazurka", 0.62, 0.66},
    {u"march", 0.58, 0.62},
    {u"air", 0.45, 0.45},
}};

}  // namespace

SupportDanceProfile SupportDanceProfile::forRhythm(QStringView rhythm) {
    QString letters;
    letters.reserve(rhythm.size());
    // Dropping everything but letters lets "Slip Jig (9/8)" become "slipjig" and match the first
    // row.
    for (const QChar c : rhythm.toString().toLower()) {
        if (c >= u'a' && c <= u'z') letters.append(c);
    }
    for (const DanceProfileRow& row : kDanceProfiles) {
        if (letters.contains(QStringView(row.dance))) {
            return SupportDanceProfile(row.fiddle, row.concertina);
        }
    }
    return SupportDanceProfile(0.65, 0.70);
}

SupportScheduleState::SupportScheduleState(std::optional<MelodySupportState> current,
                                           std::int64_t decisions,
                                           const std::vector<MelodySupportState>& recent)
    : current_(current), decisions_(decisions) {
    for (const MelodySupportState state : recent) remember(state);
    // `remember` has overwritten the current choice with the last history entry, so the given one
    // is restored, even when it is empty.
    current_ = current;
}

std::vector<int> SupportScheduleState::select(QStringView density, int phrase,
                                              const SupportDanceProfile& profile, int repeat,
                                              std::int64_t seed, const std::vector<int>& programs,
                                              int entryIndex) {
    // Returning here leaves the decision count alone, so such phrases do not shift later draws.
    if (!contains(programs, set_builder::programs::fiddle) || !contains(programs, kConcertina)) {
        return distinct(programs);
    }
    const MelodySupportState choice = choose(density, phrase, profile, repeat, seed, entryIndex);
    remember(choice);
    switch (choice) {
        case MelodySupportState::fiddle:
            return {set_builder::programs::fiddle};
        case MelodySupportState::concertina:
            return {kConcertina};
        case MelodySupportState::both:
            break;
    }
    return {set_builder::programs::fiddle, kConcertina};
}

MelodySupportState SupportScheduleState::choose(QStringView density, int phrase,
                                                const SupportDanceProfile& profile, int repeat,
                                                std::int64_t seed, int entryIndex) {
    const bool first = !current_.has_value();
    double both = bothWeight(density, first);
    int balance = 0;
    // Fiddle counts +1, concertina -1 and both 0. Fiddle, both, fiddle gives 2, which bars another
    // fiddle alone.
    for (const MelodySupportState state : recent_) {
        if (state == MelodySupportState::fiddle) ++balance;
        if (state == MelodySupportState::concertina) --balance;
    }
    const bool fiddleAllowed = current_ != MelodySupportState::fiddle && balance <= 1;
    const bool concertinaAllowed = current_ != MelodySupportState::concertina && balance >= -1;

    double r = TexturePlan::variation({seed, decisions_, entryIndex, repeat, phrase, kSupportTag});
    ++decisions_;

    const double k = first ? 2.2 : 8.0;
    // The fiddle's share of the single-instrument weight. With densities 0.65 and 0.70, a first
    // choice gives 1.43 / 2.13, about 0.67; later ones give 5.2 / 5.9, about 0.88.
    const double h =
        k * profile.fiddleDensity() / (profile.concertinaDensity() + k * profile.fiddleDensity());
    const double fiddle = fiddleAllowed ? (1.0 - both) * h : 0.0;
    const double concertina = concertinaAllowed ? (1.0 - both) * (1.0 - h) : 0.0;
    // Too far to one side: only the other instrument alone may follow.
    if (std::abs(balance) > 2) both = 0.0;

    // Scaling by the remaining total spreads a barred outcome's weight over the others in
    // proportion. The strict comparisons below keep a zero-weight instrument from winning on a
    // draw of 0.
    r *= both + fiddle + concertina;
    if (r < fiddle) return MelodySupportState::fiddle;
    if (r < fiddle + concertina) return MelodySupportState::concertina;
    return MelodySupportState::both;
}

// All additions to the history go through here, so dropping one entry is enough to hold the limit.
void SupportScheduleState::remember(MelodySupportState choice) {
    current_ = choice;
    recent_.push_back(choice);
    if (recent_.size() > historyLength) recent_.pop_front();
}

}  // namespace reelvane::arrangement
