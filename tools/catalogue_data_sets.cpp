/*
 * Packs the side data of a finished catalogue as gzip-compressed JSON, and gives a change log as
 * plain JSON. `files` asks `publishers` for the collection and transcriber behind the versions and
 * `catalogueSets` for the tunebook's pages, then passes each result through `gzipJson`. Ids are
 * copied from the content as they stand, so the catalogue must have its final ids before any of
 * this runs. Versions point at their collections, which must still exist at that time.
 */
#include "catalogue_data_sets.h"

#include <QRegularExpression>

#include <map>

#include "core/foundation/errors.h"
#include "core/foundation/text.h"
#include "features/library/data/catalogue/packed_json_asset.h"

namespace reelvane::tools {
namespace {

// Must equal the folder of the tunebook's row in `CatalogueSources::collections()`; with any other
// text no record matches and the sets come out empty.
constexpr auto kTunebook = u"tunebook";

/// gzip with zlib's fixed header (no time, no name), so equal JSON gives equal bytes.
QByteArray gzipJson(const json::Json& value) {
    return library::PackedJsonAsset::gzip(json::dumpCompact(value));
}

/// A tunebook record number: edition, page and place on the page (10802: edition 1, page 8,
/// second tune); the set is the number without the place.
std::optional<int> tunebookNumber(const QString& reference) {
    bool ok = false;
    const int number = reference.toInt(&ok);
    // Below 100 the division by 100 would give set 0. An empty reference or one such as "12a"
    // fails in `toInt` and gives no number either.
    return ok && number >= 100 ? std::optional(number) : std::nullopt;
}

// JSON object keys are text, so ids inside the arrays are written as text too and compare equal to
// the keys.
std::string idText(int id) { return std::to_string(id); }

// Gives "collection (person)" when both are known, the one that is known otherwise, and an empty
// string for neither, which `publishers` skips.
QString publisherName(const CatalogueVersion& version) {
    const QString collection = version.collection ? version.collection->name : QString();
    const QString person = CatalogueDataSets::transcriberName(version.transcriber);
    if (person.isEmpty()) return collection;
    return collection.isEmpty() ? person : collection + QStringLiteral(" (") + person + u')';
}

}  // namespace

// Works by elimination: each Z: line is stripped of what cannot be a name, cut at commas, and each
// piece is kept if what remains has the shape of a name.
QString CatalogueDataSets::transcriberName(const QString& field) {
    using Pattern = QRegularExpression;
    static const Pattern quotes(QStringLiteral("[\"\\x{201C}\\x{201D}]"));
    // The last alternative needs text directly on both sides of the colon and a later dot, so a
    // label with a blank after its colon stays for `lead` to remove.
    static const Pattern addresses(
        QStringLiteral("<[^>]*>|\\([^)]*[@:][^)]*\\)|\\S*@\\S*|\\S+:\\S+\\.\\S+"));
    // A version number is required, so a word that merely begins with "abc" is left alone.
    static const Pattern software(QStringLiteral("\\b(?:abc\\w*|abcmus)\\s*[0-9][0-9.]*"),
                                  Pattern::CaseInsensitiveOption);
    static const Pattern dates(
        QStringLiteral("\\b\\d{1,4}[/-]\\d{1,2}(?:[/-]\\d{0,4})?|\\b\\d{4,}\\b"));
    // The word boundary keeps names whole: "By" is cut from "By: ", but not from "Byron".
    static const Pattern lead(
        QStringLiteral(
            "^(?:(?:transcribed|contributed|transcription|encoded|entered)(?:\\s+by)?|by)\\b"
            "\\s*:?\\s*"),
        Pattern::CaseInsensitiveOption);
    static const Pattern edges(QStringLiteral("^[\\s:.-]+|[\\s:.-]+$"));
    static const Pattern blanks(QStringLiteral("\\s+"));
    // Z: lines also carry editorial notes; only two to four capitalised words read as a name.
    static const Pattern person(
        QStringLiteral("^\\p{Lu}[\\p{L}.'\\x{2019}-]*(?: \\p{Lu}[\\p{L}.'\\x{2019}-]*){1,3}$"));
    QStringList names;
    // The semicolon is the separator `CatalogueSources::readFile` puts between Z: lines.
    for (const QString& line : field.split(u';')) {
        QString cleaned = line;
        // Runs before the split at commas, so a bracketed address that contains a comma goes as a
        // whole.
        cleaned.remove(quotes).remove(addresses).remove(software).remove(dates);
        for (const QString& part : cleaned.split(u',')) {
            // The removals leave gaps inside the text, and `person` accepts exactly one blank
            // between words.
            QString name = text::trim(QString(part).replace(blanks, QStringLiteral(" ")));
            name.remove(lead).remove(edges);
            if (person.match(name).hasMatch() && !names.contains(name)) names.push_back(name);
        }
    }
    return names.join(QStringLiteral(", "));
}

json::Json CatalogueDataSets::catalogueSets(
    const CatalogueContent& content, const std::vector<SourceTranscription>& transcriptions) {
    // Record number → the version it became, for the tunebook's records in the catalogue.
    std::map<int, std::pair<const CatalogueTune*, const CatalogueVersion*>> inCatalogue;
    for (const CatalogueTune& tune : content.tunes) {
        for (const CatalogueVersion& version : tune.versions) {
            if (!version.collection || version.collection->folder != kTunebook) continue;
            if (const auto number = tunebookNumber(version.reference)) {
                // If two versions carry the same number, the later one replaces the earlier.
                inCatalogue[*number] = {&tune, &version};
            }
        }
    }
    std::map<int, std::vector<int>> pages;  // set id → record numbers, ascending
    // Goes through all transcriptions, not just those in the catalogue; otherwise a page with a
    // record left out would look complete. Record 10802 goes to page 108.
    for (const SourceTranscription& t : transcriptions) {
        if (!t.collection || t.collection->folder != kTunebook) continue;
        if (const auto number = tunebookNumber(t.reference))
            pages[*number / 100].push_back(*number);
    }

    json::Json tunes = json::Json::object();
    json::Json sets = json::Json::object();
    for (auto& [setId, numbers] : pages) {
        std::sort(numbers.begin(), numbers.end());
        // `unique` removes neighbours only, hence the sort first. A number that occurs twice must
        // not make a one-tune page pass as a set of two.
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        const bool complete = std::all_of(numbers.begin(), numbers.end(),
                                          [&](int n) { return inCatalogue.contains(n); });
        // A gap drops the whole page: with 10801 and 10803 in the catalogue but 10802 left out,
        // set 108 is not written.
        if (numbers.size() < 2 || !complete) continue;
        json::Json entries = json::Json::array();
        for (const int number : numbers) {
            // `at` cannot throw here, because `complete` has just confirmed each number.
            const auto& [tune, version] = inCatalogue.at(number);
            entries.push_back({idText(tune->id), idText(version->id), tune->title.toStdString()});
            json::Json& ofTune = tunes[idText(tune->id)];
            if (ofTune.is_null()) ofTune = json::Json::array();
            // Two records of one page can be versions of the same tune; the set is then listed
            // once for that tune.
            if (std::find(ofTune.begin(), ofTune.end(), idText(setId)) == ofTune.end()) {
                ofTune.push_back(idText(setId));
            }
        }
        sets[idText(setId)] = std::move(entries);
    }
    return {{"tunes", std::move(tunes)}, {"sets", std::move(sets)}};
}

json::Json CatalogueDataSets::publishers(const CatalogueContent& content) {
    json::Json byTune = json::Json::object();
    json::Json byVersion = json::Json::object();
    for (const CatalogueTune& tune : content.tunes) {
        for (const CatalogueVersion& version : tune.versions) {
            const QString name = publisherName(version);
            if (name.isEmpty()) continue;
            const json::Json row = {nullptr, name.toStdString()};
            byVersion[idText(version.id)] = row;
            // When the first version has no name the loop has already moved on, so the tune gets
            // no entry even if a later version has one.
            if (&version == &tune.versions.front()) byTune[idText(tune.id)] = row;
        }
    }
    return {{"publishers", std::move(byTune)}, {"version_publishers", std::move(byVersion)}};
}

std::vector<std::pair<QString, QByteArray>> CatalogueDataSets::files(
    const CatalogueContent& content, const std::vector<SourceTranscription>& transcriptions) {
    // Stands in for each table without content, so those files still carry their top-level keys.
    const json::Json none = json::Json::object();
    return {
        {QStringLiteral("thesession_recordings.json.gz"),
         gzipJson({{"albums", none}, {"tunes", none}, {"contents", none}})},
        {QStringLiteral("thesession_album_covers.json.gz"), gzipJson({{"albums", none}})},
        {QStringLiteral("thesession_publishers.json.gz"), gzipJson(publishers(content))},
        {QStringLiteral("thesession_sets.json.gz"),
         gzipJson(catalogueSets(content, transcriptions))},
        {QStringLiteral("lq_reference_links.json.gz"), gzipJson({{"by_thesession_tune_id", none}})},
    };
}

QByteArray CatalogueDataSets::libraryChanges() {
    return QByteArray::fromStdString(
        json::dump(json::Json{{"schema", 1}, {"updates", json::Json::array()}}) + "\n");
}

}  // namespace reelvane::tools
