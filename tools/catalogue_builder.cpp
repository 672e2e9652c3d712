/*
 * Turns collected ABC transcriptions into the tune catalogue and serialises it as an SQLite
 * database image and a gzipped JSON list of alternative titles. Each transcription is screened,
 * given a title, dance and meter, and test-compiled; the survivors are grouped into tunes, and the
 * tunes then receive ids, stars and hashes. The stages pass pointers to earlier results instead of
 * copies, so the input transcriptions and the prepared list must stay in place until the content
 * is finished. A transcription that drops out on the way is recorded with its reason. Serialising
 * needs nothing but the finished content and a scratch path.
 */
#include "catalogue_builder.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "catalogue_reserved_ids.h"
#include "core/audio/dance_tempo_profiles.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/foundation/text.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/library/domain/tune.h"
#include "file_output.h"

namespace reelvane::tools {
namespace {

using library::Tune;

// A transcription ready for the catalogue.
struct Prepared {
    // Points into the vector given to build, which must outlive this record.
    const SourceTranscription* source = nullptr;
    QString title;
    QString rhythm;
    QString meter;
    QString key;
    QString body;
    // Title key and dance family joined by a bar; transcriptions with equal values are candidates
    // for one tune.
    QString groupKey;
};

// Replaces everything up to the first slash of the file path with the collection folder. A path
// without a slash is kept whole, because indexOf then gives -1 and mid starts at 0.
QString provenanceOf(const SourceTranscription& t) {
    return t.collection->folder + u'/' + t.file.mid(t.file.indexOf(u'/') + 1) +
           QStringLiteral(" X:") + t.reference;
}

// Spaces are dropped first, so "6 / 8" is read as 6/8 and gives Jig. A meter outside the list
// gives Other.
QString rhythmFromMeter(const QString& meter) {
    const QString m = QString(meter).remove(u' ');
    if (m == u"6/8") return QStringLiteral("Jig");
    if (m == u"9/8") return QStringLiteral("Slip Jig");
    if (m == u"12/8") return QStringLiteral("Slide");
    if (m == u"4/4" || m == u"C" || m == u"C|" || m == u"2/2") return QStringLiteral("Reel");
    if (m == u"3/4") return QStringLiteral("Waltz");
    if (m == u"2/4") return QStringLiteral("Polka");
    return QStringLiteral("Other");
}

// The book is divided by number, and each limit is the last number of its section: 1115 is still a
// Jig, 1116 a Slip Jig. The written rhythm counts only above 1780, where "march" is tested before
// "long" and anything else is a Set Dance.
QString oneillsRhythm(int number, const QString& written) {
    if (number <= 625) return QStringLiteral("Air");
    if (number <= 700) return QStringLiteral("Carolan");
    if (number <= 1115) return QStringLiteral("Jig");
    if (number <= 1175) return QStringLiteral("Slip Jig");
    if (number <= 1555) return QStringLiteral("Reel");
    if (number <= 1780) return QStringLiteral("Hornpipe");
    const QString w = written.toLower();
    if (w.contains(u"march")) return QStringLiteral("March");
    if (w.contains(u"long")) return QStringLiteral("Long Dance");
    return QStringLiteral("Set Dance");
}

// The excluded set must already hold trimmed, lower-case titles, as build prepares it. One
// matching title is enough, alternative titles included.
bool isExcluded(const SourceTranscription& t, const QSet<QString>& excluded) {
    for (const QString& title : t.titles) {
        if (excluded.contains(text::trim(title).toLower())) return true;
    }
    return t.composer.contains(QChar(0x00A9)) || t.composer.contains(u"\\u00a9") ||
           t.composer.contains(QStringLiteral("Composed by"), Qt::CaseInsensitive);
}

// The body the database stores: the transcription's own, under an inline unit length when it
// does not use eighths (the completed text always says L:1/8).
QString storedBody(const SourceTranscription& t) {
    // A missing unit length counts as eighths. With 1/16 the body gets a first line [L:1/16],
    // without which its notes would be read at twice their length.
    const QString unit = QString(t.unitLength).remove(u' ');
    if (unit.isEmpty() || unit == u"1/8") return t.body;
    return QStringLiteral("[L:") + unit + QStringLiteral("]\n") + t.body;
}

// Returns nothing for a transcription that lacks a title, body or key, after adding a line to
// leftOut and one to the tally in reasons. A missing meter is no obstacle: it becomes 4/4.
std::optional<Prepared> prepare(const SourceTranscription& t, QStringList& leftOut,
                                std::map<QString, int>& reasons) {
    Prepared p;
    p.source = &t;
    p.title = t.titles.isEmpty() ? QString() : t.titles.front();
    p.rhythm = CatalogueBuilder::rhythmOf(t);
    p.meter = t.meter.isEmpty() ? QStringLiteral("4/4") : t.meter;
    p.key = t.key;
    p.body = storedBody(t);
    const char* reason = nullptr;
    // The checks form a chain, so a transcription with several gaps is counted once, under the
    // first.
    if (p.title.isEmpty())
        reason = "no title";
    else if (text::trim(t.body).isEmpty())
        reason = "no body";
    else if (p.key.isEmpty())
        reason = "no key";
    if (reason) {
        leftOut.push_back(provenanceOf(t) + QStringLiteral(": ") + QString::fromLatin1(reason));
        ++reasons[QString::fromLatin1(reason)];
        return std::nullopt;
    }
    // The key uses the dance family and not the rhythm itself, so settings whose rhythms belong to
    // one family can still meet in one tune.
    p.groupKey =
        CatalogueBuilder::titleKey(p.title) + u'|' + audio::DanceTempoProfiles::family(p.rhythm);
    return p;
}

// The reference is fixed at 1 because ids are handed out only after compiling; build completes the
// text again with the real number for the hash.
QString completedAbc(const Prepared& p) {
    return library::TuneCatalogDatabase::completedAbc(QStringLiteral("1"), p.title, p.rhythm,
                                                      p.meter, p.key, p.body);
}

// The compiler's refusal of a transcription, or none when it compiles as the program will
// compile it: through the catalogue compile, plain and with automatic repair.
std::optional<QString> compileProblem(const Prepared& p) {
    // Only success or failure matters here; the compiled result is discarded.
    library::UserAbcCompileRequest request;
    request.assetPath = QStringLiteral("library-db/0/0.abc");
    request.source = completedAbc(p);
    request.title = p.title;
    request.rhythm = p.rhythm;
    request.meter = p.meter;
    request.key = p.key;
    // Both modes have to succeed. The plain one runs first, so a transcription that fails in both
    // is reported as plain.
    for (const bool repair : {false, true}) {
        request.autoRepair = repair;
        try {
            library::UserAbcImport::compileBundledDatabase(request);
        } catch (const std::exception& error) {
            // The prefix becomes part of the reason build tallies, which keeps plain and repaired
            // failures apart.
            return (repair ? QStringLiteral("repaired: ") : QStringLiteral("plain: ")) +
                   QString::fromUtf8(error.what());
        }
    }
    return std::nullopt;
}

// Gives one entry per prepared transcription, at the same index, whatever order the threads finish
// in. Transcriptions are compiled concurrently, so compileProblem and what it calls must stay free
// of unguarded shared state.
std::vector<std::optional<QString>> compileAll(const std::vector<Prepared>& prepared, int threads) {
    std::vector<std::optional<QString>> problems(prepared.size());
    // Each increment hands an index to exactly one thread, and the result vector already has its
    // full size, so the writes go to separate elements and need no lock.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < prepared.size(); i = next++) {
            problems[i] = compileProblem(prepared[i]);
        }
    };
    std::vector<std::thread> workers;
    // The calling thread counts as one of the threads: 4 starts three workers, while 1, 0 or a
    // negative number starts none and leaves all the work to the call below.
    for (int i = 1; i < std::max(1, threads); ++i) workers.emplace_back(work);
    work();
    // The workers use local variables by reference, so all of them must end before the function
    // returns.
    for (std::thread& worker : workers) worker.join();
    return problems;
}

