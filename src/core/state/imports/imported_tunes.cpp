/*
 * Restores, adds, edits and deletes the tunes kept as user ABC text, and keeps the sets, queues
 * and drafts that hold such a tune in step. Decoding, compiling, sorting and indexing run on the
 * executor; the steps that change state come back to the owner through `whenDone`, `thenRun` and
 * `continueOnUi`. At start-up `prepareUserTunes` may begin the decode, and `restoreUserTunes`
 * takes it over when the stored texts are still the same. Import and deletion change memory first,
 * then persist, and undo the change on a save error; an edit in place writes the record first and
 * changes the library after.
 */
#include "core/state/imports/imported_tunes.h"

#include <QObject>
#include <QPromise>
#include <QThread>

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/config/preference_keys.h"
#include "core/concurrency/background.h"
#include "core/config/preference_store.h"
#include "core/data/personal_backup.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/collaborators/score_assets_port.h"
#include "core/state/collections/active_set_editing_session.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/collections/set_editing_state.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/preview_state.h"
#include "core/state/startup/library_loader.h"
#include "core/state/state_context.h"
#include "core/state/stored_preferences.h"
#include "core/state/stored_records.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/abc/abc_input_check.h"
#include "features/library/data/user_abc_import.h"
#include "features/player/services/player_state.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

using library::Tune;
using player::PlayerCursor;
using player::PlayerQueueBlock;
using set_builder::SavedTradSet;
using set_builder::SetEntry;
using set_builder::TradSet;

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

/// A stored placeholder record: both catalogue ids required, the rest optional.
Tune placeholderFromRecord(const json::Json& record) {
    // The catalogue ids are read before the tune is made. An error here is caught per record in
    // `decodeStoredRecords`, so a broken placeholder costs itself and not the rest of the list.
    const QString settingId = json::getText(record, "catalog_setting_id");
    const QString tuneId = json::getText(record, "catalog_tune_id");
    // An absent optional text becomes an empty QString, so `missingCatalogReference` gets a value
    // for each argument.
    const auto optional = [&record](std::string_view key) {
        return json::optText(record, key).value_or(QString());
    };
    return Tune::missingCatalogReference(optional("abc_hash"), optional("key"), optional("x"),
                                         optional("rhythm"), settingId, optional("title"),
                                         tuneId);
}

/// `set` with every entry of `edited`'s identity playing `edited`; none when it has none.
std::optional<TradSet> withEditedTune(const TradSet& set, const Tune& edited) {
    // None tells the caller that nothing changed, so it can leave its own set, block or session
    // alone.
    if (!ImportedTunes::setContainsTune(set, edited)) return std::nullopt;
    std::vector<SetEntry> entries;
    entries.reserve(set.entries().size());
    const QString id = edited.id();
    for (const SetEntry& entry : set.entries()) {
        // Each occurrence is replaced, not just the first: a set of A, B, A becomes A', B, A'.
        // `copyWith` names the tune alone, so order and number of entries stay as they were.
        entries.push_back(entry.tune().id() == id ? entry.copyWith({.tune = edited}) : entry);
    }
    return set.copyWith({.entries = std::move(entries)});
}

// Walks the value without knowing its layout, so a reference is found at whatever depth it lies. A
// string has to equal the id or the path as a whole; a longer text that merely contains one does
// not count. Numbers, booleans and null give false.
bool mentions(const json::Json& value, const QString& id, const QString& path) {
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        return text == id || text == path;
    }
    if (value.is_array() || value.is_object()) {
        // Iterating an object visits its values only.
        return std::any_of(value.begin(), value.end(), [&](const json::Json& member) {
            return mentions(member, id, path);
        });
    }
    return false;
}

// Works on a sequence of key and value pairs, where a removal by key means testing `first` of each
// pair; the pairs left keep their order.
template <class Pairs>
void eraseKey(Pairs& pairs, const QString& key) {
    std::erase_if(pairs, [&key](const auto& pair) { return pair.first == key; });
}

}  // namespace

// --- Start-up restore ------------------------------------------------------------------------

namespace {

/// Records decoded by one task of the parallel decode.
constexpr std::size_t kRecordsPerChunk = 512;

// These four are the whole of JSON's white space. A wider test, such as one that takes a form
// feed, would let the scan accept text that the parser refuses.
bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Also true for a text of length zero, which is how `arrayElements` finds the missing element in
// `[,1]`.
bool blank(std::string_view text) { return std::all_of(text.begin(), text.end(), jsonSpace); }

/// Where each top-level element of a JSON array text lies (from, to), found by a scan that
/// follows strings and nesting without reading the elements. None when the scan cannot delimit
/// them: not an array, an element left empty, anything but white space after the end. Every
/// element then parsed as an array of its own reads as the whole text would.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> arrayElements(
    std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && jsonSpace(text[i])) ++i;
    if (i == text.size() || text[i] != '[') return std::nullopt;
    std::vector<std::pair<std::size_t, std::size_t>> elements;
    // `from` marks where the current element begins and `depth` counts the outer bracket as 1. For
    // `[{"a":1},2]` the comma at 8 closes the element (1, 8), and the bracket at 10 ends the scan
    // with (9, 10).
    std::size_t from = ++i;
    int depth = 1;
    bool inString = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. At the end of a broken text this moves `i` past the size, which is why the
            // check after the loop uses `>=`.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        // Brackets and commas within a string are text, so they must not reach the tests below.
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            // `depth` drops to 0 at the closer of the outer array. The decrement sits in the
            // condition, so an inner closer is counted as well and then falls through to the comma
            // test, which it fails.
            break;
        } else if (c == ',' && depth == 1) {
            // A comma splits elements at depth 1 alone; deeper ones belong to a record. The end
            // offset leaves the comma out.
            elements.emplace_back(from, i);
            from = i + 1;
        }
    }
    // Refuses a text that ended before its closer, one closed by a brace, and one with something
    // after the array.
    if (i >= text.size() || text[i] != ']' || !blank(text.substr(i + 1))) return std::nullopt;
    // `[]` and `[ ]` have no elements instead of one blank element. In `[1,]` the list already
    // holds one, so the blank rest is added and refused by the loop below.
    const bool empty = elements.empty() && blank(text.substr(from, i - from));
    if (!empty) elements.emplace_back(from, i);
    // A blank element has to be refused here, because cutting into runs could hide it: after 512
    // records and a trailing comma the second run would be just the blank stretch, read as a valid
    // empty array.
    for (const auto& [begin, end] : elements) {
        if (blank(text.substr(begin, end - begin))) return std::nullopt;
    }
    return elements;
}

