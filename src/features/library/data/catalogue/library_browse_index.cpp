/*
 * Groups tunes that share a normalized title into rows, once for the whole library and once per
 * rhythm, and sorts each set of rows alphabetically and by stars. The build first works out
 * per-tune facts, then settles stars per tune id, collects tune indices into buckets, turns each
 * bucket entry into a finished row and finally orders the rows. Each stage reads what the one
 * before it completed, so their order matters. Stages that may run side by side write only to
 * slots sized beforehand, one per task, which is why they need no locks.
 */
#include "features/library/data/catalogue/library_browse_index.h"

#include "core/foundation/errors.h"
#include "core/foundation/text.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string_view>

namespace reelvane::library {

namespace {

constexpr int kMaxStars = 5;

// The view borrows the text's storage, so it must not outlive the QString or a change to it.
// Comparing views goes by code unit and ignores locale, which keeps the sort orders the same on
// every machine.
std::u16string_view units(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size())};
}

/// Orders texts by UTF-16 code unit.
bool unitsLess(const QString& a, const QString& b) { return units(a) < units(b); }

/// A text read as an integer the way the ids were written: surrounding whitespace, an
/// optional sign, then decimal digits or "0x" and hexadecimal digits, within 64 bits.
std::optional<std::int64_t> readInteger(const QString& text) {
    const QString trimmed = text::trim(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i + 1 < trimmed.size() && trimmed[i] == u'0' &&
        (trimmed[i + 1] == u'x' || trimmed[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Refuses an empty text, a lone sign and a bare "0x", all of which leave no digits to read.
    if (i == trimmed.size()) return std::nullopt;
    // Accumulate negatively so that the most negative value still fits.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < trimmed.size(); ++i) {
        const char16_t u = trimmed[i].unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9') digit = u - u'0';
        if (base == 16 && u >= u'a' && u <= u'f') digit = 10 + u - u'a';
        if (base == 16 && u >= u'A' && u <= u'F') digit = 10 + u - u'A';
        if (digit < 0) return std::nullopt;
        // Tests before multiplying, since signed overflow is undefined. Division truncates towards
        // zero, which for these negative values gives the smallest one that still fits: in base
        // 10, after -922337203685477580 a digit 8 is accepted and reaches the minimum exactly,
        // while a 9 is refused.
        if (value < (kMin + digit) / base) return std::nullopt;
        value = value * base - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
        // out of range.
        if (value == kMin) return std::nullopt;
        value = -value;
    }
    return value;
}

/// Negative, zero or positive as `a` sorts before, with or after `b`: as integers when both
/// read as integers, else as text.
int compareSourceIds(const QString& a, const QString& b) {
    // Both ids must read as integers for numeric order, so "9" sorts before "10", and "007" equals
    // "7". Mixing kinds can form a cycle: "9" is before "10" as integers, "10" before "10a" as
    // text, and "10a" before "9" as text. Don't pass this to std::sort, which requires a
    // consistent order.
    const auto integerA = readInteger(a);
    const auto integerB = readInteger(b);
    if (integerA && integerB) return *integerA < *integerB ? -1 : *integerA > *integerB ? 1 : 0;
    return units(a).compare(units(b));
}

/// What the build works out once per tune and reuses in every bucket and sort.
struct TuneFacts {
    QString normalizedTitle;
    QString lowerTitle;
    QString lowerPath;
    QString id;
    // Filled in after the other facts, because tunes sharing an id must end up with the same
    // stars.
    int stars = 0;
};

/// One rhythm's rows while they are being collected: tune indices per normalised title.
struct Bucket {
    QString key;
    // Gives the position of a title in rowTitles and rowTunes, which grow together and must stay
    // the same length. The vectors keep rows in order of first appearance, which the hash alone
    // would not.
    QHash<QString, int> rowOfTitle;
    std::vector<QString> rowTitles;
    std::vector<std::vector<int>> rowTunes;

    void add(const QString& normalizedTitle, int tune) {
        auto row = rowOfTitle.constFind(normalizedTitle);
        if (row == rowOfTitle.cend()) {
            row = rowOfTitle.insert(normalizedTitle, static_cast<int>(rowTitles.size()));
            rowTitles.push_back(normalizedTitle);
            rowTunes.emplace_back();
        }
        rowTunes[static_cast<size_t>(row.value())].push_back(tune);
    }
};

/// A finished row with the keys its two orders sort by.
struct Row {
    TuneGroup group;
    int category;
    int stars;
    // The lower-cased form of the title shown, not the normalized title, so whitespace differences
    // still count in sorting.
    QString sortTitle;
};

// Requires at least one member, since front() is read unconditionally. The indices come by value
// because they are sorted here.
Row makeRow(const std::vector<Tune>& tunes, const std::vector<TuneFacts>& facts,
            const QString& normalizedTitle, std::vector<int> members) {
    // Best version first: highest stars, then path lower-cased, then version index.
    const auto better = [&](int a, int b) {
        const TuneFacts& factsA = facts[static_cast<size_t>(a)];
        const TuneFacts& factsB = facts[static_cast<size_t>(b)];
        if (factsA.stars != factsB.stars) return factsA.stars > factsB.stars;
        const int path = units(factsA.lowerPath).compare(units(factsB.lowerPath));
        if (path != 0) return path < 0;
        return tunes[static_cast<size_t>(a)].abcIndex() < tunes[static_cast<size_t>(b)].abcIndex();
    };
    // Stable, so versions equal in stars, path and index keep the order of the input tunes.
    if (members.size() > 1) std::stable_sort(members.begin(), members.end(), better);
    // The row's title comes from the member whose lower-cased title sorts first, which need not be
    // the best version. Between "The Reel" and "The  Reel" the one with two spaces wins, as a
    // space sorts before "r". When lower-cased titles are equal the earlier member stays, so the
    // better version's capitals are shown.
    int titled = members.front();
    for (const int member : members) {
        if (unitsLess(facts[static_cast<size_t>(member)].lowerTitle,
                      facts[static_cast<size_t>(titled)].lowerTitle)) {
            titled = member;
        }
    }
    std::vector<Tune> versions;
    versions.reserve(members.size());
    for (const int member : members) versions.push_back(tunes[static_cast<size_t>(member)]);

    const QString& title = tunes[static_cast<size_t>(titled)].title();
    // After the sort the front member has the most stars, so its count stands for the whole row.
    return Row{TuneGroup(title, normalizedTitle, std::move(versions)), alphabeticalCategory(title),
               facts[static_cast<size_t>(members.front())].stars,
               facts[static_cast<size_t>(titled)].lowerTitle};
}

// Sorts two lists of row numbers instead of the rows themselves, so that both orders can be drawn
// from one set of rows.
LibraryBrowseLists orderRows(std::vector<Row> rows) {
    std::vector<size_t> alphabetical(rows.size());
    std::iota(alphabetical.begin(), alphabetical.end(), size_t{0});
    std::vector<size_t> rating = alphabetical;
    const auto byTitle = [&](size_t a, size_t b) {
        const int title = units(rows[a].sortTitle).compare(units(rows[b].sortTitle));
        if (title != 0) return title < 0;
        return unitsLess(rows[a].group.tieBreakKey(), rows[b].group.tieBreakKey());
    };
    // Categories put titles starting with a to z first, then digits, then everything else. Without
    // this key, plain code unit order would place digits before letters.
    std::sort(alphabetical.begin(), alphabetical.end(), [&](size_t a, size_t b) {
        if (rows[a].category != rows[b].category) return rows[a].category < rows[b].category;
        return byTitle(a, b);
    });
    std::sort(rating.begin(), rating.end(), [&](size_t a, size_t b) {
        if (rows[a].stars != rows[b].stars) return rows[a].stars > rows[b].stars;
        return byTitle(a, b);
    });
    const auto pick = [&](const std::vector<size_t>& order) {
        std::vector<TuneGroup> groups;
        groups.reserve(order.size());
        // Copies rather than moves, since each row goes into both lists. The copies share one
        // version vector through the group's shared pointer.
        for (const size_t row : order) groups.push_back(rows[row].group);
        return groups;
    };
    return LibraryBrowseLists(pick(alphabetical), pick(rating));
}

}  // namespace

// --- Title rules ---------------------------------------------------------------------------------

QString lowerCasedText(const QString& text) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    // ASCII titles skip ICU, and one without capitals is returned as it is, sharing its storage.
    // Empty text also ends here.
    if (ascii) {
        const auto upper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
        if (std::none_of(text.begin(), text.end(), upper)) return text;
        QString lowered(text.size(), Qt::Uninitialized);
        std::transform(text.begin(), text.end(), lowered.data(),
                       [&](QChar c) { return upper(c) ? QChar(c.unicode() + (u'a' - u'A')) : c; });
        return lowered;
    }
    // No code unit lower-cases to more than three.
    QString lowered(3 * text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                     reinterpret_cast<const UChar*>(text.constData()),
                     static_cast<int32_t>(text.size()), "", &status);
    if (U_FAILURE(status)) throw StateError("Unicode lower-casing failed");
    // Lower-casing can change the number of code units, so the oversized buffer is cut to the
    // length ICU reports.
    lowered.truncate(length);
    return lowered;
}