// Transcriptions that are one tune within a collection: an O'Neill's book number, the
// tunebook's editions of one title, otherwise one record.
QString unitKey(const Prepared& p) {
    const SourceTranscription& t = *p.source;
    // The file is left out of the key, so transcriptions with one number from several files of the
    // collection form one unit.
    if (t.collection->bookNumbers) return t.collection->folder + u'#' + t.reference;
    if (t.collection->folder == u"tunebook") return t.collection->folder + u'#' + p.groupKey;
    // The file is part of the key because reference numbers may repeat from file to file.
    return t.collection->folder + u'#' + t.file + u'#' + t.reference;
}

// Transcriptions of one collection that stay together when tunes are formed, in input order; a
// unit is created with its first version, so it is not empty.
struct Unit {
    std::vector<const Prepared*> versions;
};

// Identifies a setting for removing duplicates. Runs of white space count as one blank, so line
// breaks make no difference, but the same notes in another key or meter remain a separate version.
// A unit length other than eighths also tells bodies apart, since it stands in the body.
QString bodyKey(const Prepared& p) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return QString(p.body).replace(blanks, QStringLiteral(" ")) + u'|' + p.key + u'|' + p.meter;
}

// A tune before it has ids. After grouping, the first version is the leading one: title and rhythm
// are taken from it here, and build takes the meter from it too.
struct DraftTune {
    std::vector<const Prepared*> versions;
    QString title;
    QString rhythm;
};