/// One stored user-abc record as the restore keeps it, or its warning.
void decodeUserAbcRecord(const json::Json& record, std::vector<Tune>& tunes,
                         QStringList& warnings) {
    // A tune is appended after the whole expression has succeeded, so a record yields either one
    // tune or one warning. `decodeUserAbcRecords` relies on this when it counts the warnings as
    // unusable records.
    try {
        // No score is compiled here: the score assets compile a tune's map when a page or a
        // take asks for it, and keep only a few.
        tunes.push_back(library::UserAbcImport::storedTune(record).copyWith(
            {.abc = json::getText(record, "abc"),
             .abcHash = json::optText(record, "abc_hash").value_or(QString())}));
    } catch (const ReelVaneError& error) {
        warnings.append(ImportedTunes::brokenUserAbcWarning.toString() + errorText(error));
    }
}

/// What a run of records decodes to; `unreadable` when its text did not parse.
struct DecodedChunk {
    std::vector<Tune> tunes;
    QStringList warnings;
    // Set for the run as a whole; its tunes and warnings are then empty, and one such run makes
    // the complete list be read again record by record.
    bool unreadable = false;
};

/// The user-abc records of a list read record by record: every record that parses on its
/// own, the stretches that do not counted as unusable.
void decodeUserAbcRecordsOneByOne(std::string_view whole, DecodedUserTuneRecords& decoded) {
    // `unreadable` counts the stretches that do not parse. Records that parse but do not make a
    // tune leave a warning instead, and the caller adds those to the count.
    const StoredRecordList read = readStoredRecordList(whole);
    decoded.importedUnusable += read.unreadable;
    for (const json::Json& record : read.records) {
        decodeUserAbcRecord(record, decoded.imported, decoded.importedWarnings);
    }
}

/// The user-abc records of the stored list: with `helpers`, runs of records parsed and checked
/// side by side on its threads and the calling one, in record order. A list that does not read
/// whole keeps every record that reads on its own (`readStoredRecordList`).
void decodeUserAbcRecords(const std::optional<QString>& text, concurrency::Executor* helpers,
                          DecodedUserTuneRecords& decoded) {
    // A missing or empty text is a list without records: no tunes, no warning and nothing counted
    // as unusable.
    if (!text || text->isEmpty()) return;
    // `whole` and the offsets in `elements` point into these bytes, so the array has to live until
    // the last run is decoded.
    const QByteArray utf8 = text->toUtf8();
    const std::string_view whole(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // The scan is worth its time only when other threads can share the parsing; without helpers
    // the list goes straight to the sequential read.
    const std::optional<std::vector<std::pair<std::size_t, std::size_t>>> elements =
        helpers != nullptr ? arrayElements(whole) : std::nullopt;
    // A list the scan could not delimit, or one that fits a single run, takes the sequential read,
    // which also copes with damaged text.
    if (!elements || elements->size() <= kRecordsPerChunk) {
        decodeUserAbcRecordsOneByOne(whole, decoded);
        // Each warning stands for one record that gave no tune, so it joins the unreadable
        // stretches already counted.
        decoded.importedUnusable += static_cast<int>(decoded.importedWarnings.size());
        return;
    }
    // Rounds up so that the last, shorter run is not lost: 1300 records give (1300 + 511) / 512 =
    // 3 runs of 512, 512 and 276.
    const std::size_t chunks = (elements->size() + kRecordsPerChunk - 1) / kRecordsPerChunk;
    // Sized before the runs start and not resized while they work. Each run writes to its own
    // slot, so no lock is needed and the record order can be rebuilt from the slot order.
    std::vector<DecodedChunk> parts(chunks);
    const auto decodeChunk = [&](std::size_t chunk) {
        const std::size_t first = chunk * kRecordsPerChunk;
        // `last` is the index of the run's final element, inclusive. In the third run of 1300
        // records `first` is 1024 and `last` is min(1536, 1300) - 1 = 1299.
        const std::size_t last = std::min(first + kRecordsPerChunk, elements->size()) - 1;
        const std::size_t from = (*elements)[first].first;
        std::string run;
        // Two more characters than the slice, for the brackets put around it.
        run.reserve((*elements)[last].second - from + 2);
        run += '[';
        // The slice reaches from the start of the first element to the end of the last one. It
        // keeps the commas between them and leaves out the one that follows, so with brackets it
        // is an array again.
        run += whole.substr(from, (*elements)[last].second - from);
        run += ']';
        DecodedChunk& part = parts[chunk];
        json::Json records;
        try {
            records = json::parse(std::string_view(run));
        } catch (const ReelVaneError&) {
            // The failure is noted in the slot rather than thrown, so the other runs can finish
            // and the decision is made once for the whole list.
            part.unreadable = true;
            return;
        }
        part.tunes.reserve(records.size());
        for (const json::Json& record : records) decodeUserAbcRecord(record, part.tunes, part.warnings);
    };
    // The lower bound of 1 keeps `threads - 1` from wrapping round in the unsigned type. With 8
    // ideal threads, 7 helpers join the calling thread; with 1, the calling thread gets no helper.
    const auto threads = static_cast<std::size_t>(std::max(QThread::idealThreadCount(), 1));
    concurrency::runChunks(*helpers, chunks, threads - 1, decodeChunk);
    if (std::any_of(parts.begin(), parts.end(), [](const DecodedChunk& part) {
            return part.unreadable;
        })) {
        // The parts are dropped altogether and the whole text is read again. Adding to what the
        // good runs gave would bring their tunes in twice.
        decodeUserAbcRecordsOneByOne(whole, decoded);
    } else {
        decoded.imported.reserve(elements->size());
        // Going through the slots in order restores the order of the stored list, whichever run
        // finished first.
        for (DecodedChunk& part : parts) {
            std::move(part.tunes.begin(), part.tunes.end(), std::back_inserter(decoded.imported));
            decoded.importedWarnings.append(std::move(part.warnings));
        }
    }
    decoded.importedUnusable += static_cast<int>(decoded.importedWarnings.size());
}

}  // namespace

// Needs nothing but the two texts and touches no live state, so it can run on a worker before the
// library is looked at. Whether a placeholder is still wanted depends on the catalogue and is left
// to `restoredFrom`.
DecodedUserTuneRecords ImportedTunes::decodeStoredRecords(
    const std::optional<QString>& userAbcText, const std::optional<QString>& placeholderText,
    concurrency::Executor* helpers) {
    DecodedUserTuneRecords decoded;
    decodeUserAbcRecords(userAbcText, helpers, decoded);
    const StoredRecordList placeholders = readStoredRecordList(placeholderText);
    // Starts from the stretches that did not parse; records that parse but are broken are added in
    // the loop. Two of the first kind and one of the second give 3.
    decoded.placeholderUnusable = placeholders.unreadable;
    for (const json::Json& record : placeholders.records) {
        try {
            decoded.placeholders.push_back(placeholderFromRecord(record));
        } catch (const ReelVaneError& error) {
            ++decoded.placeholderUnusable;
            decoded.placeholderWarnings.append(brokenPlaceholderWarning.toString() +
                                               errorText(error));
        }
    }
    return decoded;
}