// Drops whitespace at both ends and turns each inner run into one plain space, so "the\t reel "
// becomes "the reel". This decides which tunes share a row.
QString normalizedLowerTitle(const QString& lowerTitle) {
    const auto isBlankRun = [](QChar a, QChar b) {
        return text::isEcmaWhiteSpace(a.unicode()) && text::isEcmaWhiteSpace(b.unicode());
    };
    // Looks for anything the loop below would change: whitespace at either end, two whitespace
    // characters side by side, or a single one that is not a plain space. Text with none of these
    // is returned without building a new string.
    const bool normal =
        (lowerTitle.isEmpty() || (!text::isTrimSpace(lowerTitle.front().unicode()) &&
                                  !text::isTrimSpace(lowerTitle.back().unicode()))) &&
        std::adjacent_find(lowerTitle.begin(), lowerTitle.end(), isBlankRun) == lowerTitle.end() &&
        std::all_of(lowerTitle.begin(), lowerTitle.end(),
                    [](QChar c) { return c == u' ' || !text::isEcmaWhiteSpace(c.unicode()); });
    if (normal) return lowerTitle;
    const QString trimmed = text::trim(lowerTitle);
    QString out;
    out.reserve(trimmed.size());
    bool inRun = false;
    for (const QChar c : trimmed) {
        if (text::isEcmaWhiteSpace(c.unicode())) {
            if (!inRun) out.append(u' ');
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
        }
    }
    return out;
}

