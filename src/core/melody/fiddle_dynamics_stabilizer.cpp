// The fiddle dynamics table and stabiliser.
#include "core/melody/fiddle_dynamics_stabilizer.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <utility>

namespace reelvane::melody {

namespace {

using Family = FiddleDanceDynamicsFamily;

// profileFor indexes this table by enumerator value, so the rows must follow the enum's order.
// Each row also repeats its family, which stabilize hands on to pulseDelta; a misplaced row would
// apply another dance's pulse.
constexpr std::array<FiddleDanceDynamicsProfile, 13> kProfiles{{
    {Family::reel, 3, 1.0, 0.9, true},
    {Family::jig, 3, 0.85, 0.8, true},
    {Family::singleJig, 3, 0.85, 0.8, true},
    {Family::slipJig, 3, 0.65, 0.7, true},
    {Family::slide, 3, 0.65, 0.7, true},
    {Family::polka, 3, 0.65, 0.7, true},
    {Family::hornpipe, 3, 0.7, 0.75, true},
    {Family::barnDance, 3, 0.55, 0.65, true},
    {Family::march, 3, 0.4, 0.55, false},
    {Family::waltz, 2, 0.45, 0.5, false},
    {Family::mazurka, 2, 0.45, 0.5, false},
    {Family::air, 2, 0.35, 0.4, false},
    {Family::other, 3, 0.7, 0.7, true},
}};

// Tested in this order; the first text the reduced rhythm contains names the family.
constexpr std::array<std::pair<const char16_t*, Family>, 12> kFamilyTexts{{
    {u"singlejig", Family::singleJig},
    {u"slipjig", Family::slipJig},
    {u"hornpipe", Family::hornpipe},
    {u"barndance", Family::barnDance},
    {u"mazurka", Family::mazurka},
    {u"waltz", Family::waltz},
    {u"polka", Family::polka},
    {u"slide", Family::slide},
    {u"march", Family::march},
    {u"reel", Family::reel},
    {u"jig", Family::jig},
    {u"air", Family::air},
}};

// In enum order too, as the text function indexes it by value.
constexpr std::array<const char*, 13> kNames{"reel",    "jig",      "singleJig", "slipJig", "slide",
                                             "polka",   "hornpipe", "barnDance", "march",   "waltz",
                                             "mazurka", "air",      "other"};

// The phrase-arc step: a lift through the phrase's middle, a fall at its end.
int arcStep(double progress) {
    // Each limit belongs to the step after it. In a phrase of eight notes, positions 0 and 1 get
    // 0, positions 2 to 5 get 1, position 6 (0.857) gets 0 and the last gets -1. A one-note phrase
    // has progress 1 and gets -1.
    if (progress < 0.2) return 0;
    if (progress < 0.72) return 1;
    if (progress < 0.88) return 0;
    return -1;
}

}  // namespace

QString fiddleDanceDynamicsFamilyText(FiddleDanceDynamicsFamily family) {
    return QStringLiteral("FiddleDanceDynamicsFamily.") +
           QString::fromLatin1(kNames[static_cast<std::size_t>(family)]);
}

std::ostream& operator<<(std::ostream& out, FiddleDanceDynamicsFamily family) {
    return out << fiddleDanceDynamicsFamilyText(family).toStdString();
}

FiddleDanceDynamicsFamily FiddleDynamicsStabilizer::familyFor(QStringView rhythm) {
    QString dance;
    for (const QChar c : rhythm.toString().toLower()) {
        if (c >= u'a' && c <= u'z') dance.append(c);
    }
    // The specific jigs must stay ahead of the plain one: "Slip Jig" reduces to "slipjig", which
    // also contains "jig". Text with no match, including an empty rhythm, falls through to
    // `other`.
    for (const auto& [text, family] : kFamilyTexts) {
        if (dance.contains(QStringView(text))) return family;
    }
    return Family::other;
}

const FiddleDanceDynamicsProfile& FiddleDynamicsStabilizer::profileFor(QStringView rhythm) {
    return profileFor(familyFor(rhythm));
}

const FiddleDanceDynamicsProfile& FiddleDynamicsStabilizer::profileFor(
    FiddleDanceDynamicsFamily family) {
    return kProfiles[static_cast<std::size_t>(family)];
}

int FiddleDynamicsStabilizer::pulseDelta(FiddleDanceDynamicsFamily family, int phrasePosition,
                                         double beatWeight) {
    switch (family) {
        case Family::jig:
        case Family::singleJig:
        case Family::slipJig:
        case Family::slide: {
            // Adding 3 before the second remainder keeps r within 0..2 for negative positions: -1
            // gives 2. The pulse then runs 1, 0, -1 over each three notes.
            const int r = ((phrasePosition % 3) + 3) % 3;
            return 1 - r;
        }
        case Family::hornpipe:
        case Family::barnDance:
            return beatWeight >= 0.72 ? 1 : -1;
        case Family::march:
            // The strongest beats must be tested first, since a weight of 0.9 also passes the 0.55
            // test.
            if (beatWeight >= 0.9) return 2;
            return beatWeight >= 0.55 ? 1 : -1;
        default:
            return 0;
    }
}

// Adds pulse and arc to the note's touch, then limits the result against the previous note's. The
// first note has nothing to compare with and is bound only to 1..127.
int FiddleDynamicsStabilizer::stabilize(const FiddleStabilizerNote& note) {
    using performance::DynamicRange;
    const FiddleDanceDynamicsProfile& profile = profileFor(note.rhythm);
    int d = std::clamp(note.deviation +
                           pulseDelta(profile.family, note.phrasePosition, note.beatWeight) +
                           arcStep(note.phraseProgress),
                       1, 127);
    if (previous_) {
        const bool boundary = note.lastInPhrase || note.phraseStart || note.structuralAttack ||
                              note.strongAccent || note.tripletStart;
        const bool low = note.dynamicRange == DynamicRange::low;
        // At a boundary the line may jump freely, except in the low range, which is limited on
        // every note after the first.
        if (low || !boundary) {
            int window = profile.velocityWindow;
            if (boundary) {
                // Reached only in the low range, where a boundary gets a fixed step of 5 whatever
                // the dance.
                window = 5;
            } else if (!low) {
                // Outside the low range the dynamic range may widen the dance's window but not
                // narrow it.
                window = std::max(
                    window,
                    performance::DynamicEngine::profileFor(note.dynamicRange).stabilizerWindow);
            }
            // With 64 before and a window of 3, a wanted 72 becomes 67. The clamp only moves d
            // towards the previous value, so the result stays within 1..127 even when a bound lies
            // outside it.
            d = std::clamp(d, *previous_ - window, *previous_ + window);
        }
    }
    // The limited value is remembered, not the wanted one, so a large change is reached over
    // several notes: 67, then up to 70.
    previous_ = d;
    return d;
}

}  // namespace reelvane::melody