namespace {

/// The imported tunes, then the placeholders whose setting id is not in `catalogueSettingIds`.
RestoredUserTunes restoredFrom(DecodedUserTuneRecords decoded,
                               const QSet<QString>& catalogueSettingIds) {
    RestoredUserTunes restored;
    // Imported tunes are taken without a look at the catalogue; the filter below concerns
    // placeholders alone.
    restored.tunes = std::move(decoded.imported);
    for (Tune& placeholder : decoded.placeholders) {
        // A placeholder stands in for a catalogue setting that was missing. Once the catalogue
        // holds that id, the placeholder is left out so that the list does not show both, and it
        // does not count as unusable. The dereference relies on the setting id that
        // `placeholderFromRecord` requires.
        if (!catalogueSettingIds.contains(*placeholder.catalogSettingId())) {
            restored.tunes.push_back(std::move(placeholder));
        }
    }
    restored.warnings = std::move(decoded.importedWarnings);
    restored.warnings.append(std::move(decoded.placeholderWarnings));
    restored.importedUnusable = decoded.importedUnusable;
    restored.placeholderUnusable = decoded.placeholderUnusable;
    return restored;
}

}  // namespace

// Does the whole decode on the calling thread: without helpers the records are read one after
// another, and the catalogue ids come from the caller instead of the library.
RestoredUserTunes ImportedTunes::decodeUserTuneRecords(
    const std::optional<QString>& userAbcText, const std::optional<QString>& placeholderText,
    const QSet<QString>& catalogueSettingIds) {
    return restoredFrom(decodeStoredRecords(userAbcText, placeholderText, nullptr),
                        catalogueSettingIds);
}

namespace {

/// The restored records added to the library's list of before, sorted by title, with the
/// catalogue index over the result: all of it made on a worker.
struct MergedUserTunes {
    // The complete new list. It may be installed only while the library still holds the list it
    // was merged from.
    LibraryState::TuneList tunes;
    std::shared_ptr<const TuneCatalogIndex> index;
    /// The restored tunes alone, for a list that changed while the worker ran.
    std::shared_ptr<const std::vector<Tune>> restored;
    QStringList warnings;
    int importedUnusable = 0;
    int placeholderUnusable = 0;
};

// `library` is a shared pointer to a constant list, so the worker reads a snapshot that stays as
// it is whatever the UI thread installs meanwhile. `restoreUserTunes` starts this after `decoded`
// has finished, so taking its result does not hold up the worker.
MergedUserTunes mergeUserTunes(const LibraryState::TuneList& library,
                               const QFuture<DecodedUserTuneRecords>& decoded,
                               concurrency::Executor* helpers) {
    QSet<QString> settingIds;
    for (const Tune& tune : *library) {
        if (tune.catalogSettingId()) settingIds.insert(*tune.catalogSettingId());
    }
    RestoredUserTunes restored = restoredFrom(decoded.result(), settingIds);
    std::vector<Tune> tunes;
    tunes.reserve(library->size() + restored.tunes.size());
    tunes.insert(tunes.end(), library->begin(), library->end());
    // Copied rather than moved, because `restored.tunes` is handed on below for the case that the
    // library has changed.
    tunes.insert(tunes.end(), restored.tunes.begin(), restored.tunes.end());
    MergedUserTunes merged;
    merged.tunes = std::make_shared<const std::vector<Tune>>(
        LibraryState::sortedByTitle(std::move(tunes)));
    // The index is built from the very list stored in `merged.tunes`; the two belong together and
    // are installed together.
    merged.index = std::make_shared<const TuneCatalogIndex>(merged.tunes, helpers);
    merged.restored = std::make_shared<const std::vector<Tune>>(std::move(restored.tunes));
    merged.warnings = std::move(restored.warnings);
    merged.importedUnusable = restored.importedUnusable;
    merged.placeholderUnusable = restored.placeholderUnusable;
    return merged;
}

/// Whether two stored texts are the same (the same shared text, as a rule).
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b) {
    // Two absent texts are the same, an absent and a present one are not, even when the present
    // one is empty.
    if (!a || !b) return !a && !b;
    // Copies of a QString share their characters until one is changed, so equal pointer and length
    // settle the usual case without comparing a text of thousands of records.
    return (a->constData() == b->constData() && a->size() == b->size()) || *a == *b;
}

}  // namespace

QFuture<DecodedUserTuneRecords> ImportedTunes::decodeInBackground(
    const std::optional<QString>& userAbcText, const std::optional<QString>& placeholderText) {
    // The executor serves twice: it runs the decode and lends the threads for its runs. It is
    // passed as a plain pointer, so it has to outlive the task.
    concurrency::Executor* helpers = &l_.executor;
    return concurrency::runInBackground(l_.executor, &ImportedTunes::decodeStoredRecords,
                                        userAbcText, placeholderText, helpers);
}

// A head start that can be left out: `restoreUserTunes` decodes by itself when nothing was
// prepared or when a stored text has changed since.
void ImportedTunes::prepareUserTunes() {
    const config::PreferenceStore* store = l_.context.preferences();
    if (store == nullptr) return;
    const StoredPreferences stored(*store);
    // The texts are kept beside the future, because the result is good for exactly these two
    // texts.
    Prepared prepared{stored.text(keys::userAbc), stored.text(keys::missingCatalog), {}};
    // A repeated call with unchanged texts keeps the decode already begun.
    if (prepared_ && sameText(prepared_->userAbc, prepared.userAbc) &&
        sameText(prepared_->placeholders, prepared.placeholders)) {
        return;
    }
    prepared.decoded = decodeInBackground(prepared.userAbc, prepared.placeholders);
    prepared_ = std::move(prepared);
}