// Returns 0 to 25 for a letter, 26 for a digit and 27 for anything else, judged by the first
// character that is not whitespace. Accents are not folded, so "Élan" gives 27, as does a blank
// title; "3 Reels" gives 26.
int alphabeticalCategory(const QString& title) {
    for (const QChar c : title) {
        const char16_t u = c.unicode();
        if (text::isTrimSpace(u)) continue;
        if (u >= u'a' && u <= u'z') return u - u'a';
        if (u >= u'A' && u <= u'Z') return u - u'A';
        if (u >= u'0' && u <= u'9') return 26;
        return 27;
    }
    return 27;
}

// The index build runs these two steps separately to keep the lower-cased text as well. Both
// routes must agree, or a title normalized here would not match the rows.
QString normalizedTuneTitle(const QString& title) {
    return normalizedLowerTitle(lowerCasedText(title));
}

// --- TuneGroup ----------------------------------------------------------------------------------

TuneGroup::TuneGroup() : versions_(std::make_shared<const std::vector<Tune>>()) {}

TuneGroup::TuneGroup(QString title, QString normalizedTitle, std::vector<Tune> versions,
                     std::optional<QString> identityKey)
    : title_(std::move(title)),
      normalizedTitle_(std::move(normalizedTitle)),
      versions_(std::make_shared<const std::vector<Tune>>(std::move(versions))),
      identityKey_(std::move(identityKey)) {}

