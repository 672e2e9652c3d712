#include "features/library/domain/tune_search.h"

#include "core/foundation/errors.h"

#include <QSet>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

namespace reelvane::library {

namespace detail {

/// Everything an index holds; shared read-only between copies of the index.
struct TuneSearchIndexData {
    struct Name {
        TuneSearchEntry entry;
        QString strict;
        QString loose;
        QString articleFirst;
        QString withoutArticle;
        QStringList words;
    };

    std::vector<Name> names;
    /// Gram (packed code units, see `gramKey`) to its row in the posting table below.
    std::unordered_map<std::uint64_t, int> gramRows;
    /// Row r's name indices are postingIndices[postingStarts[r] .. postingStarts[r + 1]).
    std::vector<int> postingStarts;
    std::vector<int> postingIndices;

    std::span<const int> postings(std::uint64_t key) const {
        const auto found = gramRows.find(key);
        if (found == gramRows.end()) return {};
        const int row = found->second;
        return {postingIndices.data() + postingStarts[row],
                static_cast<size_t>(postingStarts[row + 1] - postingStarts[row])};
    }
};

}  // namespace detail

namespace {

using detail::TuneSearchIndexData;

constexpr int kTypoCandidateLimit = 180;
constexpr int kTypoMinLength = 4;
constexpr int kTypoMaxLength = 80;

// --- Character classes --------------------------------------------------------------------------

/// The whitespace that squeezing and trimming remove: the ECMAScript \s set plus U+0085.
bool isSearchWhitespace(char16_t u) {
    if (u <= 0x7F) return u == 0x20 || (u >= 0x09 && u <= 0x0D);
    switch (u) {
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return u >= 0x2000 && u <= 0x200A;
    }
}

bool hasNonAscii(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7F; });
}

bool isApostrophe(char32_t c) {
    return c == 0x2018 || c == 0x2019 || c == 0x02BC || c == 0x02BB || c == 0xFF07;
}

bool isDash(char32_t c) {
    return c == 0x2212 || u_charType(static_cast<UChar32>(c)) == U_DASH_PUNCTUATION;
}

bool isMark(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool isPunctuationOrSymbol(char32_t c) {
    if (c <= 0x7F) {
        return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
               (c >= 0x7B && c <= 0x7E);
    }
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

/// The Script property itself (not Script_Extensions).
bool isLatin(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_LATIN &&
           U_SUCCESS(status);
}

/// The seven letters whose base form is spelled with other letters rather than by a mark.
const char* ligature(char32_t c) {
    switch (c) {
        case U'æ':
            return "ae";
        case U'œ':
            return "oe";
        case U'ø':
            return "o";
        case U'ł':
            return "l";
        case U'đ':
        case U'ð':
            return "d";
        case U'þ':
            return "th";
        default:
            return nullptr;
    }
}

// --- Code points --------------------------------------------------------------------------------

/// Calls `visit` with every code point of `text`; an unpaired surrogate is a code point of its own.
template <typename Visit>
void forEachCodePoint(QStringView text, Visit&& visit) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            visit(static_cast<char32_t>(QChar::surrogateToUcs4(unit, text[i + 1].unicode())));
            ++i;
        } else {
            visit(static_cast<char32_t>(unit));
        }
    }
}

void appendCodePoint(QString& out, char32_t c) {
    if (c > 0xFFFF) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
    }
}

const icu::Normalizer2& compatibilityDecomposer() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
        if (U_FAILURE(status) || nfkd == nullptr) {
            throw StateError("Unicode decomposition data unavailable");
        }
        return nfkd;
    }();
    return *instance;
}

/// Appends `c` after the last code point whose combining class is at most c's, so that marks
/// keep canonical order; equal classes keep their order of arrival.
void emitInCanonicalOrder(std::vector<char32_t>& out, std::vector<std::uint8_t>& classes,
                          char32_t c) {
    // No code point below U+0300 has a combining class.
    const std::uint8_t cls =
        c < 0x300 ? 0 : static_cast<std::uint8_t>(u_getCombiningClass(static_cast<UChar32>(c)));
    auto position = out.size();
    if (cls != 0) {
        while (position > 0 && classes[position - 1] > cls) --position;
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(position), c);
    classes.insert(classes.begin() + static_cast<std::ptrdiff_t>(position), cls);
}