// Chains decode, merge and installation, and completes after the last. Without a preference store
// there is nothing to restore and it is complete at once.
QFuture<void> ImportedTunes::restoreUserTunes() {
    const config::PreferenceStore* store = l_.context.preferences();
    if (store == nullptr) return ready();
    const StoredPreferences stored(*store);
    const std::optional<QString> userAbc = stored.text(keys::userAbc);
    const std::optional<QString> placeholders = stored.text(keys::missingCatalog);
    // Thousands of records read and checked (begun when the store opened, if it still holds
    // those texts), the list sorted and its index built on workers: the UI thread only takes
    // the result.
    const QFuture<DecodedUserTuneRecords> decoded =
        prepared_ && sameText(prepared_->userAbc, userAbc) &&
                sameText(prepared_->placeholders, placeholders)
            ? prepared_->decoded
            : decodeInBackground(userAbc, placeholders);
    // The preparation is used once. `decoded` is a handle of its own, so clearing this lets go of
    // the held texts without losing the result.
    prepared_.reset();
    // Remembered by pointer. A change to the tunes installs a new list, so the last step can tell
    // from the pointer alone whether the merge is still current.
    const LibraryState::TuneList library = l_.library.tunes;
    // The steps pass on plain `QFuture<void>`, so the typed result travels in this shared holder,
    // which the first step fills and the last one reads.
    auto merged = std::make_shared<QFuture<MergedUserTunes>>();
    const QFuture<void> made =
        thenRun(&l_.owner, QFuture<void>(decoded), [this, decoded, library, merged] {
            concurrency::Executor* helpers = &l_.executor;
            *merged = concurrency::runInBackground(l_.executor, &mergeUserTunes, library, decoded,
                                                   helpers);
            return QFuture<void>(*merged);
        });
    return thenRun(&l_.owner, made, [this, merged, library, userAbc, placeholders] {
        const MergedUserTunes result = merged->result();
        for (const QString& warning : result.warnings) l_.context.warn(warning);
        // What could not be used is kept aside before any write can replace it.
        UnreadRecords unreadTunes(keys::userAbc, userAbc);
        unreadTunes.add(result.importedUnusable);
        unreadTunes.report(l_.context);
        UnreadRecords unreadPlaceholders(keys::missingCatalog, placeholders);
        unreadPlaceholders.add(result.placeholderUnusable);
        unreadPlaceholders.report(l_.context);
        // Still the list the worker started from: its sorted result and index fit, and the UI
        // thread has no sorting to do.
        if (l_.library.tunes == library) {
            l_.library.adoptTunesByTitle(result.tunes, result.index);
            l_.library.list().invalidateLibraryGroups();
        } else {
            // The list changed while the worker ran, so its merged list would undo that change.
            // The restored tunes alone are added to the present list, at the price of sorting
            // again here.
            std::vector<Tune> tunes = *l_.library.tunes;
            tunes.insert(tunes.end(), result.restored->begin(), result.restored->end());
            replaceTunes(std::move(tunes));
        }
        // Whatever was compiled of imported tunes before may no longer be theirs.
        if (l_.scoreAssets) l_.scoreAssets->forgetUserSources();
        return ready();
    });
}

// Library groups and catalogue caches are derived from the list, so they are dropped together with
// it; left standing, they would answer from the old tunes. The order of `tunes` does not matter,
// as the library sorts them by title.
void ImportedTunes::replaceTunes(std::vector<Tune> tunes) {
    l_.library.setTunesByTitle(std::move(tunes));
    l_.library.invalidateTuneCatalogCaches();
    l_.library.list().invalidateLibraryGroups();
}

// --- Import ------------------------------------------------------------------------------------

namespace {

/// Continues `future` on `context`'s thread: `next` with its result, or a future that fails as
/// it did. Also when `context` is gone by then, the result fails rather than never finishing.
template <class T, class R>
QFuture<R> continueOnUi(QObject* context, QFuture<T> future,
                        std::function<QFuture<R>(const T&)> next) {
    // Shared, because the two nested continuations both need the promise after this function has
    // returned.
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    whenDone(context, QFuture<void>(future),
             [future, next = std::move(next), promise](std::exception_ptr error) {
                 QFuture<R> step;
                 if (error) {
                     // `next` is not called after a failure; the error goes through the same path
                     // as a failed step, so the promise is settled in one place.
                     step = QtFuture::makeExceptionalFuture<R>(error);
                 } else {
                     try {
                         // `next` may throw before it has a future to return, as `addCompiled`
                         // does once the context is disposed. The catch turns that into a failed
                         // step.
                         step = next(future.result());
                     } catch (...) {
                         step = QtFuture::makeExceptionalFuture<R>(std::current_exception());
                     }
                 }
                 // Taking the future rather than its value makes this run for a failed step too.
                 step.then([promise](QFuture<R> done) {
                     try {
                         if constexpr (std::is_void_v<R>) {
                             // There is no value to read for void, yet this call rethrows the
                             // step's exception. The step has already finished, so it does not
                             // wait.
                             done.waitForFinished();
                         } else {
                             promise->addResult(done.result());
                         }
                     } catch (...) {
                         promise->setException(std::current_exception());
                     }
                     // Reached with a result and with an exception alike; without it the returned
                     // future would stay open.
                     promise->finish();
                 });
             });
    return promise->future();
}

}  // namespace

QFuture<library::UserAbcDraft> ImportedTunes::inspectUserAbc(const QString& text) {
    if (l_.context.isDisposed()) {
        return QtFuture::makeExceptionalFuture<library::UserAbcDraft>(
            std::make_exception_ptr(StateError(unavailableError)));
    }
    // A paste near the length limit takes seconds to check: never on the UI thread. The check
    // runs what the save runs on the draft it proposes (the input check and the compile with
    // the same arguments), so what passes here is saved and plays as written; positions are
    // named in the text as pasted.
    const QString assetPath = QString::fromLatin1(library::TunePaths::userAbc) +
                              QStringLiteral("check.abc");
    return concurrency::runInBackground(
        l_.executor,
        [assetPath](const QString& source) {
            // The length comes first, so an overlong text is refused before the costly checks
            // begin.
            library::UserAbcImport::checkTextLength(source);
            library::UserAbcDraft draft = library::UserAbcImport::inspect(source);
            library::AbcInputCheck::checkNotation(source);
            // The compiled result is thrown away; what counts is whether this throws, which makes
            // the future fail. The asset path is a fixed one used for this check alone.
            library::UserAbcImport::compile({.assetPath = assetPath,
                                             .source = draft.abc(),
                                             .title = draft.title(),
                                             .rhythm = draft.rhythm(),
                                             .meter = draft.meter(),
                                             .key = draft.key(),
                                             .playsAsWritten = true});
            return draft;
        },
        text);
}

// Compiles under a new asset path on the executor, then `addCompiled` puts the tune into the
// library back on the owner. A compile error therefore fails the future before any state has
// changed.
QFuture<ImportedTunes::ImportResult> ImportedTunes::importUserAbc(const ImportRequest& request) {
    if (l_.context.isDisposed()) {
        return QtFuture::makeExceptionalFuture<ImportResult>(
            std::make_exception_ptr(StateError(unavailableError)));
    }
    // The new id is taken here, before the work leaves the calling thread, so the worker needs
    // nothing from the context. The form is the caller's and may differ from what the text's
    // header says.
    const library::UserAbcCompileRequest compile{
        .assetPath = QString::fromLatin1(library::TunePaths::userAbc) + l_.context.newId() +
                     QStringLiteral(".abc"),
        .source = request.source,
        .title = request.title,
        .rhythm = request.rhythm,
        .meter = request.meter,
        .key = request.key,
        .playsAsWritten = true,
    };
    // The compile checks the text; its map is dropped on the worker, and compiled again when a
    // page or a take asks for the tune's score.
    QFuture<Tune> compiled = concurrency::runInBackground(
        l_.executor,
        [](const library::UserAbcCompileRequest& form) {
            return library::UserAbcImport::compile(form).tune();
        },
        compile);
    // Copied because `request` is a reference and the continuation runs after this call has
    // returned.
    const QString wanted = request.title;
    return continueOnUi<Tune, ImportResult>(
        &l_.owner, compiled,
        [this, wanted](const Tune& done) { return addCompiled(done, wanted); });
}