// One shared instance, created on first use, so the returned reference stays valid for callers to
// hold.
const TuneGroup& TuneGroup::empty() {
    static const TuneGroup placeholder;
    return placeholder;
}

QStringList TuneGroup::sourceTuneIds() const {
    QStringList ids;
    for (const Tune& version : *versions_) {
        const auto& id = version.sourceTuneId();
        if (id && !id->isEmpty() && !ids.contains(*id)) ids.append(*id);
    }
    // Insertion sort: mixed integer and text ids need not compare transitively, and the lists
    // are short.
    for (qsizetype i = 1; i < ids.size(); ++i) {
        for (qsizetype j = i; j > 0 && compareSourceIds(ids[j - 1], ids[j]) > 0; --j) {
            ids.swapItemsAt(j - 1, j);
        }
    }
    return ids;
}

QString TuneGroup::keys() const {
    QStringList keys;
    for (const Tune& version : *versions_) {
        if (version.key().isEmpty()) continue;
        const QString compact = compactTuneKey(version.key());
        // Duplicates are judged after compacting, so two spellings with the same compact form are
        // listed once.
        if (!keys.contains(compact)) keys.append(compact);
    }
    std::sort(keys.begin(), keys.end(), unitsLess);
    return keys.join(QStringLiteral(", "));
}

// Groups copied from one another share their version vector, and the pointer test then spares
// comparing tune by tune. Groups built separately are still equal when their versions are.
bool TuneGroup::operator==(const TuneGroup& other) const {
    return title_ == other.title_ && normalizedTitle_ == other.normalizedTitle_ &&
           identityKey_ == other.identityKey_ &&
           (versions_ == other.versions_ || *versions_ == *other.versions_);
}

// --- LibraryBrowseIndex -------------------------------------------------------------------------

const LibraryBrowseLists* LibraryBrowseIndex::find(const QString& rhythm) const {
    // A linear search over one entry per rhythm. The pointer returned leads into the index and is
    // valid only as long as the index is.
    for (const auto& [key, lists] : groupsByRhythm_) {
        if (key == rhythm) return &lists;
    }
    return nullptr;
}