QString toText(const std::vector<char32_t>& codePoints) {
    QString text;
    text.reserve(static_cast<qsizetype>(codePoints.size()));
    for (const char32_t c : codePoints) appendCodePoint(text, c);
    return text;
}

/// Full case folding (the C and F mappings, never the Turkic ones); it has no context, so folding
/// the whole text equals folding each code point.
QString fullCaseFold(const QString& text) {
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed =
        u_strFoldCase(nullptr, 0, source, length, U_FOLD_CASE_DEFAULT, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        throw StateError("Unicode case folding failed");
    }
    QString folded(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), needed, source, length,
                  U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) throw StateError("Unicode case folding failed");
    return folded;
}

// --- Articles -----------------------------------------------------------------------------------

/// Splits a catalogue-style title "kesh, the" into its name and trailing article.
struct CatalogArticle {
    QStringView name;
    QStringView article;
};

std::optional<CatalogArticle> catalogArticle(QStringView text) {
    for (const QStringView article : {u"the", u"a", u"an"}) {
        const qsizetype nameLength = text.size() - article.size() - 2;
        if (nameLength < 1) continue;
        if (text.endsWith(article) && text.mid(nameLength, 2) == u", ") {
            return CatalogArticle{text.first(nameLength), article};
        }
    }
    return std::nullopt;
}

/// Removes a leading "the ", "a " or "an ".
QString withoutLeadingArticle(const QString& text) {
    for (const QStringView article : {u"the ", u"a ", u"an "}) {
        if (text.startsWith(article)) return text.mid(article.size());
    }
    return text;
}

// --- Grams --------------------------------------------------------------------------------------

/// Packs a gram of 2 or 3 code units into one integer; the length bit keeps sizes apart.
std::uint64_t gramKey(QStringView text, qsizetype start, int size) {
    std::uint64_t key = static_cast<std::uint64_t>(size) << 48;
    for (int i = 0; i < size; ++i) {
        key |= static_cast<std::uint64_t>(text[start + i].unicode()) << (16 * (size - 1 - i));
    }
    return key;
}

std::uint64_t skipGramKey(QStringView text, qsizetype start) {
    return (std::uint64_t{2} << 48) |
           (static_cast<std::uint64_t>(text[start].unicode()) << 16) | text[start + 2].unicode();
}

// --- Search -------------------------------------------------------------------------------------

QStringList distinctWords(const QString& loose) {
    QStringList words;
    for (const QString& word : loose.split(u' ')) {
        if (!words.contains(word)) words.append(word);
    }
    return words;
}

/// The indices of the names worth testing literally: the postings of the rarest gram of the
/// longest query word. Null means every name.
std::optional<std::span<const int>> literalCandidates(const TuneSearchIndexData& data,
                                                      const QStringList& queryWords) {
    const QString* longest = &queryWords.front();
    for (const QString& word : queryWords) {
        if (word.size() > longest->size()) longest = &word;
    }
    const int size = longest->size() >= 3 ? 3 : 2;
    if (longest->size() < size) return std::nullopt;
    std::span<const int> rarest;
    bool first = true;
    for (qsizetype start = 0; start + size <= longest->size(); ++start) {
        const auto list = data.postings(gramKey(*longest, start, size));
        if (list.empty()) return std::span<const int>{};
        if (first || list.size() < rarest.size()) rarest = list;
        first = false;
    }
    return rarest;
}

bool everyWordStartsANameWord(const QStringList& queryWords, const QStringList& nameWords) {
    return std::all_of(queryWords.begin(), queryWords.end(), [&](const QString& queryWord) {
        return std::any_of(nameWords.begin(), nameWords.end(),
                           [&](const QString& nameWord) { return nameWord.startsWith(queryWord); });
    });
}

/// The query in its three forms, and its distinct words.
struct Query {
    QString raw;
    QString strict;
    QString loose;
    QStringList words;
};

