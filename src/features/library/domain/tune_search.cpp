#include "features/library/domain/tune_search.h"

#include "core/foundation/errors.h"
#include "core/foundation/text.h"

#include <QSet>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace reelvane::library {

namespace detail {

/// Open-addressing map from a packed gram to its row in the posting table.
class GramRows {
public:
    GramRows() { resize(1 << 12); }

    /// The row of `key`, or -1 when no name has the gram.
    int find(std::uint64_t key) const {
        for (size_t slot = home(key);; slot = (slot + 1) & mask_) {
            if (keys_[slot] == key) return rows_[slot];
            if (keys_[slot] == 0) return -1;
        }
    }

    /// The row of `key`, numbering it with the next free row when it is new.
    int findOrAdd(std::uint64_t key) {
        if (2 * (count_ + 1) > keys_.size()) grow();
        size_t slot = home(key);
        while (keys_[slot] != 0) {
            if (keys_[slot] == key) return rows_[slot];
            slot = (slot + 1) & mask_;
        }
        keys_[slot] = key;
        rows_[slot] = static_cast<int>(count_);
        return static_cast<int>(count_++);
    }

    size_t size() const { return count_; }

private:
    size_t home(std::uint64_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void resize(size_t capacity) {
        keys_.assign(capacity, 0);  // packed grams are never 0: they carry their length
        rows_.assign(capacity, -1);
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
    }

    void grow() {
        std::vector<std::uint64_t> oldKeys = std::move(keys_);
        std::vector<int> oldRows = std::move(rows_);
        resize(oldKeys.size() * 2);
        for (size_t i = 0; i < oldKeys.size(); ++i) {
            if (oldKeys[i] == 0) continue;
            size_t slot = home(oldKeys[i]);
            while (keys_[slot] != 0) slot = (slot + 1) & mask_;
            keys_[slot] = oldKeys[i];
            rows_[slot] = oldRows[i];
        }
    }

    std::vector<std::uint64_t> keys_;
    std::vector<int> rows_;
    size_t count_ = 0;
    size_t mask_ = 0;
    int shift_ = 0;
};

/// Everything an index holds; shared read-only between copies of the index and its results.
/// The fields a query scans for every name are packed apart from the ones it reads only on a
/// match, and all loose texts sit end to end, so that a scan walks memory in order.
struct TuneSearchIndexData {
    struct Name {
        /// `loose` as (start, length) in `text`.
        int looseStart;
        int looseLength;
        /// Where `articleFirst` starts in `text`: `loose` with a trailing catalogue article moved
        /// to the front ("kesh the" becomes "the kesh"); `looseStart` when there is none.
        int articleFirstStart;
        int articleFirstLength;
        /// The length of a leading article of `articleFirst`, removed in `withoutArticle`.
        int articleLength;
        /// The blank-separated words of `loose`, as (start in `loose`, length) in `wordBounds`.
        int firstWord;
        int wordCount;
        int keyNumber;
        bool alias;
        bool articleMoved;
    };

    /// Which lengths a name's typo forms have, one bit per length (127 stands for any longer
    /// one): the whole-name forms, and the words of a name of two or more words.
    struct FormLengths {
        std::uint64_t whole[2];
        std::uint64_t words[2];
    };

    std::vector<Name> names;
    std::vector<FormLengths> formLengths;
    /// Per name, the entry and its strict form.
    std::vector<TuneSearchEntry> entries;
    std::vector<QString> stricts;
    std::u16string text;
    std::vector<std::pair<int, int>> wordBounds;
    /// Each distinct tune key once, numbered in order of first appearance.
    std::vector<QString> keys;
    QHash<QString, int> keyNumbers;
    GramRows gramRows;
    /// Row r's name indices are postingIndices[postingStarts[r] .. postingStarts[r + 1]).
    std::vector<int> postingStarts;
    std::vector<int> postingIndices;