// Works in three passes: transcriptions into units, units into tunes, then ordering and removing
// duplicates within each tune. The result holds pointers to the caller's Prepared records.
std::vector<DraftTune> groupIntoTunes(const std::vector<const Prepared*>& kept) {
    std::map<QString, Unit> units;
    std::vector<QString> unitOrder;
    for (const Prepared* p : kept) {
        const QString key = unitKey(*p);
        // Has to be asked before the next line, whose index operator creates the entry. The
        // separate list keeps input order, which the map, sorted by key, would lose.
        if (!units.contains(key)) unitOrder.push_back(key);
        units[key].versions.push_back(p);
    }
    // Units with one title key join one tune, at most one unit per collection; a further unit
    // of the same collection (another book number of the same title) is a tune of its own,
    // unless both are numbered settings the book gives of one tune ("1st Setting", "2nd
    // Setting"): those are its versions.
    std::map<QString, std::vector<DraftTune>> byTitle;
    std::vector<QString> titleOrder;
    for (const QString& key : unitOrder) {
        const Unit& unit = units[key];
        // The first version alone decides where the whole unit goes, even if a later one has a
        // different title.
        const Prepared& first = *unit.versions.front();
        if (!byTitle.contains(first.groupKey)) titleOrder.push_back(first.groupKey);
        std::vector<DraftTune>& tunes = byTitle[first.groupKey];
        DraftTune* home = nullptr;
        // The first tune with room is taken. If collection A has two units of one title and B has
        // one, A's units open two tunes and B's joins the first.
        for (DraftTune& tune : tunes) {
            const bool collectionTaken =
                std::any_of(tune.versions.begin(), tune.versions.end(), [&](const Prepared* v) {
                    const int setting = v->source->setting;
                    // Settings 1 and 2 may share a tune. Two equal numbers, or a number beside a
                    // setting of 0, which counts as unnumbered, may not.
                    const bool otherSetting = setting > 0 && first.source->setting > 0 &&
                                              setting != first.source->setting;
                    return v->source->collection == first.source->collection && !otherSetting;
                });
            if (!collectionTaken) {
                home = &tune;
                break;
            }
        }
        if (!home) {
            tunes.push_back(DraftTune{});
            // The address is taken after the insertion, which may move the vector's elements.
            home = &tunes.back();
        }
        for (const Prepared* v : unit.versions) home->versions.push_back(v);
    }
    std::vector<DraftTune> result;
    for (const QString& key : titleOrder) {
        for (DraftTune& tune : byTitle[key]) {
            // The collection with the lowest order comes first and so supplies the tune's title,
            // rhythm and meter. Stability keeps the input order within a collection.
            std::stable_sort(tune.versions.begin(), tune.versions.end(),
                             [](const Prepared* a, const Prepared* b) {
                                 return a->source->collection->order < b->source->collection->order;
                             });
            std::vector<const Prepared*> distinct;
            std::set<QString> bodies;
            for (const Prepared* v : tune.versions) {
                // Of equal bodies the first stays, so this must follow the sort. A dropped copy no
                // longer contributes to the tune's aliases, sources or stars.
                if (bodies.insert(bodyKey(*v)).second) distinct.push_back(v);
            }
            tune.versions = std::move(distinct);
            tune.title = tune.versions.front()->title;
            tune.rhythm = tune.versions.front()->rhythm;
            result.push_back(std::move(tune));
        }
    }
    // This order decides which ids the unreserved tunes get and which tune findTune meets first,
    // so it must be the same for the same input; titles are compared by character code, not by
    // locale.
    std::stable_sort(result.begin(), result.end(), [](const DraftTune& a, const DraftTune& b) {
        const QString ta = a.title.toLower();
        const QString tb = b.title.toLower();
        if (ta != tb) return ta < tb;
        return a.rhythm < b.rhythm;
    });
    return result;
}