std::optional<TuneSearchHit> literalHit(const TuneSearchIndexData::Name& name, const Query& query) {
    const bool alias = name.entry.alias();
    const std::optional<QString> aliasText =
        alias ? std::optional<QString>(name.entry.name()) : std::nullopt;
    const qsizetype n = query.loose.size();

    const bool rawEqual = query.raw == name.entry.name();
    const bool strictEqual = query.strict == name.strict;
    if (rawEqual || strictEqual || query.loose == name.loose) {
        const int rank = rawEqual ? 0 : strictEqual ? 1 : 2;
        return alias ? TuneSearchHit(aliasText, rank, 3) : TuneSearchHit(aliasText, 0, rank);
    }
    const bool looseStarts = name.loose.startsWith(query.loose);
    if (looseStarts || name.articleFirst.startsWith(query.loose) ||
        name.withoutArticle.startsWith(query.loose)) {
        const auto penalty = std::abs(name.withoutArticle.size() - n) + (looseStarts ? 0 : 1);
        return TuneSearchHit(aliasText, static_cast<int>(penalty), alias ? 5 : 4);
    }
    const bool substring = name.loose.contains(query.loose);
    if (substring || everyWordStartsANameWord(query.words, name.words)) {
        const auto penalty = std::abs(name.loose.size() - n) + (substring ? 0 : 12);
        return TuneSearchHit(aliasText, static_cast<int>(penalty), alias ? 7 : 6);
    }
    return std::nullopt;
}

void record(TuneSearchResults& results, const TuneSearchIndexData::Name& name, int penalty,
            int tier) {
    results.record(name.entry.tuneId(),
                   TuneSearchHit(name.entry.alias() ? std::optional<QString>(name.entry.name())
                                                    : std::nullopt,
                                 penalty, tier));
}

/// The forms of a name a typo may aim at, each with whether it is a whole-name form.
template <typename Visit>
void forEachFuzzyForm(const TuneSearchIndexData::Name& name, bool oneQueryWord, Visit&& visit) {
    visit(name.loose, true);
    if (name.articleFirst != name.loose) visit(name.articleFirst, true);
    if (name.withoutArticle != name.articleFirst) visit(name.withoutArticle, true);
    if (oneQueryWord && name.words.size() >= 2) {
        for (const QString& word : name.words) visit(word, false);
    }
}

bool isLatinTypoQuery(const QString& loose) {
    if (loose.size() < 2) return false;
    const auto letter = [](QChar c) { return c >= u'a' && c <= u'z'; };
    if (!letter(loose.front())) return false;
    return std::all_of(loose.begin() + 1, loose.end(),
                       [&](QChar c) { return letter(c) || c == u' '; });
}

void typoPass(const TuneSearchIndexData& data, const Query& query,
              const std::vector<char>& literalMatched, TuneSearchResults& results) {
    const QString& ql = query.loose;
    const qsizetype n = ql.size();
    const int k = n < 10 ? 1 : 2;

    // Distinct query grams with their weights: a shared 3-gram says more than a shared pair.
    std::vector<std::pair<std::uint64_t, int>> queryGrams;
    const auto addGram = [&](std::uint64_t key, int weight) {
        for (auto& [existing, existingWeight] : queryGrams) {
            if (existing == key) {
                existingWeight = weight;
                return;
            }
        }
        queryGrams.emplace_back(key, weight);
    };
    for (qsizetype i = 0; i + 2 <= n; ++i) addGram(gramKey(ql, i, 2), 1);
    for (qsizetype i = 0; i + 3 <= n; ++i) addGram(gramKey(ql, i, 3), 4);
    for (qsizetype i = 0; i + 3 <= n; ++i) {
        if (ql[i] != u' ' && ql[i + 1] != u' ' && ql[i + 2] != u' ') addGram(skipGramKey(ql, i), 1);
    }

    std::vector<int> scores(data.names.size(), 0);
    std::vector<int> scored;
    for (const auto& [key, weight] : queryGrams) {
        for (const int index : data.postings(key)) {
            if (literalMatched[static_cast<size_t>(index)]) continue;
            int& score = scores[static_cast<size_t>(index)];
            if (score == 0) scored.push_back(index);
            score += weight;
        }
    }

    const bool oneQueryWord = query.words.size() == 1;
    const auto withinReach = [&](const QString& form) { return std::abs(form.size() - n) <= k; };
    std::vector<int> candidates;
    for (const int index : scored) {
        bool reachable = false;
        forEachFuzzyForm(data.names[static_cast<size_t>(index)], oneQueryWord,
                         [&](const QString& form, bool) { reachable = reachable || withinReach(form); });
        if (reachable) candidates.push_back(index);
    }

    const auto better = [&](int a, int b) {
        const int scoreA = scores[static_cast<size_t>(a)];
        const int scoreB = scores[static_cast<size_t>(b)];
        if (scoreA != scoreB) return scoreA > scoreB;
        const bool aliasA = data.names[static_cast<size_t>(a)].entry.alias();
        const bool aliasB = data.names[static_cast<size_t>(b)].entry.alias();
        if (aliasA != aliasB) return !aliasA;
        return a < b;
    };
    const auto kept = std::min<size_t>(candidates.size(), kTypoCandidateLimit);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept),
                      candidates.end(), better);
    candidates.resize(kept);

    for (const int index : candidates) {
        const auto& name = data.names[static_cast<size_t>(index)];
        forEachFuzzyForm(name, oneQueryWord, [&](const QString& form, bool wholeName) {
            if (!withinReach(form)) return;
            const int distance = detail::typoDistance(ql, form, k);
            if (distance > k) return;
            record(results, name, 8 * distance + (wholeName ? 0 : 3), name.entry.alias() ? 9 : 8);
        });
    }
}