    std::u16string_view loose(const Name& name) const {
        return std::u16string_view(text).substr(static_cast<size_t>(name.looseStart),
                                                static_cast<size_t>(name.looseLength));
    }
    std::u16string_view articleFirst(const Name& name) const {
        return std::u16string_view(text).substr(static_cast<size_t>(name.articleFirstStart),
                                                static_cast<size_t>(name.articleFirstLength));
    }
    std::u16string_view withoutArticle(const Name& name) const {
        return articleFirst(name).substr(static_cast<size_t>(name.articleLength));
    }
    std::u16string_view word(const Name& name, int i) const {
        const auto [start, length] = wordBounds[static_cast<size_t>(name.firstWord + i)];
        return loose(name).substr(static_cast<size_t>(start), static_cast<size_t>(length));
    }

    std::span<const int> postings(std::uint64_t key) const {
        const int row = gramRows.find(key);
        if (row < 0) return {};
        const auto begin = static_cast<size_t>(postingStarts[static_cast<size_t>(row)]);
        const auto end = static_cast<size_t>(postingStarts[static_cast<size_t>(row) + 1]);
        return {postingIndices.data() + begin, end - begin};
    }
};

}  // namespace detail

namespace {

using detail::TuneSearchIndexData;

constexpr int kTypoCandidateLimit = 180;
constexpr int kTypoMinLength = 4;
constexpr int kTypoMaxLength = 80;

// --- Character classes --------------------------------------------------------------------------

bool hasNonAscii(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7F; });
}

bool isApostrophe(char32_t c) {
    return c == 0x2018 || c == 0x2019 || c == 0x02BC || c == 0x02BB || c == 0xFF07;
}

bool isDash(char32_t c) {
    return c == 0x2212 || u_charType(static_cast<UChar32>(c)) == U_DASH_PUNCTUATION;
}

bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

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
    // No code unit folds to more than three.
    QString folded(3 * text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                      reinterpret_cast<const UChar*>(text.constData()),
                      static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) throw StateError("Unicode case folding failed");
    folded.truncate(length);
    return folded;
}

// --- Text views ---------------------------------------------------------------------------------