// Starts at 1 and counts each folder once, however many versions it gave: tunebook alone makes 3,
// and tunebook, oneills1850 and ryans_mammoth together make 5. A version from the fixtures sets 3
// regardless of the rest.
int starsOf(const DraftTune& tune) {
    std::set<QString> folders;
    for (const Prepared* v : tune.versions) folders.insert(v->source->collection->folder);
    int stars = 1;
    if (folders.contains(QStringLiteral("tunebook"))) stars += 2;
    if (folders.contains(QStringLiteral("oneills1850"))) stars += 1;
    if (folders.contains(QStringLiteral("ryans_mammoth"))) stars += 1;
    if (folders.contains(CatalogueSources::fixtures().folder)) stars = 3;
    return std::min(stars, 5);
}

// Names each collection once, in version order, so the leading version's collection comes first.
QString sourceOf(const DraftTune& tune) {
    QStringList names;
    for (const Prepared* v : tune.versions) {
        if (!names.contains(v->source->collection->name))
            names.push_back(v->source->collection->name);
    }
    return names.join(QStringLiteral("; "));
}

// The set starts with the tune's own title, so that is not its own alias. Comparison ignores case
// and keeps the first spelling, but articles and punctuation count: "Kesh" is an alias of "The
// Kesh". Titles that open with a parenthesis are skipped.
QStringList aliasesOf(const DraftTune& tune) {
    QStringList aliases;
    QSet<QString> seen{tune.title.toLower()};
    for (const Prepared* v : tune.versions) {
        for (const QString& title : v->source->titles) {
            if (title.startsWith(u'(') || seen.contains(title.toLower())) continue;
            seen.insert(title.toLower());
            aliases.push_back(title);
        }
    }
    return aliases;
}

// Finds the tune a reserved id belongs to, by title key and rhythm.
std::optional<std::size_t> findTune(const std::vector<DraftTune>& tunes, const char* title,
                                    const char* rhythm) {
    // The title is compared loosely, through its key, but the rhythm must equal the canonical name
    // exactly. If several tunes fit, the first in title order is returned.
    const QString key = CatalogueBuilder::titleKey(QString::fromUtf8(title));
    const QString dance = library::canonicalTuneRhythm(QString::fromUtf8(rhythm));
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        if (CatalogueBuilder::titleKey(tunes[i].title) == key && tunes[i].rhythm == dance) return i;
    }
    return std::nullopt;
}