QString trimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSearchWhitespace(text[start].unicode())) ++start;
    while (end > start && isSearchWhitespace(text[end - 1].unicode())) --end;
    return text.mid(start, end - start);
}

}  // namespace

size_t qHash(const TuneSearchEntry& entry, size_t seed) noexcept {
    return qHashMulti(seed, entry.alias(), entry.name(), entry.tuneId());
}

int compareTuneSearchHits(const TuneSearchHit& a, const TuneSearchHit& b) {
    if (a.tier() != b.tier()) return a.tier() < b.tier() ? -1 : 1;
    if (a.penalty() != b.penalty()) return a.penalty() < b.penalty() ? -1 : 1;
    return 0;
}

// --- Normal forms -------------------------------------------------------------------------------

namespace detail {

QString squeeze(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (const QChar c : text) {
        if (isSearchWhitespace(c.unicode())) {
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank) out.append(u' ');
        pendingBlank = false;
        out.append(c);
    }
    return out;
}

std::vector<char32_t> compatibilityOrder(QStringView text) {
    const icu::Normalizer2& decomposer = compatibilityDecomposer();
    std::vector<char32_t> out;
    std::vector<std::uint8_t> classes;
    out.reserve(static_cast<size_t>(text.size()));
    classes.reserve(static_cast<size_t>(text.size()));
    icu::UnicodeString decomposition;
    forEachCodePoint(text, [&](char32_t c) {
        if (c < 0xA0) {  // ASCII and C1 controls neither decompose nor combine
            out.push_back(c);
            classes.push_back(0);
        } else if (c >= 0xAC00 && c <= 0xD7A3) {
            const char32_t s = c - 0xAC00;
            emitInCanonicalOrder(out, classes, 0x1100 + s / 588);
            emitInCanonicalOrder(out, classes, 0x1161 + (s % 588) / 28);
            if (s % 28 != 0) emitInCanonicalOrder(out, classes, 0x11A7 + s % 28);
        } else if (decomposer.getDecomposition(static_cast<UChar32>(c), decomposition)) {
            for (int32_t i = 0; i < decomposition.length();) {
                const UChar32 part = decomposition.char32At(i);
                emitInCanonicalOrder(out, classes, static_cast<char32_t>(part));
                i += U16_LENGTH(part);
            }
        } else {
            emitInCanonicalOrder(out, classes, c);
        }
    });
    return out;
}

QString looseFromStrict(const QString& strict) {
    QString out;
    out.reserve(strict.size());
    const auto write = [&out](char32_t c) {
        if (c == u'\'') return;
        if (isPunctuationOrSymbol(c)) {
            out.append(u' ');
        } else {
            appendCodePoint(out, c);
        }
    };
    if (!hasNonAscii(strict)) {
        for (const QChar c : strict) write(c.unicode());
        return squeeze(out);
    }
    // A mark is dropped only where it sits on a Latin letter: Greek or Cyrillic marks matter.
    bool afterLatin = false;
    forEachCodePoint(strict, [&](char32_t c) {
        if (isMark(c)) {
            if (!afterLatin) write(c);
            return;
        }
        afterLatin = isLatin(c);
        if (const char* spelled = ligature(c)) {
            for (const char* p = spelled; *p != '\0'; ++p) write(static_cast<char32_t>(*p));
        } else {
            write(c);
        }
    });
    return squeeze(out);
}

QStringList grams(const QString& text, int n) {
    QStringList result;
    for (qsizetype start = 0; start + n <= text.size(); ++start) result.append(text.mid(start, n));
    return result;
}

int typoDistance(QStringView a, QStringView b, int k) {
    const auto lengthA = static_cast<int>(a.size());
    const auto lengthB = static_cast<int>(b.size());
    // Outside the band the last cell is never reached; the distance is at least the length gap.
    if (std::abs(lengthA - lengthB) > k) return k + 1;

    const int width = lengthB + 1;
    constexpr int kStackWidth = 128;
    int stackRows[3 * kStackWidth];
    std::vector<int> heapRows;
    int* rows = stackRows;
    if (width > kStackWidth) {
        heapRows.resize(static_cast<size_t>(3 * width));
        rows = heapRows.data();
    }
    // Row r lives in slot (r + 1) mod 3, so the row before row 0 is slot 0.
    const auto row = [&](int r) { return rows + ((r + 1) % 3) * width; };
    std::fill(row(-1), row(-1) + width, k + 1);
    for (int j = 0; j < width; ++j) row(0)[j] = j;

    for (int i = 1; i <= lengthA; ++i) {
        int* current = row(i);
        const int* above = row(i - 1);
        const int* twoAbove = row(i - 2);
        const int first = std::max(1, i - k);
        const int last = std::min(lengthB, i + k);
        current[first - 1] = first == 1 ? i : k + 1;
        if (last < lengthB) current[last + 1] = k + 1;
        for (int j = first; j <= last; ++j) {
            const bool same = a[i - 1] == b[j - 1];
            int cell = std::min({above[j - 1] + (same ? 0 : 1), current[j - 1] + 1, above[j] + 1});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                cell = std::min(cell, twoAbove[j - 2] + 1);
            }
            current[j] = cell;
        }
    }
    return row(lengthA)[lengthB];
}

}  // namespace detail