/// The code units of a text; comparisons on these skip QString's general-purpose dispatch.
std::u16string_view units(QStringView text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

/// Writes code units into a text, turning every run of whitespace into one blank and dropping
/// whitespace at both ends.
class SqueezedWriter {
public:
    explicit SqueezedWriter(qsizetype capacity) : text_(capacity, Qt::Uninitialized) {
        cursor_ = reinterpret_cast<char16_t*>(text_.data());
        begin_ = cursor_;
    }

    void add(char16_t unit) {
        if (text::isTrimSpace(unit)) {
            pendingBlank_ = cursor_ != begin_;
            return;
        }
        if (pendingBlank_) *cursor_++ = u' ';
        pendingBlank_ = false;
        *cursor_++ = unit;
    }

    void addCodePoint(char32_t c) {
        if (c > 0xFFFF) {
            add(QChar::highSurrogate(c));
            add(QChar::lowSurrogate(c));
        } else {
            add(static_cast<char16_t>(c));
        }
    }

    QString take() {
        text_.truncate(cursor_ - begin_);
        return std::move(text_);
    }

private:
    QString text_;
    char16_t* begin_ = nullptr;
    char16_t* cursor_ = nullptr;
    bool pendingBlank_ = false;
};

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

/// The length of a leading "the ", "a " or "an ", or 0.
int leadingArticleLength(QStringView text) {
    for (const std::u16string_view article : {u"the ", u"a ", u"an "}) {
        if (units(text).starts_with(article)) return static_cast<int>(article.size());
    }
    return 0;
}

// --- Grams --------------------------------------------------------------------------------------

/// Packs a gram of 2 or 3 code units into one integer; the length bit keeps sizes apart and
/// keeps every key above 0.
std::uint64_t gramKey(std::u16string_view text, size_t start, int size) {
    std::uint64_t key = static_cast<std::uint64_t>(size) << 48;
    for (int i = 0; i < size; ++i) {
        key |= static_cast<std::uint64_t>(text[start + static_cast<size_t>(i)])
               << (16 * (size - 1 - i));
    }
    return key;
}

/// The pair of code units at `start` and `start + 2`, packed as a 2-gram.
std::uint64_t skipGramKey(std::u16string_view text, size_t start) {
    return (std::uint64_t{2} << 48) | (static_cast<std::uint64_t>(text[start]) << 16) |
           text[start + 2];
}

// --- Search -------------------------------------------------------------------------------------

using Name = TuneSearchIndexData::Name;

/// The query in its three forms, and the distinct words of its loose form.
struct Query {
    QString raw;
    QString strict;
    QString loose;
    std::vector<std::u16string_view> words;
};

std::vector<std::u16string_view> distinctWords(std::u16string_view loose) {
    std::vector<std::u16string_view> words;
    size_t start = 0;
    while (start <= loose.size()) {
        const size_t blank = std::min(loose.find(u' ', start), loose.size());
        const auto word = loose.substr(start, blank - start);
        if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
        start = blank + 1;
    }
    return words;
}

/// The indices of the names worth testing literally: the postings of the rarest gram of the
/// longest query word. Empty optional means every name.
std::optional<std::span<const int>> literalCandidates(const TuneSearchIndexData& data,
                                                      const Query& query) {
    std::u16string_view longest = query.words.front();
    for (const auto word : query.words) {
        if (word.size() > longest.size()) longest = word;
    }
    const size_t size = longest.size() >= 3 ? 3 : 2;
    if (longest.size() < size) return std::nullopt;
    std::span<const int> rarest;
    for (size_t start = 0; start + size <= longest.size(); ++start) {
        const auto list = data.postings(gramKey(longest, start, static_cast<int>(size)));
        if (list.empty()) return std::span<const int>{};
        if (start == 0 || list.size() < rarest.size()) rarest = list;
    }
    return rarest;
}

bool everyWordStartsANameWord(const TuneSearchIndexData& data, const Name& name,
                              const Query& query) {
    return std::all_of(query.words.begin(), query.words.end(), [&](std::u16string_view word) {
        for (int i = 0; i < name.wordCount; ++i) {
            if (data.word(name, i).starts_with(word)) return true;
        }
        return false;
    });
}

/// Tier and penalty of a literal match of the name at `index`, tiers 0 to 7; null when it does
/// not match.
std::optional<std::pair<int, int>> literalMatch(const TuneSearchIndexData& data, size_t index,
                                                const Query& query) {
    const Name& name = data.names[index];
    const auto ql = units(query.loose);
    const auto loose = data.loose(name);
    const auto n = static_cast<qsizetype>(ql.size());

    // Equal raw texts have equal strict forms, and equal strict forms equal loose forms.
    if (ql == loose) {
        const int rank = units(query.raw) == units(data.entries[index].name()) ? 0
                         : units(query.strict) == units(data.stricts[index])   ? 1
                                                                               : 2;
        return name.alias ? std::pair(3, rank) : std::pair(rank, 0);
    }
    const auto withoutArticle = data.withoutArticle(name);
    const bool looseStarts = loose.starts_with(ql);
    if (looseStarts || (name.articleMoved && data.articleFirst(name).starts_with(ql)) ||
        withoutArticle.starts_with(ql)) {
        const auto gap = std::abs(static_cast<qsizetype>(withoutArticle.size()) - n);
        return std::pair(name.alias ? 5 : 4, static_cast<int>(gap) + (looseStarts ? 0 : 1));
    }
    const bool substring = loose.find(ql) != std::u16string_view::npos;
    if (substring || everyWordStartsANameWord(data, name, query)) {
        const auto gap = std::abs(static_cast<qsizetype>(loose.size()) - n);
        return std::pair(name.alias ? 7 : 6, static_cast<int>(gap) + (substring ? 0 : 12));
    }
    return std::nullopt;
}

/// Calls `visit(form, wholeName)` for each form of a name a typo may aim at: the whole-name
/// forms, then, for a one-word query, each word of a name of several words.
template <typename Visit>
void forEachFuzzyForm(const TuneSearchIndexData& data, const Name& name, bool oneQueryWord,
                      Visit&& visit) {
    visit(data.loose(name), true);
    if (name.articleMoved) visit(data.articleFirst(name), true);
    if (name.articleLength > 0) visit(data.withoutArticle(name), true);
    if (oneQueryWord && name.wordCount >= 2) {
        for (int i = 0; i < name.wordCount; ++i) visit(data.word(name, i), false);
    }
}

bool isLatinTypoQuery(std::u16string_view loose) {
    const auto letter = [](char16_t c) { return c >= u'a' && c <= u'z'; };
    return loose.size() >= 2 && letter(loose.front()) &&
           std::all_of(loose.begin() + 1, loose.end(),
                       [&](char16_t c) { return letter(c) || c == u' '; });
}

/// The distinct grams of the query with their weights: a shared 3-gram says more than a
/// shared pair, and pairs that skip one letter catch a dropped or swapped letter.
std::vector<std::pair<std::uint64_t, int>> weightedQueryGrams(std::u16string_view ql) {
    std::vector<std::pair<std::uint64_t, int>> grams;
    const auto add = [&](std::uint64_t key, int weight) {
        for (auto& [existing, existingWeight] : grams) {
            if (existing == key) {
                existingWeight = weight;
                return;
            }
        }
        grams.emplace_back(key, weight);
    };
    const size_t n = ql.size();
    for (size_t i = 0; i + 2 <= n; ++i) add(gramKey(ql, i, 2), 1);
    for (size_t i = 0; i + 3 <= n; ++i) add(gramKey(ql, i, 3), 4);
    for (size_t i = 0; i + 3 <= n; ++i) {
        if (ql[i] != u' ' && ql[i + 1] != u' ' && ql[i + 2] != u' ') add(skipGramKey(ql, i), 1);
    }
    return grams;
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
    SqueezedWriter out(text.size());
    for (const QChar c : text) out.add(c.unicode());
    return out.take();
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
    // A ligature spells one code unit with at most two letters.
    SqueezedWriter out(2 * strict.size());
    const auto write = [&out](char32_t c) {
        if (c == u'\'') return;
        if (isPunctuationOrSymbol(c)) {
            out.add(u' ');
        } else {
            out.addCodePoint(c);
        }
    };
    if (!hasNonAscii(strict)) {
        for (const QChar c : strict) write(c.unicode());
        return out.take();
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
    return out.take();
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
        SqueezedWriter out(text.size());
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            out.add(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + (u'a' - u'A')) : u);
        }
        return out.take();
    }
    const QString folded = fullCaseFold(toText(detail::compatibilityOrder(text)));
    const std::vector<char32_t> decomposed = detail::compatibilityOrder(folded);
    SqueezedWriter out(2 * static_cast<qsizetype>(decomposed.size()));
    for (const char32_t c : decomposed) {
        if (isApostrophe(c)) {
            out.add(u'\'');
        } else if (isDash(c)) {
            out.add(u'-');
        } else {
            out.addCodePoint(c);
        }
    }
    return out.take();
}