// Adds up the size of the score records the user's own tunes would bring to a backup. A total
// exactly at the limit does not pass it.
bool ImportedTunes::scoresPassBackupLimit(const std::vector<Tune>& tunes) {
    std::size_t bytes = 0;
    for (const Tune& tune : tunes) {
        // Placeholders and tunes of another path family bring no user score, so they are left out
        // of the sum.
        if (tune.isMissing() || tune.pathFamily() != library::TunePathFamily::userAbc) continue;
        bytes += data::backupScoreBytes(library::UserAbcImport::storedRecord(tune));
    }
    return bytes > data::PersonalBackup::maxTextLength;
}

QFuture<ImportedTunes::ImportResult> ImportedTunes::addCompiled(const Tune& compiled,
                                                                const QString& wantedTitle) {
    // Checked again because the context may have been disposed during the compile. Throwing is
    // enough: `continueOnUi` makes a failed future of it.
    if (l_.context.isDisposed()) throw StateError(unavailableError);
    const QString wanted = LibraryState::normalizedTuneTitle(wantedTitle);
    // Looked up before the new tune joins the list, which could otherwise match itself. A title
    // already in use does not stop the import; it is only told in the result.
    const bool existingTitle = std::any_of(
        l_.library.tunes->begin(), l_.library.tunes->end(), [&wanted](const Tune& tune) {
            return LibraryState::normalizedTuneTitle(tune.title()) == wanted;
        });
    // `compiled` belongs to the finished future, so the callbacks below, which run later, need a
    // copy of their own.
    const Tune tune = compiled;
    const QString path = tune.assetPath();
    std::vector<Tune> tunes = *l_.library.tunes;
    tunes.push_back(tune);
    replaceTunes(std::move(tunes));

    auto promise = std::make_shared<QPromise<ImportResult>>();
    promise->start();
    whenDone(&l_.owner, l_.context.persist(),
             [this, promise, tune, path, existingTitle](std::exception_ptr) {
                 // Success is judged by the context's save error; the exception handed to this
                 // callback is ignored.
                 const std::optional<QString> error = l_.context.health().saveError;
                 if (!error) {
                     l_.context.notify();
                     // The backup limit is measured on the list as it is now, with the new tune
                     // and whatever else changed during the write.
                     promise->addResult(ImportResult{existingTitle, tune,
                                                     scoresPassBackupLimit(*l_.library.tunes)});
                     promise->finish();
                     return;
                 }
                 // Taken out again and written again: the failed write may have stored it.
                 std::vector<Tune> tunes = *l_.library.tunes;
                 const QString id = tune.id();
                 // Removes this one tune from the present list instead of putting the old list
                 // back, so changes made during the write stay.
                 std::erase_if(tunes, [&id](const Tune& held) { return held.id() == id; });
                 replaceTunes(std::move(tunes));
                 if (l_.scoreAssets) l_.scoreAssets->forgetUserSource(path);
                 whenDone(&l_.owner, l_.context.persist(),
                          [this, promise, error](std::exception_ptr) {
                              // The import fails with the first error whatever became of this
                              // second write. Listeners are told once the list is back in its
                              // final state.
                              l_.context.notify();
                              promise->setException(
                                  std::make_exception_ptr(StateError(error->toStdString())));
                              promise->finish();
                          });
             });
    return promise->future();
}

// --- Edits -------------------------------------------------------------------------------------

QFuture<void> ImportedTunes::updateImportedAbc(const Tune& tune, const QString& abc,
                                               bool saveAsNewTune) {
    if (l_.context.isDisposed()) {
        return QtFuture::makeExceptionalFuture<void>(
            std::make_exception_ptr(StateError(unavailableError)));
    }
    // A new tune comes from the text alone: `tune` is neither read nor changed on this path, and
    // its title, rhythm, meter and key are those of the draft.
    if (saveAsNewTune) {
        // The text's own header gives the form; the import compiles it on the executor.
        QFuture<library::UserAbcDraft> checked = concurrency::runInBackground(
            l_.executor, [](const QString& text) { return library::UserAbcImport::inspect(text); },
            abc);
        return continueOnUi<library::UserAbcDraft, void>(
            &l_.owner, checked, [this, abc](const library::UserAbcDraft& draft) {
                // The conversion to `QFuture<void>` drops the import's result and keeps its
                // failure.
                return QFuture<void>(importUserAbc({.title = draft.title(),
                                                    .source = abc,
                                                    .rhythm = draft.rhythm(),
                                                    .meter = draft.meter(),
                                                    .key = draft.key()}));
            });
    }
    // The tune's own asset path and reference number go into the compile, since `replaceInPlace`
    // has to find the tune again by the id of the result. The form is read from the new text, so
    // an edited title header renames the tune.
    QFuture<Tune> compiled = concurrency::runInBackground(
        l_.executor,
        [](const QString& text, const QString& assetPath, const QString& reference) {
            const library::UserAbcDraft draft = library::UserAbcImport::inspect(text);
            return library::UserAbcImport::compile({
                .assetPath = assetPath,
                .source = text,
                .title = draft.title(),
                .rhythm = draft.rhythm(),
                .meter = draft.meter(),
                .key = draft.key(),
                .storedReference = reference,
                // As the import's check and save: an edit saved in place plays as written.
                .playsAsWritten = true,
            })
                .tune();
        },
        abc, tune.assetPath(), tune.referenceNumber());
    return continueOnUi<Tune, void>(&l_.owner, compiled, [this](const Tune& edited) {
        if (l_.context.isDisposed()) throw StateError(unavailableError);
        // The task's own failure decides: an earlier save error stays until a full write.
        auto failure = std::make_shared<std::exception_ptr>();
        // The replacement joins the context's queue, so it takes its turn with the writes enqueued
        // before it and reads the state they leave behind.
        const QFuture<void> job = l_.context.enqueue([this, edited, failure] {
            QFuture<void> replaced;
            try {
                replaced = replaceInPlace(edited);
            } catch (...) {
                // `replaceInPlace` throws its refusals and returns its write failures. Both become
                // a failed future here, so `finallyRun` sees them the same way.
                replaced = QtFuture::makeExceptionalFuture<void>(std::current_exception());
            }
            return finallyRun(&l_.owner, replaced,
                              [failure](std::exception_ptr error) { *failure = error; });
        });
        return thenRun(&l_.owner, job, [this, failure] {
            // Whatever the failure was, the caller gets a StateError with its text. Listeners are
            // notified only after a success.
            if (*failure) throw StateError(describeFailure(*failure).toStdString());
            l_.context.notify();
            return ready();
        });
    });
}