// The two corrections the program applies to the reserved corrected paths; the build makes
// sure they change nothing in the tunes that carry those paths.
bool correctionWouldApply(const QString& body) {
    // The lookahead demands a colon or bar line after the g, blanks allowed: "dc d3 g |" matches,
    // "dc d3 g2" does not.
    static const QRegularExpression held(QStringLiteral("\\bdc\\s+d3\\s+g(?=\\s*[:|])"));
    return held.match(body).hasMatch() || body.contains(QStringLiteral("cB (3BcB A|"));
}

}  // namespace

// Reduces a title to lower-case letters and digits without a leading article: "The Kesh Jig"
// becomes "keshjig". Only an article at the front is dropped, so "Kesh, The" becomes "keshthe".
QString CatalogueBuilder::titleKey(const QString& title) {
    QString key = text::trim(title).toLower();
    if (key.startsWith(QStringLiteral("the "))) key = key.mid(4);
    QString result;
    for (const QChar c : key) {
        if (c.isLetterOrNumber()) result += c;
    }
    return result;
}

// For collections with book numbers the number decides. Elsewhere the written rhythm is used,
// unless it is empty or contains a bar character; then the meter decides, so an empty rhythm in
// 6/8 gives Jig. Four spellings are mapped here before the library's own canonical naming gets the
// rest.
QString CatalogueBuilder::rhythmOf(const SourceTranscription& t) {
    if (t.collection->bookNumbers) return oneillsRhythm(t.reference.toInt(), t.rhythm);
    const QString written = text::trim(t.rhythm).toLower();
    if (written.isEmpty() || written.contains(u'|')) return rhythmFromMeter(t.meter);
    if (written == u"double jig") return QStringLiteral("Jig");
    if (written == u"slipjig") return QStringLiteral("Slip Jig");
    if (written == u"clog") return QStringLiteral("Hornpipe");
    if (written == u"fling") return QStringLiteral("Highland Fling");
    return library::canonicalTuneRhythm(written);
}