QString tuneTitleLookupKey(const QString& title) {
    QString strict = strictTuneSearch(title);
    if (const auto split = catalogArticle(strict)) {
        strict = split->article.toString() + u' ' + split->name.toString();
    }
    return detail::looseFromStrict(strict.mid(leadingArticleLength(strict)));
}

// --- Results ------------------------------------------------------------------------------------

TuneSearchResults::TuneSearchResults(std::shared_ptr<const detail::TuneSearchIndexData> index)
    : index_(std::move(index)), positionByKeyNumber_(index_->keys.size(), -1) {}

int TuneSearchResults::positionOf(const QString& tuneId) const {
    if (index_) {
        const auto number = index_->keyNumbers.constFind(tuneId);
        if (number != index_->keyNumbers.cend()) {
            return positionByKeyNumber_[static_cast<size_t>(number.value())];
        }
    }
    return otherPositions_.value(tuneId, -1);
}

const QString& TuneSearchResults::keyText(int ref) const {
    return ref >= 0 ? index_->keys[static_cast<size_t>(ref)]
                    : extraTexts_[static_cast<size_t>(-2 - ref)];
}

const QString& TuneSearchResults::aliasText(int ref) const {
    return ref >= 0 ? index_->entries[static_cast<size_t>(ref)].name()
                    : extraTexts_[static_cast<size_t>(-2 - ref)];
}

const QString& TuneSearchResults::tuneIdAt(int position) const {
    return keyText(slots_.at(static_cast<size_t>(position)).key);
}

TuneSearchHit TuneSearchResults::hitAt(int position) const {
    const Slot& slot = slots_.at(static_cast<size_t>(position));
    return TuneSearchHit(
        slot.alias == kNoAlias ? std::nullopt : std::optional<QString>(aliasText(slot.alias)),
        slot.penalty, slot.tier);
}