// The runner must not return before all its chunks are done: the work refers to locals of this
// function, and the next stage reads the results at once. An empty runner is allowed and makes
// everything run in order on the calling thread.
LibraryBrowseIndex buildLibraryBrowseIndex(const LibraryBrowseInput& input,
                                           const ChunkRunner& sideBySide) {
    const std::vector<Tune>& tunes = input.tunes();
    const QString all = QString::fromUtf16(LibraryBrowseIndex::kAll);
    // Runs `work(i)` for every i below `count`: side by side in runs of `run` when it can, in a
    // library large enough to gain from it.
    const bool large = tunes.size() > 4096;
    const auto forEach = [&sideBySide, large](std::size_t count, std::size_t run,
                                              const std::function<void(std::size_t)>& work) {
        if (!sideBySide || !large || count <= run) {
            for (std::size_t i = 0; i < count; ++i) work(i);
            return;
        }
        // Rounds the number of chunks up so a partial run is not lost: 5000 tunes in runs of 2048
        // give three chunks, the last covering 4096 to 4999.
        sideBySide((count + run - 1) / run, [&](std::size_t chunk) {
            const std::size_t end = std::min(count, (chunk + 1) * run);
            for (std::size_t i = chunk * run; i < end; ++i) work(i);
        });
    };

    // Stars are settled per tune id first: a later tune with the same id decides for both.
    std::vector<TuneFacts> facts(tunes.size());
    forEach(tunes.size(), 2048, [&](std::size_t i) {
        const Tune& tune = tunes[i];
        TuneFacts& fact = facts[i];
        fact.lowerTitle = lowerCasedText(tune.title());
        fact.normalizedTitle = normalizedLowerTitle(fact.lowerTitle);
        fact.lowerPath = lowerCasedText(tune.assetPath());
        fact.id = tune.id();
    });
    QHash<QString, int> starsById;
    starsById.reserve(static_cast<qsizetype>(tunes.size()));
    for (size_t i = 0; i < tunes.size(); ++i) {
        // An entry in the ratings replaces the tune's own stars, and the result is clamped, so a
        // rating of 7 counts as 5.
        const int stars = input.ratings().value(facts[i].id, tunes[i].stars());
        starsById.insert(facts[i].id, std::clamp(stars, 0, kMaxStars));
    }
    // Needs its own pass, because the value for an id is final only once all tunes have been seen.
    for (TuneFacts& fact : facts) fact.stars = starsById.value(fact.id);

    // The first bucket collects every tune and exists even for an empty library, so the index has
    // at least one entry.
    std::vector<Bucket> buckets(1);
    buckets.front().key = all;
    QHash<QString, int> bucketOfRhythm;
    QHash<QString, QString> canonicalRhythms;  // few distinct spellings, many tunes
    for (size_t i = 0; i < tunes.size(); ++i) {
        const int tune = static_cast<int>(i);
        buckets.front().add(facts[i].normalizedTitle, tune);
        auto canonical = canonicalRhythms.constFind(tunes[i].rhythm());
        if (canonical == canonicalRhythms.cend()) {
            canonical =
                canonicalRhythms.insert(tunes[i].rhythm(), canonicalTuneRhythm(tunes[i].rhythm()));
        }
        const QString& rhythm = canonical.value();
        // A rhythm that reads "All" would list the tune a second time in the same row.
        if (rhythm.isEmpty() || rhythm == all) continue;
        auto bucket = bucketOfRhythm.constFind(rhythm);
        if (bucket == bucketOfRhythm.cend()) {
            // The size is read before the bucket is added and so equals its position. Positions
            // are stored, not pointers, because the vector may move its buckets as it grows.
            bucket = bucketOfRhythm.insert(rhythm, static_cast<int>(buckets.size()));
            buckets.emplace_back().key = rhythm;
        }
        buckets[static_cast<size_t>(bucket.value())].add(facts[i].normalizedTitle, tune);
    }

    // Every row of every rhythm on its own, then each rhythm's orders.
    std::vector<std::pair<std::size_t, std::size_t>> rowsOfBuckets;  // (bucket, row)
    // Sized in full before any row is made, so tasks can fill their own slots while the vectors
    // stay put.
    std::vector<std::vector<std::optional<Row>>> made(buckets.size());
    for (std::size_t b = 0; b < buckets.size(); ++b) {
        made[b].resize(buckets[b].rowTitles.size());
        for (std::size_t row = 0; row < buckets[b].rowTitles.size(); ++row) {
            // One flat list across buckets lets a very large bucket be split over several chunks.
            rowsOfBuckets.emplace_back(b, row);
        }
    }
    forEach(rowsOfBuckets.size(), 1024, [&](std::size_t i) {
        const auto [b, row] = rowsOfBuckets[i];
        Bucket& bucket = buckets[b];
        // Moves the tune indices out of the bucket, which is sound because each pair of bucket and
        // row is listed once.
        made[b][row].emplace(
            makeRow(tunes, facts, bucket.rowTitles[row], std::move(bucket.rowTunes[row])));
    });
    std::vector<std::optional<LibraryBrowseIndex::Entry>> ordered(buckets.size());
    forEach(buckets.size(), 1, [&](std::size_t b) {
        std::vector<Row> rows;
        rows.reserve(made[b].size());
        // Every slot holds a value by now, as the list above named each row of each bucket.
        for (std::optional<Row>& row : made[b]) rows.push_back(std::move(*row));
        ordered[b].emplace(buckets[b].key, orderRows(std::move(rows)));
    });
    std::vector<LibraryBrowseIndex::Entry> groupsByRhythm;
    groupsByRhythm.reserve(buckets.size());
    // Keeps bucket order: the list of all tunes first, then rhythms as they first appeared in the
    // input.
    for (std::optional<LibraryBrowseIndex::Entry>& entry : ordered) {
        groupsByRhythm.push_back(std::move(*entry));
    }
    return LibraryBrowseIndex(std::move(groupsByRhythm));
}

}  // namespace reelvane::library