// Does nothing when no take exists or when the take's set lacks the tune. A running preview is
// ended through the preview state, which started it, and other playback directly.
void ImportedTunes::stopTakeWithTune(const Tune& tune) {
    const std::shared_ptr<const TradSet> take = l_.playback.currentSet();
    if (!take || !setContainsTune(*take, tune)) return;
    if (l_.previews.previewing) {
        l_.previews.stopPreview();
    } else {
        l_.playback.stop();
    }
}

// Works in a fixed order: refuse, stop the take, write the store, then replace the copies in
// memory. Its refusals are thrown and not returned, so the caller has to catch.
QFuture<void> ImportedTunes::replaceInPlace(const Tune& edited) {
    config::PreferenceStore* store = l_.context.preferences();
    const std::optional<Tune> current = l_.library.tuneForId(edited.id());
    // Needs a store to write to and a tune that is still in the library as the user's own; it may
    // have been deleted while the new text compiled.
    if (store == nullptr || !current || !LibraryState::isUserTune(*current)) {
        throw StateError(unavailableError);
    }
    // The code below does not touch the saved sets, so a tune that one of them holds cannot be
    // replaced here.
    if (importedTuneUsedInSavedSet(*current)) throw StateError(usedInSetError);
    stopTakeWithTune(*current);

    const QString id = edited.id();
    json::Json records = json::Json::array();
    // The key holds the imported tunes as one array, so the whole array is written again with the
    // one record exchanged in its place.
    for (const Tune& tune : l_.library.catalogIndex().importedTunes()) {
        records.push_back(library::UserAbcImport::storedRecord(tune.id() == id ? edited : tune));
    }
    // Comes before any change to the library: when the store refuses, the throw leaves the old
    // tune in place both in memory and in storage.
    if (!store->set(QString::fromLatin1(keys::userAbc),
                    QString::fromStdString(json::dumpCompact(records)))) {
        throw StateError(notSavedError);
    }

    std::vector<Tune> tunes = *l_.library.tunes;
    for (Tune& tune : tunes) {
        if (tune.id() == id) tune = edited;
    }
    replaceTunes(std::move(tunes));
    PracticeSession& practice = l_.practice;
    // A set carries its own copy of each tune, so replacing the tune in the library does not reach
    // it. Practice set, practice queue, player queue and editing session are therefore gone
    // through one by one.
    if (auto set = withEditedTune(practice.practiceSet, edited)) practice.practiceSet = *set;
    for (TradSet& queued : practice.practiceQueue) {
        if (auto set = withEditedTune(queued, edited)) queued = *set;
    }
    player::PlayerState& player = l_.player;
    if (player.playerQueue) {
        // The queue is shared as a constant list. It is copied, changed and installed as a new
        // one, and whoever still holds the old pointer sees the old list unchanged.
        std::vector<PlayerQueueBlock> blocks = *player.playerQueue;
        bool changed = false;
        for (PlayerQueueBlock& block : blocks) {
            std::optional<TradSet> set = withEditedTune(block.set(), edited);
            if (!set) continue;
            // A block for a single tune takes the edited tune's title, while a set block is given
            // none. No entry ids are passed, since the number and order of entries stay the same.
            const std::optional<QString> title =
                block.isSet() ? std::nullopt : std::optional<QString>(edited.title());
            block = block.withSet(std::move(*set), std::nullopt, title);
            changed = true;
        }
        if (changed) {
            player.playerQueue =
                std::make_shared<const std::vector<PlayerQueueBlock>>(std::move(blocks));
        }
    }
    auto& session = l_.setEditing.activeSetEditingSession;
    if (session) {
        const std::optional<TradSet> initial = withEditedTune(session->initial(), edited);
        const std::optional<TradSet> draft = withEditedTune(session->draft(), edited);
        // The tune may be in the initial set, the draft or both. The half without it is carried
        // over unchanged, and the identifier stays.
        if (initial || draft) {
            session = ActiveSetEditingSession(initial.value_or(session->initial()),
                                              draft.value_or(session->draft()),
                                              session->identifier());
        }
    }
    // What was compiled of the old text goes; the new text compiles when asked for.
    if (l_.scoreAssets) l_.scoreAssets->forgetUserSource(edited.assetPath());
    l_.library.syncScoreAssetScope();
    // The player's write decides the outcome: its failure reaches the caller of
    // `updateImportedAbc`.
    return player.persistPlayerState();
}

// --- Deletion ----------------------------------------------------------------------------------