std::optional<TuneSearchHit> TuneSearchResults::find(const QString& tuneId) const {
    const int position = positionOf(tuneId);
    if (position < 0) return std::nullopt;
    return hitAt(position);
}

bool TuneSearchResults::record(const QString& tuneId, const TuneSearchHit& hit) {
    Slot slot{0, kNoAlias, hit.penalty(), hit.tier()};
    if (hit.alias()) {
        slot.alias = -2 - static_cast<int>(extraTexts_.size());
        extraTexts_.push_back(*hit.alias());
    }
    if (index_) {
        const auto number = index_->keyNumbers.constFind(tuneId);
        if (number != index_->keyNumbers.cend()) {
            slot.key = number.value();
            return store(positionByKeyNumber_[static_cast<size_t>(slot.key)], slot);
        }
    }
    auto position = otherPositions_.find(tuneId);
    if (position == otherPositions_.end()) {
        position = otherPositions_.insert(tuneId, -1);
        extraTexts_.push_back(tuneId);
        slot.key = -1 - static_cast<int>(extraTexts_.size());
    } else {
        slot.key = slots_[static_cast<size_t>(position.value())].key;
    }
    return store(position.value(), slot);
}

void TuneSearchResults::recordIndexed(int keyNumber, int aliasEntry, int penalty, int tier) {
    store(positionByKeyNumber_[static_cast<size_t>(keyNumber)],
          Slot{keyNumber, aliasEntry, penalty, tier});
}

bool TuneSearchResults::store(int& position, const Slot& slot) {
    if (position < 0) {
        position = static_cast<int>(slots_.size());
        slots_.push_back(slot);
        return true;
    }
    Slot& stored = slots_[static_cast<size_t>(position)];
    if (slot.tier > stored.tier || (slot.tier == stored.tier && slot.penalty >= stored.penalty)) {
        return false;
    }
    stored = slot;
    return true;
}

// --- Index --------------------------------------------------------------------------------------

