// A synthetic library of 50,000 tunes for the benchmarks of the library's state and page.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "features/library/domain/tune.h"

namespace reelvane::bench {

// Generates the tunes from a fixed-seed number sequence, so every run measures the same library.
// Each tune draws a name number that alone decides its title and rhythm, which makes tunes with
// the same number versions of one another. The tune's position supplies its unique path, hash and
// reference number, and decides whether it is imported or from the catalogue.
constexpr int kSyntheticTunes = 50000;

/// About 12,000 names with one to several versions each over eleven rhythms, catalogue ids and
/// stored hashes as the catalogue has them; every twentieth tune is an imported one.
inline std::vector<library::Tune> syntheticLibrary() {
    static const char16_t* const words[] = {
        u"Drowsy", u"Maggie",  u"Kesh",     u"Cooley’s", u"Silver",    u"Spear",      u"Morning",
        u"Dew",    u"Banshee", u"Mountain", u"Road",     u"Tarbolton", u"Humours",    u"Bandon",
        u"Rakish", u"Paddy",   u"Sally",    u"Gardens",  u"Ríl",       u"Spéirbhean", u"Ó",
        u"Merry",  u"Lark",    u"Ennis",    u"Sligo",    u"Tulla",     u"Galway",     u"Clare",
    };
    static const char16_t* const rhythms[] = {u"reel",    u"Jig",       u"slip jig",  u"HORNPIPE",
                                              u"polka",   u"Slide",     u"waltz",     u"barndance",
                                              u"mazurka", u"set dance", u"strathspey"};
    constexpr std::uint32_t wordCount = sizeof(words) / sizeof(words[0]);
    constexpr std::uint32_t rhythmCount = sizeof(rhythms) / sizeof(rhythms[0]);
    std::uint32_t seed = 4242;
    const auto next = [&seed] {
        // Unsigned arithmetic wraps at 32 bits, which the sequence relies on. The low bits of such
        // a generator repeat quickly, so the lowest eight are dropped.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<library::Tune> tunes;
    tunes.reserve(kSyntheticTunes);
    for (int i = 0; i < kSyntheticTunes; ++i) {
        // The first of three draws for each tune. Adding, removing or reordering draws changes
        // every tune after that point, and results no longer compare with earlier runs.
        const std::uint32_t name = next() % 12000;
        library::Tune::Fields fields;
        std::uint32_t pick = name;
        // Two to four words, chosen by the name number. Name 100 gives three: 100 % 28 is 16,
        // "Sally"; then 100 / 28 + 1 is 4, "Silver"; then 0 + 7 + 1 is 8, "Banshee".
        for (std::uint32_t w = 0; w < 2 + name % 3; ++w) {
            if (w > 0) fields.title += u' ';
            fields.title += QString::fromUtf16(words[pick % wordCount]);
            pick = pick / wordCount + 7 * w + 1;
        }
        fields.rhythm = QString::fromUtf16(rhythms[name % rhythmCount]);
        fields.key = QStringLiteral("D");
        fields.abcIndex = static_cast<int>(next() % 5);
        fields.referenceNumber = QString::number(i);
        fields.stars = static_cast<int>(next() % 6);
        // Positions 0, 20, 40 and so on, 2,500 in all, keep both catalogue ids unset.
        if (i % 20 == 0) {
            fields.assetPath = QStringLiteral("user-abc/%1.abc").arg(i);
            fields.abcHash = QStringLiteral("sha256:u%1").arg(i);
        } else {
            fields.assetPath = QStringLiteral("library-db/%1/%2.abc").arg(name).arg(i);
            fields.catalogTuneId = QStringLiteral("rv_t_%1").arg(name);
            fields.catalogSettingId = QString::number(i);
            // The position in hexadecimal, padded with zeros to 64 digits: tune 255 ends in "ff"
            // after 62 zeros.
            fields.abcHash = QStringLiteral("sha256:%1").arg(i, 64, 16, QChar(u'0'));
        }
        tunes.emplace_back(std::move(fields));
    }
    return tunes;
}

}  // namespace reelvane::bench