QFuture<bool> ImportedTunes::deleteImportedTune(const Tune& tune, bool removeReferences) {
    // The answer is a plain bool: false stands for a refusal as well as for a deletion that was
    // undone because it could not be saved.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const auto answer = [promise](bool deleted) {
        promise->addResult(deleted);
        promise->finish();
    };
    // Waits for the work already queued, such as an edit in place, so that the snapshots below are
    // not taken in the middle of it.
    whenDone(&l_.owner, l_.context.drained(), [this, tune, removeReferences,
                                            answer](std::exception_ptr) {
        // Looked up again by id, because the tune passed in may have been edited or removed during
        // the wait. From here on `current` is used.
        const std::optional<Tune> current = l_.library.tuneForId(tune.id());
        if (!current || !LibraryState::isUserTune(*current)) return answer(false);
        // Without leave to remove references, a tune in use is kept and the answer is false.
        if (!removeReferences && importedTuneIsReferenced(*current)) return answer(false);
        const std::shared_ptr<const TradSet> take = l_.playback.currentSet();
        // A tune in the running preview is not deleted, even when its references may be removed.
        if (l_.previews.previewing && take && setContainsTune(*take, *current)) {
            return answer(false);
        }

        FavoritesState& favorites = l_.favorites;
        SavedCollections& collections = l_.collections;
        // What the deletion is about to change is kept for the way back. The tune list needs just
        // its pointer, since it is replaced as a whole; the collections and favourites are changed
        // in place and have to be copied.
        const LibraryState::TuneList previousTunes = l_.library.tunes;
        auto previousSets = collections.savedSets;
        auto previousLists = collections.savedLists;
        auto previousFavorites = favorites.favorites;
        auto previousLevels = favorites.learningLevels;
        auto previousRatings = favorites.ratingOverrides;

        const QString id = current->id();
        // Favourites and learning levels are stored under the favourite key, ratings under the
        // tune's id, so both are needed.
        const QString key = FavoritesState::favoriteKey(*current);
        favorites.favorites.remove(key);
        eraseKey(favorites.learningLevels, key);
        eraseKey(favorites.ratingOverrides, id);
        std::vector<Tune> tunes = *l_.library.tunes;
        std::erase_if(tunes, [&id](const Tune& held) { return held.id() == id; });
        if (removeReferences) {
            // A set loses each entry of the tune and keeps its own id, so what refers to the set
            // by id still finds it.
            for (SavedTradSet& saved : collections.savedSets) {
                if (setContainsTune(saved.set(), *current)) {
                    saved = SavedTradSet(saved.id(), withoutImportedTune(saved.set(), *current));
                }
            }
            // Runs after the loop, when the sets left without entries are known. It may remove
            // saved lists too, which is why they are among the copies taken above.
            if (l_.removeEmptySavedCollections) l_.removeEmptySavedCollections();
        }
        // The list is replaced first, since the favourite tunes and the score scope updated next
        // have to follow the new list.
        replaceTunes(std::move(tunes));
        favorites.invalidateFavoriteTunes();
        l_.library.syncScoreAssetScope();

        // The copies are captured by value and the lambda is mutable so that they can be moved
        // back on failure.
        whenDone(&l_.owner, l_.context.persist(), [=, this](std::exception_ptr) mutable {
            if (!l_.context.health().saveError) {
                // Practice, player and drafts are touched only once the deletion is saved, because
                // the undo below does not cover them.
                const QFuture<void> references =
                    removeReferences ? removeImportedTuneReferences(*current) : ready();
                // The error is not looked at: the tune is already gone from the saved library, so
                // the answer is true even when one of these writes failed.
                whenDone(&l_.owner, references, [this, current, answer](std::exception_ptr) {
                    if (l_.scoreAssets) l_.scoreAssets->forgetUserSource(current->assetPath());
                    l_.context.notify();
                    answer(true);
                });
                return;
            }
            l_.collections.savedSets = std::move(previousSets);
            l_.collections.savedLists = std::move(previousLists);
            l_.favorites.favorites = std::move(previousFavorites);
            l_.favorites.learningLevels = std::move(previousLevels);
            l_.favorites.ratingOverrides = std::move(previousRatings);
            // Puts back the very list of before, which is sorted already. The caches are therefore
            // dropped by hand here instead of going through `replaceTunes`.
            l_.library.tunes = previousTunes;
            l_.library.invalidateTuneCatalogCaches();
            l_.library.list().invalidateLibraryGroups();
            l_.favorites.invalidateFavoriteTunes();
            l_.library.syncScoreAssetScope();
            // Written again, because the failed write may have stored part of the deletion. The
            // answer stays false whatever this write does.
            whenDone(&l_.owner, l_.context.persist(), [this, answer](std::exception_ptr) {
                l_.context.notify();
                answer(false);
            });
        });
    });
    return promise->future();
}

// Changes the state in memory at once and collects the writes that follow from it; the returned
// future stands for those writes.
QFuture<void> ImportedTunes::removeImportedTuneReferences(const Tune& tune) {
    std::vector<QFuture<void>> writes;
    PracticeSession& practice = l_.practice;
    const auto& queue = practice.practiceQueue;
    // One set with the tune is enough to clear the whole practice workspace. The practice set is
    // trimmed by itself only when the queue does not hold the tune.
    if (std::any_of(queue.begin(), queue.end(),
                    [&tune](const TradSet& set) { return setContainsTune(set, tune); })) {
        ++practice.practiceSessionRevision;
        practice.practiceSwitchKeepsPlaying = false;
        // Stops the sound only if it is practice that plays, not a preview or the player.
        if (!l_.previews.previewing && practice.mainMode == MainMode::practice) {
            l_.playback.stop();
        }
        practice.clearPracticeWorkspace();
        writes.push_back(practice.persistWorkspace());
    } else if (setContainsTune(practice.practiceSet, tune)) {
        practice.practiceSet = withoutImportedTune(practice.practiceSet, tune);
    }

    // The player is written and its now-playing display refreshed only when a block really
    // changed.
    if (removeFromPlayerQueue(tune)) {
        writes.push_back(l_.player.persistPlayerState());
        l_.player.syncPlayerNowPlaying(true);
    }

    SetEditingState& editing = l_.setEditing;
    // The stored record is tested as well, since it can name the tune while no session is active
    // in memory.
    if (activeDraftUsesImportedTune(tune) ||
        storedDraftUsesImportedTune(keys::activeSetEditing, tune)) {
        writes.push_back(editing.clearActiveSetEditingSession());
    }
    // Clearing the session leaves the set draft under its own key, so that draft is tested and
    // removed separately.
    if (storedDraftUsesImportedTune(keys::setDraft, tune)) {
        writes.push_back(editing.clearSetEditorDraft());
    }
    QFuture<void> all = ready();
    for (const QFuture<void>& write : writes) {
        // The writes have already been asked for; the loop merely joins their futures into one, in
        // the order they were added.
        all = thenRun(&l_.owner, all, [write] { return write; });
    }
    return all;
}