namespace {

void addName(TuneSearchIndexData& data, const TuneSearchEntry& entry) {
    auto number = data.keyNumbers.constFind(entry.tuneId());
    if (number == data.keyNumbers.cend()) {
        number = data.keyNumbers.insert(entry.tuneId(), static_cast<int>(data.keys.size()));
        data.keys.push_back(entry.tuneId());
    }
    QString strict = strictTuneSearch(entry.name());
    const QString loose = detail::looseFromStrict(strict);

    Name name{};
    name.keyNumber = number.value();
    name.alias = entry.alias();
    name.looseStart = static_cast<int>(data.text.size());
    name.looseLength = static_cast<int>(loose.size());
    data.text.append(units(loose));
    name.articleFirstStart = name.looseStart;
    name.articleFirstLength = name.looseLength;
    QString articleFirst = loose;
    if (const auto split = catalogArticle(strict)) {
        QString moved =
            detail::looseFromStrict(split->article.toString() + u' ' + split->name.toString());
        if (moved != loose) {
            name.articleMoved = true;
            name.articleFirstStart = static_cast<int>(data.text.size());
            name.articleFirstLength = static_cast<int>(moved.size());
            data.text.append(units(moved));
            articleFirst = std::move(moved);
        }
    }
    name.articleLength = leadingArticleLength(articleFirst);

    name.firstWord = static_cast<int>(data.wordBounds.size());
    const auto looseUnits = units(loose);
    size_t start = 0;
    while (start <= looseUnits.size()) {
        const size_t blank = std::min(looseUnits.find(u' ', start), looseUnits.size());
        data.wordBounds.emplace_back(static_cast<int>(start), static_cast<int>(blank - start));
        start = blank + 1;
    }
    name.wordCount = static_cast<int>(data.wordBounds.size()) - name.firstWord;

    TuneSearchIndexData::FormLengths lengths{};
    const auto mark = [](std::uint64_t* bits, size_t length) {
        length = std::min<size_t>(length, 127);
        bits[length / 64] |= std::uint64_t{1} << (length % 64);
    };
    mark(lengths.whole, data.loose(name).size());
    mark(lengths.whole, data.articleFirst(name).size());
    mark(lengths.whole, data.withoutArticle(name).size());
    if (name.wordCount >= 2) {
        for (int i = 0; i < name.wordCount; ++i) mark(lengths.words, data.word(name, i).size());
    }

    data.names.push_back(name);
    data.formLengths.push_back(lengths);
    data.entries.push_back(entry);
    data.stricts.push_back(std::move(strict));
}

/// Calls `visit(row, index)` once for every distinct 2- and 3-gram of every name's loose form,
/// names in index order; `rowOf` turns a packed gram into its row.
template <typename RowOf, typename Visit>
void forEachDistinctGram(const TuneSearchIndexData& data, std::vector<int>& lastNameOfRow,
                         RowOf&& rowOf, Visit&& visit) {
    std::fill(lastNameOfRow.begin(), lastNameOfRow.end(), -1);
    for (size_t index = 0; index < data.names.size(); ++index) {
        const auto loose = data.loose(data.names[index]);
        for (int size = 2; size <= 3; ++size) {
            for (size_t start = 0; start + static_cast<size_t>(size) <= loose.size(); ++start) {
                const auto row = static_cast<size_t>(rowOf(gramKey(loose, start, size)));
                if (row >= lastNameOfRow.size()) lastNameOfRow.resize(row + 1, -1);
                if (lastNameOfRow[row] == static_cast<int>(index)) continue;
                lastNameOfRow[row] = static_cast<int>(index);
                visit(row, index);
            }
        }
    }
}

/// Fills the postings in two sweeps over the grams, one to number and count them, one to lay
/// the lists out end to end; names are visited in index order, so every list is ascending.
void buildPostings(TuneSearchIndexData& data) {
    std::vector<int> lastNameOfRow;
    std::vector<int> rowSizes;
    forEachDistinctGram(
        data, lastNameOfRow, [&](std::uint64_t key) { return data.gramRows.findOrAdd(key); },
        [&](size_t row, size_t) {
            if (row >= rowSizes.size()) rowSizes.resize(row + 1, 0);
            ++rowSizes[row];
        });
    data.postingStarts.assign(rowSizes.size() + 1, 0);
    for (size_t row = 0; row < rowSizes.size(); ++row) {
        data.postingStarts[row + 1] = data.postingStarts[row] + rowSizes[row];
    }
    data.postingIndices.resize(static_cast<size_t>(data.postingStarts.back()));
    std::vector<int> fill(data.postingStarts.begin(), data.postingStarts.end() - 1);
    forEachDistinctGram(
        data, lastNameOfRow, [&](std::uint64_t key) { return data.gramRows.find(key); },
        [&](size_t row, size_t index) {
            data.postingIndices[static_cast<size_t>(fill[row]++)] = static_cast<int>(index);
        });
}

}  // namespace

TuneSearchIndex::TuneSearchIndex() : data_(std::make_shared<TuneSearchIndexData>()) {}

TuneSearchIndex::TuneSearchIndex(std::span<const TuneSearchEntry> entries) {
    auto data = std::make_shared<TuneSearchIndexData>();
    QSet<TuneSearchEntry> seen;
    seen.reserve(static_cast<qsizetype>(entries.size()));
    data->names.reserve(entries.size());
    data->entries.reserve(entries.size());
    data->stricts.reserve(entries.size());
    data->formLengths.reserve(entries.size());
    for (const TuneSearchEntry& entry : entries) {
        const auto before = seen.size();
        seen.insert(entry);
        if (seen.size() == before) continue;
        addName(*data, entry);
    }
    buildPostings(*data);
    data_ = std::move(data);
}

int TuneSearchIndex::size() const { return static_cast<int>(data_->names.size()); }

