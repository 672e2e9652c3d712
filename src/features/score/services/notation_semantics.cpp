/*
 * Adds beam groups to catalogue score maps by matching each measure of a map against the bars
 * stored for its tune in an SQLite database. enrich first waits for open, which unpacks and opens
 * the database once and shares that one result. On a background worker it then reads the tune's
 * row, compares the hash of the map's ABC text, decodes the bars and hands them to apply. apply
 * cuts the event list into measures, turns each into a text signature and looks that up among the
 * bars. Where a step finds nothing usable, the incoming map is passed on, so the caller still has
 * a map to show.
 */
#include "features/score/services/notation_semantics.h"

#include "core/concurrency/background.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/json.h"
#include "core/foundation/sqlite_database.h"
#include "core/platform/asset_bundle.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/playback_map.h"
#include "features/library/services/packed_json_asset_loader.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>
#include <mutex>
#include <string_view>
#include <utility>

namespace reelvane::score {

namespace {

using Json = nlohmann::ordered_json;
using library::EventKey;
using library::MapKey;

constexpr const char* kLibraryPrefix = "library-db/";
// The fixed tag in the unpacked file's name; a file of that name is used as it is.
constexpr const char* kDatabaseFile =
    "notation_abcjs_6_5_2_67c974d90ccc94dfdd85d7175a92569066456ff77dde49307e8ec46e86bb03bd.db";
// The column order matters: row() reads the hash as column 0 and the bars as column 1.
constexpr const char* kQuery = "SELECT source_hash, bars FROM notation WHERE asset = ?";

}  // namespace

/// The opened notation database. Its one connection is used by one worker at a time.
class NotationDatabase {
public:
    // The bars are still gzip-packed JSON here; enrich unpacks them after the lock has been
    // released.
    struct Row {
        QString sourceHash;
        QByteArray bars;
    };

    explicit NotationDatabase(const QString& path) : connection_(path, "notation database") {}

