// The browse index: the library's tunes grouped into rows by name, for every rhythm, in
// alphabetical and rating order, prepared in one pass so that switching lists costs nothing.
#pragma once

#include "features/library/domain/tune.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <cstddef>
#include <functional>
#include <vector>

namespace reelvane::library {

/// The Unicode lower-case mapping of the whole text (full mappings, final sigma included).
QString lowerCasedText(const QString& text);
/// An already lower-cased title trimmed, with every run of whitespace as one blank.
QString normalizedLowerTitle(const QString& lowerTitle);
/// The key under which the versions of one tune name meet: the title lower-cased, trimmed,
/// with every run of whitespace as one blank ("The  Kesh " gives "the kesh").
QString normalizedTuneTitle(const QString& title);
/// Where a title files alphabetically: 0 to 25 for a first letter a to z in either case, 26 for
/// a digit, 27 for anything else or an empty title; leading whitespace does not count.
int alphabeticalCategory(const QString& title);

/// What the browse index is built from; plain data, so it can be copied into a worker.
class LibraryBrowseInput {
public:
    LibraryBrowseInput(QHash<QString, int> ratings, std::vector<Tune> tunes)
        : ratings_(std::move(ratings)),
          tunes_(std::make_shared<const std::vector<Tune>>(std::move(tunes))) {}
    /// Over a list shared with its holder rather than copied; nobody may change it meanwhile.
    static LibraryBrowseInput sharing(QHash<QString, int> ratings,
                                      std::shared_ptr<const std::vector<Tune>> tunes) {
        return LibraryBrowseInput(Shared{}, std::move(ratings), std::move(tunes));
    }

    /// The player's rating per `Tune::id`.
    const QHash<QString, int>& ratings() const { return ratings_; }
    const std::vector<Tune>& tunes() const { return *tunes_; }

private:
    struct Shared {};
    LibraryBrowseInput(Shared, QHash<QString, int> ratings,
                       std::shared_ptr<const std::vector<Tune>> tunes)
        : ratings_(std::move(ratings)), tunes_(std::move(tunes)) {}

    QHash<QString, int> ratings_;
    std::shared_ptr<const std::vector<Tune>> tunes_;
};

/// One library row: all versions of one tune name, best first. Copies share the versions.
class TuneGroup {
public:
    TuneGroup();
    TuneGroup(QString title, QString normalizedTitle, std::vector<Tune> versions,
              std::optional<QString> identityKey = std::nullopt);

    /// The placeholder row: empty title and key, no versions.
    static const TuneGroup& empty();

    /// The row's display title.
    const QString& title() const { return title_; }
    /// The key the versions share: the title lower-cased, trimmed, whitespace runs as one blank.
    const QString& normalizedTitle() const { return normalizedTitle_; }
    const std::vector<Tune>& versions() const { return *versions_; }
    /// The tune identity the caller grouped the versions under; never set by the browse index.
    const std::optional<QString>& identityKey() const { return identityKey_; }
    /// The key that breaks ties wherever rows are ordered: `identityKey`, else `normalizedTitle`.
    const QString& tieBreakKey() const { return identityKey_ ? *identityKey_ : normalizedTitle_; }

    /// The distinct non-empty outside tune ids of the versions; ids that both read as integers
    /// compare as integers, any other pair as text.
    QStringList sourceTuneIds() const;
    /// The distinct compact keys of the versions' non-empty keys, sorted and joined with ", ".
    QString keys() const;

    bool operator==(const TuneGroup& other) const;

private:
    QString title_;
    QString normalizedTitle_;
    std::shared_ptr<const std::vector<Tune>> versions_;
    std::optional<QString> identityKey_;
};

/// The rows of one rhythm in the two orders the library page offers; both hold the same rows.
class LibraryBrowseLists {
public:
    LibraryBrowseLists(std::vector<TuneGroup> alphabetical, std::vector<TuneGroup> rating)
        : alphabetical_(std::move(alphabetical)), rating_(std::move(rating)) {}

    /// By title category (letters a to z, then digits, then the rest), then title.
    const std::vector<TuneGroup>& alphabetical() const { return alphabetical_; }
    /// By the best rating among a row's versions, highest first, then title.
    const std::vector<TuneGroup>& rating() const { return rating_; }

    bool operator==(const LibraryBrowseLists&) const = default;

private:
    std::vector<TuneGroup> alphabetical_;
    std::vector<TuneGroup> rating_;
};

/// Every browse list of the library, keyed by rhythm: "All" first, then each canonical rhythm
/// in the order of the first tune that has it. Immutable once built.
class LibraryBrowseIndex {
public:
    using Entry = std::pair<QString, LibraryBrowseLists>;

    /// The key of the lists that hold every tune.
    static constexpr char16_t kAll[] = u"All";

    explicit LibraryBrowseIndex(std::vector<Entry> groupsByRhythm)
        : groupsByRhythm_(std::move(groupsByRhythm)) {}

    const std::vector<Entry>& groupsByRhythm() const { return groupsByRhythm_; }
    /// The lists of `rhythm`, or null when no tune has it.
    const LibraryBrowseLists* find(const QString& rhythm) const;

private:
    std::vector<Entry> groupsByRhythm_;
};

/// Runs `chunk(0)` … `chunk(count - 1)` and returns once all have run, side by side when it can
/// (the services' `concurrency::runChunks` over the program's pool).
using ChunkRunner =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& chunk)>;

/// Groups and orders the input's tunes for every rhythm; a plain function of its input, fit to
/// run in a background worker. With `sideBySide`, the tunes' texts, the rows and each rhythm's
/// orders are worked out in chunks through it.
LibraryBrowseIndex buildLibraryBrowseIndex(const LibraryBrowseInput& input,
                                           const ChunkRunner& sideBySide = {});

}  // namespace reelvane::library