// Returns false when no block holds the tune, with the player left as it was. Otherwise it
// rebuilds the queue and then moves the position, priority list, history and shuffle order over to
// it.
bool ImportedTunes::removeFromPlayerQueue(const Tune& tune) {
    player::PlayerState& player = l_.player;
    if (!player.playerQueue) return false;
    const std::vector<PlayerQueueBlock>& queue = *player.playerQueue;
    const auto holds = [&tune](const PlayerQueueBlock& block) {
        return setContainsTune(block.set(), tune);
    };
    if (std::none_of(queue.begin(), queue.end(), holds)) return false;

    // Taken before the queue changes: the cursor names block and entry by id, which still works
    // once the indexes have shifted.
    const std::optional<PlayerCursor> cursor = player.currentPlayerCursor();
    const int oldIndex = player.playerBlockIndex;
    const bool ownsPlayback = player.playerActive && l_.practice.mainMode == MainMode::player;
    // The index is checked against the queue before use. Playback stops only when the player is
    // the one playing and its current block holds the tune; a change in another block lets it go
    // on.
    if (ownsPlayback && oldIndex >= 0 && oldIndex < std::ssize(queue) && holds(queue[oldIndex])) {
        player.playerActive = false;
        l_.playback.stop();
    }

    const QString id = tune.id();
    std::vector<PlayerQueueBlock> blocks;
    for (const PlayerQueueBlock& block : queue) {
        if (!holds(block)) {
            blocks.push_back(block);
            continue;
        }
        std::vector<SetEntry> kept;
        // Runs in step with `kept`, so the entries that remain keep their ids, by which the cursor
        // and the loop refer to them. `i` counts in the old block.
        std::vector<QString> keptIds;
        const auto& entries = block.set().entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].tune().id() == id) continue;
            kept.push_back(entries[i]);
            keptIds.push_back(block.entryIdAt(static_cast<long long>(i)));
        }
        // A block left without entries is dropped, not kept empty.
        if (kept.empty()) continue;
        blocks.push_back(
            block.withSet(block.set().copyWith({.entries = std::move(kept)}), std::move(keptIds)));
    }

    int index = -1;
    if (cursor) {
        for (std::size_t i = 0; i < blocks.size() && index < 0; ++i) {
            // Finds the current block by id in the new list. With blocks P, Q, R and Q current at
            // 1, dropping P gives index 0 for Q.
            if (blocks[i].id() == cursor->queueItemId()) index = static_cast<int>(i);
        }
    }
    // -1 when the current block is gone, and negative as well when the block stayed but the entry
    // was removed. The cursor is read only when `index` was found through it.
    const int entry = index >= 0 ? player::PlayerState::entryIndex(blocks[index],
                                                                   cursor->entryId())
                                 : -1;
    // With its block gone, the player keeps its place by number: index 2 with two blocks left
    // becomes 1, while index 0 stays 0 and so points to the next block. An empty queue gives 0 and
    // no item id.
    if (index < 0) index = blocks.empty() ? 0 : std::clamp(oldIndex, 0, int(blocks.size()) - 1);
    player.playerBlockIndex = index;
    player.playerQueueItemId =
        blocks.empty() ? std::nullopt : std::optional<QString>(blocks[index].id());
    player.playerTuneIndex = std::max(entry, 0);
    // The position and the loop belong to the entry that was playing. They survive when that entry
    // is still there and start afresh when it is not.
    if (entry < 0) {
        player.setPlayerPosition(0.0);
        player.playerLoopEntryId.reset();
    }
    // Installed before the steps below, which ask the player whether a block or a cursor still
    // exists and need the answer for the new queue. `queue` refers to the old list and must not be
    // used after this.
    player.playerQueue = std::make_shared<const std::vector<PlayerQueueBlock>>(std::move(blocks));

    if (player.playerPriorityNextIds) {
        std::vector<QString> next;
        // Ids of dropped blocks are taken out and the rest keep their order. An absent list stays
        // absent.
        for (const QString& blockId : *player.playerPriorityNextIds) {
            if (player.findBlock(blockId)) next.push_back(blockId);
        }
        player.playerPriorityNextIds = std::make_shared<const std::vector<QString>>(next);
    }
    if (player.playerHistory) {
        std::vector<PlayerCursor> history;
        // A past cursor goes when its block or its entry can no longer be found.
        for (const PlayerCursor& past : *player.playerHistory) {
            if (player.cursorExists(past)) history.push_back(past);
        }
        player.playerHistory = std::make_shared<const std::vector<PlayerCursor>>(history);
    }
    // The shuffled order is held only in shuffle order; there it must name every block left.
    if (player.playerOrderMode != player::PlayerOrderMode::normal) {
        player.reconcilePlayerShuffleOrder();
    }
    return true;
}

// --- Reference tests ---------------------------------------------------------------------------

bool ImportedTunes::setContainsTune(const TradSet& set, const Tune& tune) {
    // Compares by id and not by content, so an older copy of an edited tune still counts as the
    // same tune.
    const QString id = tune.id();
    return std::any_of(set.entries().begin(), set.entries().end(),
                       [&id](const SetEntry& entry) { return entry.tune().id() == id; });
}

// Removes each occurrence of the tune and may give back a set without entries; the caller decides
// what becomes of that one.
TradSet ImportedTunes::withoutImportedTune(const TradSet& set, const Tune& tune) {
    const QString id = tune.id();
    std::vector<SetEntry> kept;
    for (const SetEntry& entry : set.entries()) {
        if (entry.tune().id() != id) kept.push_back(entry);
    }
    return set.copyWith({.entries = std::move(kept)});
}

// Answers for saved sets alone. It decides whether a tune can be edited in place and is one part
// of `importedTuneIsReferenced`.
bool ImportedTunes::importedTuneUsedInSavedSet(const Tune& tune) const {
    const auto& sets = l_.collections.savedSets;
    return std::any_of(sets.begin(), sets.end(), [&tune](const SavedTradSet& saved) {
        return setContainsTune(saved.set(), tune);
    });
}

// The set the session started from counts as well as the draft, since the session keeps its own
// copy of both.
bool ImportedTunes::activeDraftUsesImportedTune(const Tune& tune) const {
    const auto& session = l_.setEditing.activeSetEditingSession;
    return session &&
           (setContainsTune(session->initial(), tune) || setContainsTune(session->draft(), tune));
}

// Looks through memory first and parses the stored drafts last, so the costlier tests run only
// when the others found nothing. Favourites, levels and ratings are not counted as references: a
// deletion removes them without asking.
bool ImportedTunes::importedTuneIsReferenced(const Tune& tune) const {
    const auto& queue = l_.practice.practiceQueue;
    const auto holds = [&tune](const TradSet& set) { return setContainsTune(set, tune); };
    const player::PlayerState::Queue& blocks = l_.player.playerQueue;
    return importedTuneUsedInSavedSet(tune) || std::any_of(queue.begin(), queue.end(), holds) ||
           (blocks && std::any_of(blocks->begin(), blocks->end(),
                                  [&holds](const PlayerQueueBlock& block) {
                                      return holds(block.set());
                                  })) ||
           activeDraftUsesImportedTune(tune) ||
           storedDraftUsesImportedTune(keys::activeSetEditing, tune) ||
           storedDraftUsesImportedTune(keys::setDraft, tune);
}

// A text that does not parse mentions nothing, so a damaged draft neither holds up a deletion nor
// gets cleared because of it.
bool ImportedTunes::jsonTextMentionsTune(const QString& text, const Tune& tune) {
    try {
        // Id and asset path are both given, so a record that names the tune by either one is
        // found.
        return mentions(json::parse(text), tune.id(), tune.assetPath());
    } catch (const ReelVaneError&) {
        return false;
    }
}

// Searches the raw stored text instead of decoding the draft, so no tune has to be resolved for
// the answer. Without a store or a value under `key` it is false.
bool ImportedTunes::storedDraftUsesImportedTune(const char* key, const Tune& tune) const {
    const config::PreferenceStore* store = l_.context.preferences();
    if (store == nullptr) return false;
    const std::optional<QString> text = StoredPreferences(*store).text(key);
    return text && jsonTextMentionsTune(*text, tune);
}

}  // namespace reelvane::state