    /// The first row of the asset; none when there is none. The asset is bound as a value.
    std::optional<Row> row(const QString& asset) {
        // Taken before the statement is made, so the statement is destroyed while the lock is
        // still held and the next worker finds the connection idle.
        const std::lock_guard lock(mutex_);
        sqlite::Statement query(connection_, kQuery);
        query.bind(1, asset);
        if (!query.step()) return std::nullopt;
        return Row{query.text(0, "source_hash"), query.blob(1, "bars")};
    }

private:
    std::mutex mutex_;
    sqlite::Connection connection_;
};

namespace detail {

// A quarter note C4 gives "1000000:0", since 4 × 7 + 0 − 28 = 0; followed by an eighth rest the
// measure reads "1000000:0;500000:". A quarter chord of E4 and G4 gives "1000000:2,4". The caller
// keeps first ≤ end ≤ events.size(), as the indices are not checked here.
std::optional<std::string> measureSignature(const Json& events, std::size_t first,
                                            std::size_t end) {
    static constexpr std::string_view steps = "CDEFGAB";
    std::string signature;
    for (std::size_t i = first; i < end; ++i) {
        const Json& event = events[i];
        if (i > first) signature += ';';
        const double duration = library::RecordRead::number(event, EventKey::durationQuarter);
        // Rounding to whole millionths gives nearly equal durations the same text: a triplet
        // eighth of 0.3333333 quarters is written as 333333.
        signature += std::to_string(std::llround(duration * 1'000'000.0));
        signature += ':';
        const Json* stepList = json::find(event, EventKey::pitchSteps);
        const Json* octaveList = json::find(event, EventKey::pitchOctaves);
        // A rest still leaves its duration and colon, so it counts as an event of the measure; its
        // octaves are not looked at.
        if (stepList == nullptr || stepList->is_null() || stepList->empty()) continue;
        // Steps and octaves are paired by index, so lists of different length cannot be read; one
        // such event gives up the whole measure.
        if (!stepList->is_array() || octaveList == nullptr || !octaveList->is_array() ||
            octaveList->size() != stepList->size())
            return std::nullopt;
        for (std::size_t p = 0; p < stepList->size(); ++p) {
            const Json& step = (*stepList)[p];
            const Json& octave = (*octaveList)[p];
            if (!step.is_string() || !octave.is_number()) return std::nullopt;
            const std::string& letter = step.get_ref<const std::string&>();
            const std::size_t place =
                letter.size() == 1 ? steps.find(letter[0]) : std::string::npos;
            // Only a single capital letter from the step list has a place: "C#" or "c" ends here.
            if (place == std::string::npos) return std::nullopt;
            // Fractions of an octave are cut off towards zero, so 4.9 counts as 4. Pitches below
            // C4 come out negative: B3 is 3 × 7 + 6 − 28 = −1.
            const auto octaveNumber = static_cast<long long>(std::trunc(octave.get<double>()));
            if (p > 0) signature += ',';
            signature += std::to_string(octaveNumber * 7 + static_cast<long long>(place) - 28);
        }
    }
    return signature;
}

// Writes the unpacked database beside its final name and renames it into place once the disk
// holds all of it, so a reader never sees a partly written file (a file of that name is used as
// it is at every later start); the temporary name is unique, so two running copies of the
// program cannot write into one temporary file.
QString writeNotationDatabase(const QString& path, const QByteArray& packed) {
    const QByteArray bytes = library::PackedJsonAsset::gunzip(packed);
    QString error;
    if (!files::writeAtomically(path, bytes, &error)) {
        throw StateError("Cannot write the notation database " + path.toStdString() + ": " +
                         error.toStdString());
    }
    return path;
}

}  // namespace detail

NotationSemantics::NotationSemantics(platform::AssetBundle& assets, concurrency::Executor& executor,
                                     QString databasesFolder)
    : assets_(&assets), executor_(&executor), folder_(std::move(databasesFolder)) {}

NotationSemantics::~NotationSemantics() = default;

QString NotationSemantics::databasePath(const QString& databasesFolder) {
    return databasesFolder + u'/' + QLatin1String(kDatabaseFile);
}

QFuture<std::shared_ptr<NotationDatabase>> NotationSemantics::open() {
    // Tested and set without a lock, which relies on calls coming from the UI thread alone. The
    // completion is stored before the work is done, so calls made meanwhile join the same opening.
    if (!opened_)
        opened_ =
            concurrency::SharedCompletion<std::shared_ptr<NotationDatabase>>::from(unpackAndOpen());
    return opened_->future();
}

QFuture<std::shared_ptr<NotationDatabase>> NotationSemantics::unpackAndOpen() {
    using Database = std::shared_ptr<NotationDatabase>;
    // Copied out of the members so that the steps below need not capture this object; they still
    // use the bundle and the executor through pointers.
    const QString folder = folder_;
    const QString path = databasePath(folder_);
    platform::AssetBundle* assets = assets_;
    concurrency::Executor* executor = executor_;
    return concurrency::runInBackground(*executor,
                                        [folder, path] {
                                            // The folder is made before the file is looked for, so
                                            // the later write has a directory to go to.
                                            QDir().mkpath(folder);
                                            return QFileInfo::exists(path);
                                        })
        .then(QtFuture::Launch::Sync,
              [assets, executor, path](bool exists) -> QFuture<Database> {
                  const auto openAt = [](const QString& file) {
                      return std::make_shared<NotationDatabase>(file);
                  };
                  // This step runs on whichever thread finished the previous one, so opening the
                  // file is handed to the executor again.
                  if (exists) return concurrency::runInBackground(*executor, openAt, path);
                  return library::loadPackedAsset<Database>(
                      library::assetBytesOf(*assets), *executor, QString::fromLatin1(assetKey),
                      [path, openAt](const QByteArray& packed) {
                          return openAt(detail::writeNotationDatabase(path, packed));
                      });
              })
        .unwrap();
}

QFuture<ScoreSource> NotationSemantics::enrich(const QString& asset, ScoreSource map) {
    // Answered without touching the database, so the first unpacking waits until a library tune
    // with a map asks for it.
    if (!asset.startsWith(QLatin1String(kLibraryPrefix)) || !map)
        return QtFuture::makeReadyFuture(std::move(map));
    concurrency::Executor* executor = executor_;
    // The inner catch handles a failed query, unpacking or parse; the onFailed at the end of the
    // chain handles a database that could not be opened.
    return open()
        .then(QtFuture::Launch::Sync,
              [executor, asset, map](std::shared_ptr<NotationDatabase> database) {
                  return concurrency::runInBackground(*executor, [database, asset, map] {
                      try {
                          const std::optional<NotationDatabase::Row> row = database->row(asset);
                          if (!row) return map;
                          const std::optional<std::string> abc =
                              json::optString(*map, MapKey::sourceAbc);
                          // The stored bars belong to one exact ABC text. If the map was compiled
                          // from another text, or carries none to compare, it stays as it is.
                          if (!abc || hashes::sha256HexOfText(QString::fromStdString(*abc)) !=
                                          row->sourceHash)
                              return map;
                          const QByteArray bars = library::PackedJsonAsset::gunzip(row->bars);
                          const nlohmann::json decoded = json::parseUnordered(
                              std::string_view(bars.constData(), std::size_t(bars.size())));
                          if (!decoded.is_object()) return map;
                          return apply(map, decoded);
                      } catch (const std::exception&) {
                          return map;  // enrichment degrades to the map as compiled
                      }
                  });
              })
        .unwrap()
        .onFailed([map] { return map; });
}

// With `bars` holding "500000:0;500000:1": [1, 1], a measure of the eighth notes C4 and D4 gets
// the value 1 in both events. Measures without a matching signature are copied unaltered.
ScoreSource NotationSemantics::apply(const ScoreSource& map, const nlohmann::json& bars) {
    if (!map || !map->is_object()) return map;
    const Json* events = json::find(*map, MapKey::events);
    if (events == nullptr || !events->is_array()) return map;

    Json copied(Json::value_t::array);
    auto& list = copied.get_ref<Json::array_t&>();
    list.reserve(events->size());
    // Stands for a missing measure start and must outlive the lambda, which returns a reference to
    // it. Neighbouring events without a start compare equal and so form one measure.
    const Json null;
    const auto measureStart = [&null](const Json& event) -> const Json& {
        const Json* start =
            event.is_object() ? json::find(event, EventKey::measureStartQuarter) : nullptr;
        return start != nullptr ? *start : null;
    };
    int matched = 0;
    for (std::size_t first = 0; first < events->size();) {
        std::size_t end = first + 1;
        // Only neighbours are joined: a start that comes back later in the list opens a new
        // measure.
        while (end < events->size() &&
               measureStart((*events)[end]) == measureStart((*events)[first]))
            ++end;
        // Copied before the lookup, so unrecognised measures are kept too and an index into the
        // copy equals the index into the source events.
        for (std::size_t i = first; i < end; ++i) list.push_back((*events)[i]);
        std::optional<std::string> signature;
        try {
            signature = detail::measureSignature(*events, first, end);
        } catch (const ReelVaneError&) {
            signature.reset();  // an event that is not a record is never recognised
        }
        const auto found = signature ? bars.find(*signature) : bars.end();
        // One value per event is required; the size check also keeps the index i - first within
        // the stored array.
        if (found != bars.end() && found->is_array() && found->size() == end - first) {
            for (std::size_t i = first; i < end; ++i) {
                if (list[i].is_object()) list[i][EventKey::beamGroup] = Json((*found)[i - first]);
            }
            ++matched;
        }
        first = end;
    }
    if (matched == 0) return map;

    Json result(Json::value_t::object);
    auto& members = result.get_ref<Json::object_t&>();
    const auto& old = map->get_ref<const Json::object_t&>();
    members.reserve(old.size() + 2);
    Json notation{{"source", rendererName}, {"revision", 1}, {"matched_bars", matched}};
    // Members keep their order and are replaced where they stand; the flags tell which still have
    // to be appended. {"events": …, "schema": 3} becomes {"events": …, "schema": 4, "notation":
    // …}, which is why room for two more was reserved.
    bool schemaSet = false;
    bool notationSet = false;
    for (const auto& [key, value] : old) {
        if (key == MapKey::events) {
            json::appendMember(members, key, std::move(copied));
        } else if (key == MapKey::schema) {
            json::appendMember(members, key, enrichedSchema);
            schemaSet = true;
        } else if (key == MapKey::notation) {
            json::appendMember(members, key, std::move(notation));
            notationSet = true;
        } else {
            json::appendMember(members, key, value);
        }
    }
    if (!schemaSet) json::appendMember(members, MapKey::schema, enrichedSchema);
    if (!notationSet) json::appendMember(members, MapKey::notation, std::move(notation));
    return std::make_shared<const Json>(std::move(result));
}

}  // namespace reelvane::score