QString strictTuneSearch(const QString& text) {
    if (!hasNonAscii(text)) {
        QString lowered = text;
        for (QChar& c : lowered) {
            if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
        }
        return detail::squeeze(lowered);
    }
    const QString folded = fullCaseFold(toText(detail::compatibilityOrder(text)));
    QString unified;
    unified.reserve(folded.size());
    for (const char32_t c : detail::compatibilityOrder(folded)) {
        if (isApostrophe(c)) {
            unified.append(u'\'');
        } else if (isDash(c)) {
            unified.append(u'-');
        } else {
            appendCodePoint(unified, c);
        }
    }
    return detail::squeeze(unified);
}

QString tuneTitleLookupKey(const QString& title) {
    QString strict = strictTuneSearch(title);
    if (const auto split = catalogArticle(strict)) {
        strict = split->article.toString() + u' ' + split->name.toString();
    }
    return detail::looseFromStrict(withoutLeadingArticle(strict));
}

// --- Results ------------------------------------------------------------------------------------

const TuneSearchHit* TuneSearchResults::find(const QString& tuneId) const {
    const auto found = positions_.constFind(tuneId);
    if (found == positions_.cend()) return nullptr;
    return &items_[static_cast<size_t>(found.value())].second;
}

bool TuneSearchResults::record(const QString& tuneId, const TuneSearchHit& hit) {
    const auto found = positions_.constFind(tuneId);
    if (found == positions_.cend()) {
        positions_.insert(tuneId, static_cast<int>(items_.size()));
        items_.emplace_back(tuneId, hit);
        return true;
    }
    TuneSearchHit& stored = items_[static_cast<size_t>(found.value())].second;
    if (compareTuneSearchHits(hit, stored) >= 0) return false;
    stored = hit;
    return true;
}

// --- Index --------------------------------------------------------------------------------------