namespace {

/// Tests the names a literal match may come from; marks and records every match.
template <typename Record>
void literalPass(const TuneSearchIndexData& data, const Query& query,
                 std::vector<char>& literalMatched, const Record& record) {
    const auto test = [&](int index) {
        if (data.names[static_cast<size_t>(index)].looseLength == 0) return;
        const auto match = literalMatch(data, static_cast<size_t>(index), query);
        if (!match) return;
        literalMatched[static_cast<size_t>(index)] = 1;
        record(index, match->first, match->second);
    };
    if (const auto candidates = literalCandidates(data, query)) {
        for (const int index : *candidates) test(index);
    } else {
        for (int index = 0; index < static_cast<int>(data.names.size()); ++index) test(index);
    }
}

/// Scores the names not matched literally by the grams they share with the query, measures the
/// best 180 that a typo can reach, and records those within the allowed distance.
template <typename Record>
void typoPass(const TuneSearchIndexData& data, const Query& query,
              const std::vector<char>& literalMatched, const Record& record) {
    const qsizetype n = query.loose.size();
    const int k = n < 10 ? 1 : 2;

    // Names matched literally start so low that no gram lifts them above zero.
    constexpr int kExcluded = std::numeric_limits<int>::min() / 2;
    std::vector<int> scores(data.names.size(), 0);
    for (size_t index = 0; index < literalMatched.size(); ++index) {
        if (literalMatched[index]) scores[index] = kExcluded;
    }
    for (const auto& [key, weight] : weightedQueryGrams(units(query.loose))) {
        for (const int index : data.postings(key)) scores[static_cast<size_t>(index)] += weight;
    }

    // A name is worth measuring when one of its forms has a length within k of the query's.
    const bool oneQueryWord = query.words.size() == 1;
    std::uint64_t reach[2] = {0, 0};
    for (qsizetype length = n - k; length <= n + k; ++length) {
        reach[length / 64] |= std::uint64_t{1} << (length % 64);
    }
    const auto reachable = [&](const TuneSearchIndexData::FormLengths& lengths) {
        return ((lengths.whole[0] & reach[0]) | (lengths.whole[1] & reach[1])) != 0 ||
               (oneQueryWord &&
                ((lengths.words[0] & reach[0]) | (lengths.words[1] & reach[1])) != 0);
    };
    std::vector<int> candidates;
    for (size_t index = 0; index < scores.size(); ++index) {
        if (scores[index] > 0 && reachable(data.formLengths[index])) {
            candidates.push_back(static_cast<int>(index));
        }
    }

    const auto better = [&](int a, int b) {
        const int scoreA = scores[static_cast<size_t>(a)];
        const int scoreB = scores[static_cast<size_t>(b)];
        if (scoreA != scoreB) return scoreA > scoreB;
        const bool aliasA = data.names[static_cast<size_t>(a)].alias;
        const bool aliasB = data.names[static_cast<size_t>(b)].alias;
        if (aliasA != aliasB) return !aliasA;
        return a < b;
    };
    const auto kept = std::min<size_t>(candidates.size(), kTypoCandidateLimit);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept),
                      candidates.end(), better);
    candidates.resize(kept);

    const QStringView ql(query.loose);
    const auto withinReach = [&](std::u16string_view form) {
        return std::abs(static_cast<qsizetype>(form.size()) - n) <= k;
    };
    for (const int index : candidates) {
        const Name& name = data.names[static_cast<size_t>(index)];
        forEachFuzzyForm(data, name, oneQueryWord, [&](std::u16string_view form, bool whole) {
            if (!withinReach(form)) return;
            const QStringView formView(form.data(), static_cast<qsizetype>(form.size()));
            const int distance = detail::typoDistance(ql, formView, k);
            if (distance > k) return;
            record(index, name.alias ? 9 : 8, 8 * distance + (whole ? 0 : 3));
        });
    }
}

}  // namespace

TuneSearchResults TuneSearchIndex::search(const QString& query) const {
    Query q;
    q.raw = text::trim(query);
    q.strict = strictTuneSearch(q.raw);
    q.loose = detail::looseFromStrict(q.strict);
    if (q.loose.isEmpty()) return TuneSearchResults();
    q.words = distinctWords(units(q.loose));

    const TuneSearchIndexData& data = *data_;
    TuneSearchResults results(data_);
    const auto record = [&](int index, int tier, int penalty) {
        const Name& name = data.names[static_cast<size_t>(index)];
        results.recordIndexed(name.keyNumber, name.alias ? index : TuneSearchResults::kNoAlias,
                              penalty, tier);
    };
    std::vector<char> literalMatched(data.names.size(), 0);
    literalPass(data, q, literalMatched, record);
    const qsizetype n = q.loose.size();
    if (n >= kTypoMinLength && n <= kTypoMaxLength && isLatinTypoQuery(units(q.loose))) {
        typoPass(data, q, literalMatched, record);
    }
    return results;
}

}  // namespace reelvane::library
