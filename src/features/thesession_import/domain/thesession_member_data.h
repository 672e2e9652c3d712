// A member's data as the session site's public pages give it, and what importing it did.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace reelvane::thesession_import {

/// The longest text kept of one field the site sends, in UTF-8 bytes: far longer than a name or
/// an address of the site. A member's name is kept to it as a list item's fields are.
inline constexpr std::size_t kMaxSiteTextBytes = 1024;

/// `name` trimmed and, when its UTF-8 form is longer than `kMaxSiteTextBytes`, cut there at a
/// character (never inside one) and trimmed again. Reads no further than the cut, so a name of
/// megabytes costs no more than one that fits.
QString boundedMemberName(QStringView name);

/// The member whose data is imported.
class TheSessionMember {
public:
    TheSessionMember(QString id, QString name) : id_(std::move(id)), name_(std::move(name)) {}

    const QString& id() const { return id_; }
    const QString& name() const { return name_; }

    bool operator==(const TheSessionMember&) const = default;

private:
    QString id_;
    QString name_;
};

/// One tune setting of the site: the site's tune id and setting id, and its name there.
class TheSessionSettingRef {
public:
    TheSessionSettingRef(QString tuneId, QString settingId, QString name)
        : tuneId_(std::move(tuneId)), settingId_(std::move(settingId)), name_(std::move(name)) {}

    const QString& tuneId() const { return tuneId_; }
    const QString& settingId() const { return settingId_; }
    const QString& name() const { return name_; }

    bool operator==(const TheSessionSettingRef&) const = default;

private:
    QString tuneId_;
    QString settingId_;
    QString name_;
};

/// A set the member made on the site: its id, name and settings in order.
class TheSessionSetRef {
public:
    TheSessionSetRef(QString id, QString name, std::vector<TheSessionSettingRef> settings)
        : id_(std::move(id)), name_(std::move(name)), settings_(std::move(settings)) {}

    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    const std::vector<TheSessionSettingRef>& settings() const { return settings_; }

    bool operator==(const TheSessionSetRef&) const = default;

private:
    QString id_;
    QString name_;
    std::vector<TheSessionSettingRef> settings_;
};

/// What the site holds for a member: bookmarked settings and sets, in the site's order. The
/// lists are shared between copies (a member may have twelve thousand of each), so handing the
/// data from one step to the next costs nothing.
class TheSessionRemoteData {
public:
    TheSessionRemoteData(std::vector<TheSessionSettingRef> bookmarks,
                         std::vector<TheSessionSetRef> sets)
        : bookmarks_(std::make_shared<const std::vector<TheSessionSettingRef>>(std::move(bookmarks))),
          sets_(std::make_shared<const std::vector<TheSessionSetRef>>(std::move(sets))) {}

    const std::vector<TheSessionSettingRef>& bookmarks() const { return *bookmarks_; }
    const std::vector<TheSessionSetRef>& sets() const { return *sets_; }

    bool operator==(const TheSessionRemoteData& other) const {
        return bookmarks() == other.bookmarks() && sets() == other.sets();
    }

private:
    std::shared_ptr<const std::vector<TheSessionSettingRef>> bookmarks_;
    std::shared_ptr<const std::vector<TheSessionSetRef>> sets_;
};

/// The counts of one import and what it could not match. Immutable; the lists are read-only and
/// shared between copies.
class TheSessionImportResult {
public:
    TheSessionImportResult(int bookmarksFound, int bookmarksAlreadyFavorites, int bookmarksAdded,
                           std::vector<TheSessionSettingRef> unmatchedBookmarks, int setsFound,
                           int setsAlreadyImported, int setsAdded,
                           std::vector<TheSessionSetRef> unmatchedSets);

    /// Bookmarked settings received.
    int bookmarksFound() const { return bookmarksFound_; }
    /// Matched bookmarks that were favourites already.
    int bookmarksAlreadyFavorites() const { return bookmarksAlreadyFavorites_; }
    /// Matched bookmarks that became favourites.
    int bookmarksAdded() const { return bookmarksAdded_; }
    const std::vector<TheSessionSettingRef>& unmatchedBookmarks() const {
        return *unmatchedBookmarks_;
    }
    /// Member sets received.
    int setsFound() const { return setsFound_; }
    /// Member sets whose saved set from an earlier import still exists.
    int setsAlreadyImported() const { return setsAlreadyImported_; }
    /// Member sets saved by this import.
    int setsAdded() const { return setsAdded_; }
    const std::vector<TheSessionSetRef>& unmatchedSets() const { return *unmatchedSets_; }

    bool operator==(const TheSessionImportResult& other) const;

private:
    int bookmarksFound_;
    int bookmarksAlreadyFavorites_;
    int bookmarksAdded_;
    std::shared_ptr<const std::vector<TheSessionSettingRef>> unmatchedBookmarks_;
    int setsFound_;
    int setsAlreadyImported_;
    int setsAdded_;
    std::shared_ptr<const std::vector<TheSessionSetRef>> unmatchedSets_;
};

/// `text` as the site means it to be read: tags dropped, character references decoded, runs
/// of white space made one blank. Never read as markup.
QString plainSiteText(const QString& text);

}  // namespace reelvane::thesession_import