TuneSearchIndex::TuneSearchIndex() : data_(std::make_shared<TuneSearchIndexData>()) {}

TuneSearchIndex::TuneSearchIndex(std::span<const TuneSearchEntry> entries) {
    auto data = std::make_shared<TuneSearchIndexData>();

    QSet<TuneSearchEntry> seen;
    seen.reserve(static_cast<qsizetype>(entries.size()));
    data->names.reserve(entries.size());
    for (const TuneSearchEntry& entry : entries) {
        if (seen.contains(entry)) continue;
        seen.insert(entry);
        TuneSearchIndexData::Name name{entry, strictTuneSearch(entry.name()), {}, {}, {}, {}};
        name.loose = detail::looseFromStrict(name.strict);
        if (const auto split = catalogArticle(name.strict)) {
            name.articleFirst = detail::looseFromStrict(split->article.toString() + u' ' +
                                                        split->name.toString());
        } else {
            name.articleFirst = name.loose;
        }
        name.withoutArticle = withoutLeadingArticle(name.articleFirst);
        name.words = name.loose.split(u' ');
        data->names.push_back(std::move(name));
    }

    // Postings in two sweeps: number every gram and count its names, then lay the lists out
    // end to end. Names are visited in index order, so every list comes out ascending.
    std::vector<std::pair<int, int>> occurrences;  // (gram row, name index)
    std::vector<int> lastNameOfRow;
    for (size_t index = 0; index < data->names.size(); ++index) {
        const QString& loose = data->names[index].loose;
        for (int size = 2; size <= 3; ++size) {
            for (qsizetype start = 0; start + size <= loose.size(); ++start) {
                const auto [slot, added] = data->gramRows.try_emplace(
                    gramKey(loose, start, size), static_cast<int>(lastNameOfRow.size()));
                if (added) lastNameOfRow.push_back(-1);
                int& last = lastNameOfRow[static_cast<size_t>(slot->second)];
                if (last == static_cast<int>(index)) continue;
                last = static_cast<int>(index);
                occurrences.emplace_back(slot->second, static_cast<int>(index));
            }
        }
    }
    data->postingStarts.assign(lastNameOfRow.size() + 1, 0);
    for (const auto& occurrence : occurrences) {
        ++data->postingStarts[static_cast<size_t>(occurrence.first) + 1];
    }
    for (size_t row = 1; row < data->postingStarts.size(); ++row) {
        data->postingStarts[row] += data->postingStarts[row - 1];
    }
    data->postingIndices.resize(occurrences.size());
    std::vector<int> fill(data->postingStarts.begin(), data->postingStarts.end() - 1);
    for (const auto& [row, index] : occurrences) {
        data->postingIndices[static_cast<size_t>(fill[static_cast<size_t>(row)]++)] = index;
    }

    data_ = std::move(data);
}

int TuneSearchIndex::size() const { return static_cast<int>(data_->names.size()); }

TuneSearchResults TuneSearchIndex::search(const QString& query) const {
    Query q;
    q.raw = trimmed(query);
    q.strict = strictTuneSearch(q.raw);
    q.loose = detail::looseFromStrict(q.strict);
    TuneSearchResults results;
    if (q.loose.isEmpty()) return results;
    q.words = distinctWords(q.loose);

    const TuneSearchIndexData& data = *data_;
    std::vector<char> literalMatched(data.names.size(), 0);
    const auto testLiteral = [&](int index) {
        const auto& name = data.names[static_cast<size_t>(index)];
        if (name.loose.isEmpty()) return;
        const auto hit = literalHit(name, q);
        if (!hit) return;
        literalMatched[static_cast<size_t>(index)] = 1;
        results.record(name.entry.tuneId(), *hit);
    };
    if (const auto candidates = literalCandidates(data, q.words)) {
        for (const int index : *candidates) testLiteral(index);
    } else {
        for (int index = 0; index < static_cast<int>(data.names.size()); ++index) {
            testLiteral(index);
        }
    }

    if (q.loose.size() >= kTypoMinLength && q.loose.size() <= kTypoMaxLength &&
        isLatinTypoQuery(q.loose)) {
        typoPass(data, q, literalMatched, results);
    }
    return results;
}

}  // namespace reelvane::library