// The order of the stages matters: exclusion comes before compiling, grouping sees only what
// compiles, and every reserved id is known before the first free one is given out.
CatalogueContent CatalogueBuilder::build(const std::vector<SourceTranscription>& transcriptions,
                                         const QStringList& excludedTitles, int threads) {
    CatalogueContent content;
    QSet<QString> excluded;
    for (const QString& title : excludedTitles) excluded.insert(text::trim(title).toLower());

    std::vector<Prepared> prepared;
    for (const SourceTranscription& t : transcriptions) {
        if (isExcluded(t, excluded)) {
            content.leftOut.push_back(provenanceOf(t) + QStringLiteral(": excluded (copyright)"));
            ++content.leftOutByReason[QStringLiteral("excluded (copyright)")];
            continue;
        }
        if (std::optional<Prepared> p = prepare(t, content.leftOut, content.leftOutByReason)) {
            prepared.push_back(std::move(*p));
        }
    }

    const std::vector<std::optional<QString>> problems = compileAll(prepared, threads);
    // Holds addresses of elements of prepared, which must not grow or be reordered from here on.
    std::vector<const Prepared*> kept;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        if (problems[i]) {
            content.leftOut.push_back(provenanceOf(*prepared[i].source) +
                                      QStringLiteral(": does not compile: ") + *problems[i]);
            // The compiler's message is part of the reason, so only identical messages are counted
            // together.
            ++content.leftOutByReason[QStringLiteral("does not compile: ") + *problems[i]];
        } else {
            kept.push_back(&prepared[i]);
        }
    }

    // The maps below refer to drafts by index, so this vector must keep its order until the ids
    // are assigned.
    std::vector<DraftTune> drafts = groupIntoTunes(kept);

    // Reserved ids first, then the others in title order, skipping every reserved number.
    std::map<std::size_t, const ReservedVersion*> reservedFor;
    std::set<int> reservedTuneIds;
    std::set<int> reservedVersionIds;
    for (const ReservedVersion& entry : CatalogueReservedIds::versions) {
        // Both ids are recorded before the tune is looked up, so the numbers of an entry without a
        // tune stay unused and are not given to another tune.
        reservedTuneIds.insert(entry.tuneId);
        reservedVersionIds.insert(entry.versionId);
        const std::optional<std::size_t> at = findTune(drafts, entry.title, entry.rhythm);
        // A tune takes one reserved entry. A later entry that finds the same tune only produces a
        // notice.
        if (!at || reservedFor.contains(*at)) {
            content.notices.push_back(
                QStringLiteral("No tune for %1/%2 (%3: %4)")
                    .arg(entry.tuneId)
                    .arg(entry.versionId)
                    .arg(QString::fromUtf8(entry.purpose), QString::fromUtf8(entry.title)));
            continue;
        }
        // Only the first version is tested because it alone receives the reserved version id. A
        // match gives a notice, and the entry is still assigned.
        if (QString::fromUtf8(entry.purpose).startsWith(u"corrected") &&
            correctionWouldApply(drafts[*at].versions.front()->body)) {
            content.notices.push_back(QStringLiteral("The correction of %1/%2 would change %3")
                                          .arg(entry.tuneId)
                                          .arg(entry.versionId)
                                          .arg(QString::fromUtf8(entry.title)));
        }
        reservedFor[*at] = &entry;
    }
    // This sets the source tune id, separate from the catalogue id, so a tune can have both a
    // reserved entry and a favourite.
    std::map<std::size_t, int> sourceTuneIdFor;
    for (const ReservedSourceTune& entry : CatalogueReservedIds::firstFavourites) {
        const std::optional<std::size_t> at = findTune(drafts, entry.title, entry.rhythm);
        if (!at || sourceTuneIdFor.contains(*at)) {
            content.notices.push_back(QStringLiteral("No tune for first favourite %1 (%2)")
                                          .arg(entry.sourceTuneId)
                                          .arg(QString::fromUtf8(entry.title)));
            continue;
        }
        sourceTuneIdFor[*at] = entry.sourceTuneId;
    }

    int nextTuneId = 1;
    int nextVersionId = 1;
    // Returns the next number that is not reserved and moves the counter past it: with 2 and 3
    // reserved, successive calls give 1, 4 and 5.
    auto take = [](int& counter, const std::set<int>& reserved) {
        while (reserved.contains(counter)) ++counter;
        return counter++;
    };
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        const DraftTune& draft = drafts[i];
        const auto reserved = reservedFor.find(i);
        CatalogueTune tune;
        // The counter is touched only when there is no reserved id, so reserved tunes use up no
        // free number. Unreserved ids follow title order, so a tune added or removed can shift
        // those after it.
        tune.id = reserved != reservedFor.end() ? reserved->second->tuneId
                                                : take(nextTuneId, reservedTuneIds);
        if (const auto favourite = sourceTuneIdFor.find(i); favourite != sourceTuneIdFor.end()) {
            tune.sourceTuneId = favourite->second;
        }
        tune.source = sourceOf(draft);
        tune.title = draft.title;
        tune.rhythm = draft.rhythm;
        tune.meter = draft.versions.front()->meter;
        tune.stars = starsOf(draft);
        tune.aliases = aliasesOf(draft);
        for (std::size_t v = 0; v < draft.versions.size(); ++v) {
            const Prepared& p = *draft.versions[v];
            CatalogueVersion version;
            // Later versions of a reserved tune take free numbers like any other.
            version.id = (v == 0 && reserved != reservedFor.end())
                             ? reserved->second->versionId
                             : take(nextVersionId, reservedVersionIds);
            version.index = static_cast<int>(v);
            if (p.source->collection->bookNumbers || p.source->collection->folder == u"tunebook") {
                // The reference must be a whole positive number; one such as "12a" fails the
                // conversion and leaves the setting id empty.
                bool ok = false;
                const int number = p.source->reference.toInt(&ok);
                if (ok && number > 0) version.sourceSettingId = number;
            }
            version.body = p.body;
            version.key = p.key;
            version.meter = p.meter;
            // The source's setting number goes into the completed text where there is one,
            // otherwise the version's new id.
            const QString reference = version.sourceSettingId
                                          ? QString::number(*version.sourceSettingId)
                                          : QString::number(version.id);
            // The text is completed with the tune's title and rhythm, not the version's own, while
            // meter, key and body are the version's.
            version.abcHash = library::normalizedAbcHash(library::TuneCatalogDatabase::completedAbc(
                reference, tune.title, library::canonicalTuneRhythm(tune.rhythm), p.meter, p.key,
                p.body));
            version.provenance = provenanceOf(*p.source);
            version.collection = p.source->collection;
            version.reference = p.source->reference;
            version.transcriber = p.source->transcriber;
            tune.versions.push_back(std::move(version));
        }
        content.tunes.push_back(std::move(tune));
    }
    // Reserved ids fall anywhere in title order, so the tunes are put in id order at the end.
    std::sort(content.tunes.begin(), content.tunes.end(),
              [](const CatalogueTune& a, const CatalogueTune& b) { return a.id < b.id; });
    return content;
}

namespace {

// Owns the database connection and turns SQLite error codes into StateError, so the code that
// fills the tables needs no checks of its own for these calls.
class Writer {
public:
    explicit Writer(const QString& path) {
        // An older file at this path would still contain its tables, and creating them again would
        // fail.
        QFile::remove(path);
        if (sqlite3_open(QFile::encodeName(path).constData(), &db_) != SQLITE_OK) fail("open");
    }
    // sqlite3_close refuses while prepared statements are open, so they must be finalised before
    // the writer goes out of scope.
    ~Writer() { sqlite3_close(db_); }
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    // The caller owns the statement and must finalise it.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) fail(sql);
        return statement;
    }
    // Runs a statement that returns no rows and readies it for the next. Resetting alone keeps the
    // bound values, so they are cleared too; otherwise a column left unbound would repeat the
    // previous row's value.
    void run(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) fail("insert");
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    // The error text describes the connection's latest failure, so this must be called before any
    // other SQLite call.
    [[noreturn]] void fail(const char* what) {
        throw StateError(std::string("Catalogue database ") + what + ": " + sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_ = nullptr;
};

// Columns count from 1 and the length is in bytes. SQLITE_TRANSIENT makes SQLite copy the text,
// which is needed because the buffer is gone when this function returns, before the statement
// runs.
void bindText(sqlite3_stmt* statement, int column, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(statement, column, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
}

// A missing value is stored as NULL, which keeps it distinct from 0.
void bindOptional(sqlite3_stmt* statement, int column, const std::optional<int>& value) {
    if (value) {
        sqlite3_bind_int64(statement, column, *value);
    } else {
        sqlite3_bind_null(statement, column);
    }
}

}  // namespace

// Builds the database in a file at scratchPath, reads it back and deletes it. Anything already at
// that path is lost.
QByteArray CatalogueBuilder::databaseBytes(const CatalogueContent& content,
                                           const QString& scratchPath) {
    {
        // The enclosing block closes the connection at its end, before the file is read.
        Writer db(scratchPath);
        // The page size has to be set before the first table is created. Journal and disk syncing
        // can be off because the file is temporary and can be built again from the content.
        db.exec("PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        // The inserts below name no columns, so the column order here must match their bind
        // numbers. The rating_history table is left empty.
        db.exec(
            "CREATE TABLE tunes (id INTEGER PRIMARY KEY, source_tune_id INTEGER,"
            " catalog_tune_id TEXT, source TEXT, title TEXT, rhythm TEXT, meter TEXT,"
            " stars INTEGER);"
            "CREATE TABLE tune_versions (id INTEGER PRIMARY KEY, tune_id INTEGER NOT NULL,"
            " source_setting_id INTEGER, abc TEXT, key_signature TEXT, meter TEXT,"
            " version_index INTEGER, catalog_setting_id TEXT, abc_hash TEXT);"
            "CREATE TABLE rating_history (catalog_tune_id TEXT NOT NULL, stars INTEGER NOT NULL);");
        // One transaction covers all the rows; without it each insert would be committed
        // separately.
        db.exec("BEGIN");
        sqlite3_stmt* tunes = db.prepare("INSERT INTO tunes VALUES (?,?,?,?,?,?,?,?)");
        sqlite3_stmt* versions = db.prepare("INSERT INTO tune_versions VALUES (?,?,?,?,?,?,?,?,?)");
        // Collects every version with its tune, as pointers into content, because version ids do
        // not follow tune order once some are reserved.
        std::vector<std::pair<int, std::pair<const CatalogueTune*, const CatalogueVersion*>>> rows;
        for (const CatalogueTune& tune : content.tunes) {
            sqlite3_bind_int64(tunes, 1, tune.id);
            bindOptional(tunes, 2, tune.sourceTuneId);
            bindText(tunes, 3, QString::number(tune.id));
            bindText(tunes, 4, tune.source);
            bindText(tunes, 5, tune.title);
            bindText(tunes, 6, tune.rhythm);
            bindText(tunes, 7, tune.meter);
            sqlite3_bind_int64(tunes, 8, tune.stars);
            db.run(tunes);
            for (const CatalogueVersion& version : tune.versions) {
                rows.push_back({version.id, {&tune, &version}});
            }
        }
        // Versions go in by id, so the table's pages fill in key order.
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [id, row] : rows) {
            const auto& [tune, version] = row;
            sqlite3_bind_int64(versions, 1, id);
            sqlite3_bind_int64(versions, 2, tune->id);
            bindOptional(versions, 3, version->sourceSettingId);
            bindText(versions, 4, version->body);
            bindText(versions, 5, version->key);
            bindText(versions, 6, version->meter);
            sqlite3_bind_int64(versions, 7, version->index);
            bindText(versions, 8, QString::number(id));
            bindText(versions, 9, version->abcHash);
            db.run(versions);
        }
        // Must come before the writer is destroyed, or the connection would not close.
        sqlite3_finalize(tunes);
        sqlite3_finalize(versions);
        db.exec("COMMIT");
    }
    QByteArray bytes = readWholeFile(scratchPath);
    QFile::remove(scratchPath);
    return bytes;
}

// The list is keyed by title, not by id, so tunes with the same title, such as one name used for
// two dances, share one entry with their aliases merged.
QByteArray CatalogueBuilder::aliasesBytes(const CatalogueContent& content) {
    json::Json aliases = json::Json::object();
    for (const CatalogueTune& tune : content.tunes) {
        // Skipping here also avoids creating an empty entry, since the index operator below adds
        // the key.
        if (tune.aliases.isEmpty()) continue;
        json::Json& list = aliases[tune.title.toStdString()];
        // A title seen for the first time has a null value, which has to become an array before
        // names are added.
        if (list.is_null()) list = json::Json::array();
        for (const QString& alias : tune.aliases) {
            const std::string name = alias.toStdString();
            // Aliases from another tune of the same title may repeat a name; the comparison is
            // exact, so spellings that differ in case both stay.
            if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
        }
    }
    const std::string text = json::dumpCompact(json::Json{{"aliases", aliases}});
    return library::PackedJsonAsset::gzip(text);
}

}  // namespace reelvane::tools
