/*
 * Draws sets of three tunes of one rhythm from the library's rated tunes. The catalogue's facts
 * filter the tunes and group them by normalised title; the groups are then shuffled, and a group
 * gives one version whose melody identity has not been taken yet. That identity comes from the
 * compiled notes and falls back on the ABC text. The links must be attached before the library is
 * read. The rhythm list is cached until it is invalidated, while a draw reads the catalogue
 * afresh.
 */
#include "core/state/collections/random_sets.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/settings/settings_state.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"

namespace reelvane::state {
namespace {

using library::Tune;

// Also the number of distinct titles that lets a rhythm be offered. An offered rhythm can still
// yield no set, because the draw asks for distinct melodies as well.
constexpr int kRandomSetSize = 3;
// Inclusive: a tune rated 4 is eligible, one rated 3 is not.
constexpr int kMinimumRating = 4;

/// The language the interface shows for `system`: English for every locale that none of the
/// other four languages claims (a "C" or a German system reads English, as the window does).
AppLanguage languageOfLocale(const QLocale& locale) {
    switch (locale.language()) {
        case QLocale::English:
            return AppLanguage::english;
        case QLocale::Japanese:
            return AppLanguage::japanese;
        case QLocale::Korean:
            return AppLanguage::korean;
        case QLocale::Chinese: {
            // Either sign is enough: a traditional script, or one of the three territories
            // whatever the script says.
            const QLocale::Territory territory = locale.territory();
            const bool traditional = locale.script() == QLocale::TraditionalChineseScript ||
                                     territory == QLocale::Taiwan ||
                                     territory == QLocale::HongKong ||
                                     territory == QLocale::Macao;
            return traditional ? AppLanguage::traditionalChinese : AppLanguage::simplifiedChinese;
        }
        default:
            return AppLanguage::english;
    }
}

/// The pairs "<interval>:<duration>" of the compiled notes; empty when there are none.
QString compiledMelodyIdentity(const nlohmann::ordered_json& playback) {
    const auto events = playback.find("events");
    if (events == playback.end() || !events->is_array()) return {};
    QStringList pairs;
    // Pitch of the first sounding note. Intervals are taken from it, so 62, 64, 66 and 67, 69, 71
    // both read 0, 2, 4 and a transposed version compares equal.
    std::optional<long> reference;
    for (const auto& event : *events) {
        if (!event.is_object()) continue;
        const auto rest = event.find("is_rest");
        // Rests and events without pitches are passed over, so they neither set the reference nor
        // leave a trace in the identity.
        if (rest != event.end() && rest->is_boolean() && rest->get<bool>()) continue;
        const auto pitches = event.find("midi_pitches");
        if (pitches == event.end() || !pitches->is_array() || pitches->empty()) continue;
        // A chord counts by its first listed pitch alone.
        const auto& first = pitches->front();
        // Thrown here and for a bad duration below; melodyIdentity catches it and compares the
        // tune by its text instead.
        if (!first.is_number()) throw std::runtime_error("pitch is not a number");
        const long pitch = std::lround(first.get<double>());
        if (!reference) reference = pitch;
        double duration = 0.0;
        const auto quarter = event.find("duration_quarter");
        if (quarter != event.end()) {
            if (!quarter->is_number()) throw std::runtime_error("duration is not a number");
            duration = quarter->get<double>();
        }
        // Durations become whole steps of 1/192 quarter, which absorbs small floating-point
        // differences. An eighth note two semitones above the reference gives "2:96"; an event
        // without a duration gives 0.
        pairs.append(QString::number(pitch - *reference) + u':' +
                     QString::number(std::lround(duration * 192.0)));
    }
    return pairs.join(u',');
}

/// The ABC body without header and field lines, chord symbols, comments and blanks.
QString textMelodyIdentity(const QString& abc) {
    static const QRegularExpression field(QStringLiteral("^[A-Za-z]:"));
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString body;
    for (QString line : abc.split(u'\n')) {
        // Leading blanks are skipped for the field test, so an indented header line is dropped
        // too.
        qsizetype start = 0;
        while (start < line.size() && line.at(start).isSpace()) ++start;
        if (field.match(line.mid(start)).hasMatch()) continue;
        // Quoted text goes before the comment is looked for, so a '%' inside a chord symbol does
        // not cut the line short.
        line.remove(quoted);
        const qsizetype comment = line.indexOf(u'%');
        if (comment >= 0) line.truncate(comment);
        // This also takes a carriage return left by the split. The lines are then joined without a
        // separator, so different line breaks do not tell two versions apart.
        line.remove(blanks);
        body += line;
    }
    return body.toLower();
}

}  // namespace

QLocale systemInterfaceLocale() {
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QLocale::c() : QLocale(languages.constFirst());
}

QString randomSetBaseName(AppLanguage language, QStringView rhythm,
                          const QLocale& systemLocale) {
    // Resolved before the switch, where `system` would fall into the default branch and read as
    // simplified Chinese. languageOfLocale answers a concrete language in every branch.
    if (language == AppLanguage::system) language = languageOfLocale(systemLocale);
    // "Reel" gives "Random reel" in English. The Korean prefix carries a blank as well, while the
    // Japanese and Chinese ones join the rhythm directly.
    const QString lower = rhythm.toString().toLower();
    switch (language) {
        case AppLanguage::english:
            return QStringLiteral("Random ") + lower;
        case AppLanguage::japanese:
            return QStringLiteral("ランダム") + lower;
        case AppLanguage::korean:
            return QStringLiteral("랜덤 ") + lower;
        case AppLanguage::traditionalChinese:
            return QStringLiteral("隨機") + lower;
        default:
            return QStringLiteral("随机") + lower;
    }
}

// Turns use before `attach` into a logic_error instead of a read through an empty optional.
const RandomSets::Links& RandomSets::links() const {
    if (!links_) throw std::logic_error("RandomSets used before the state attached it");
    return *links_;
}

// The order of the tests matters: has_value() guards the dereference after it, and the rating is
// looked up only for tunes that passed the rest.
bool RandomSets::isEligible(const Tune& tune) const {
    return !tune.isMissing() && tune.playbackPath().has_value() &&
           !tune.playbackPath()->isEmpty() && links().library.ratingFor(tune) >= kMinimumRating;
}

// The reference points into the cache, so a caller must not hold it across `invalidateRhythms`.
const QStringList& RandomSets::randomSetRhythms() {
    if (rhythmsCache_) return *rhythmsCache_;
    const TuneCatalogIndex& index = links().library.catalogIndex();
    const std::vector<Tune>& tunes = *index.tunes();
    QHash<QString, QSet<QString>> titlesByRhythm;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        // The facts run parallel to the tunes: facts()[i] describes tunes[i].
        const TuneCatalogIndex::TuneFacts& facts = index.facts()[i];
        if (facts.canonicalRhythm.isEmpty() || !isEligible(tunes[i])) continue;
        // A set of titles, so versions of one title count once: five versions under two titles
        // count as 2, and the rhythm is left out.
        titlesByRhythm[facts.canonicalRhythm].insert(facts.normalizedTitle);
    }
    QStringList rhythms;
    for (auto it = titlesByRhythm.cbegin(); it != titlesByRhythm.cend(); ++it) {
        if (it.value().size() >= kRandomSetSize) rhythms.append(it.key());
    }
    // The hash yields its keys in no fixed order. Comparing the original text on a tie keeps the
    // order definite for keys that differ only in case.
    std::sort(rhythms.begin(), rhythms.end(), [](const QString& a, const QString& b) {
        const QString lowerA = a.toLower();
        const QString lowerB = b.toLower();
        return lowerA != lowerB ? lowerA < lowerB : a < b;
    });
    return rhythmsCache_.emplace(std::move(rhythms));
}

std::optional<set_builder::TradSet> RandomSets::createRandomSet(QStringView rhythm) {
    std::mt19937 source(std::random_device{}());
    return createRandomSet(rhythm, source);
}

std::optional<set_builder::TradSet> RandomSets::createRandomSet(QStringView rhythm,
                                                                std::mt19937& source) {
    // Reset before the first return, so a call that finds nothing early reports 0 and not the
    // count of the call before.
    lastCompileCount_ = 0;
    const QString canonical = library::canonicalTuneRhythm(rhythm.toString());
    if (canonical.isEmpty()) return std::nullopt;

    const TuneCatalogIndex& index = links().library.catalogIndex();
    const std::vector<Tune>& tunes = *index.tunes();
    // The pointers refer to the catalogue's own vector, which must stay unchanged until the
    // entries are built below.
    std::vector<std::vector<const Tune*>> groups;
    // Maps a title to its position in `groups`, so it holds only until the shuffle. The groups
    // themselves stand in catalogue order, not hash order, which keeps a draw repeatable for an
    // equal random source.
    QHash<QString, std::size_t> groupOfTitle;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        const TuneCatalogIndex::TuneFacts& facts = index.facts()[i];
        if (facts.canonicalRhythm != canonical || !isEligible(tunes[i])) continue;
        const auto found = groupOfTitle.constFind(facts.normalizedTitle);
        if (found == groupOfTitle.cend()) {
            groupOfTitle.insert(facts.normalizedTitle, groups.size());
            groups.push_back({&tunes[i]});
        } else {
            groups[found.value()].push_back(&tunes[i]);
        }
    }
    // Too few titles can never give a set, so this returns before anything is compiled.
    if (groups.size() < static_cast<std::size_t>(kRandomSetSize)) return std::nullopt;

    std::shuffle(groups.begin(), groups.end(), source);
    QHash<QString, QString> identities;  // by Tune::id, for this call
    const auto identityOf = [&](const Tune& tune) {
        const QString id = tune.id();
        auto found = identities.constFind(id);
        if (found == identities.cend()) {
            // Counts each identity worked out in this call, including those that end up taken from
            // the text.
            ++lastCompileCount_;
            found = identities.insert(id, melodyIdentity(tune));
        }
        return found.value();
    };
    std::vector<const Tune*> taken;
    QSet<QString> takenIdentities;
    // A group gives the first of its shuffled versions with a melody not yet taken, or nothing.
    // With groups A, B, C, D, where B holds only A's melody, the result is A, C, D.
    for (std::vector<const Tune*>& group : groups) {
        std::shuffle(group.begin(), group.end(), source);
        for (const Tune* version : group) {
            const QString identity = identityOf(*version);
            if (takenIdentities.contains(identity)) continue;
            takenIdentities.insert(identity);
            taken.push_back(version);
            break;
        }
        // Stopping here saves compilations: without melody clashes just three tunes are compiled.
        if (taken.size() == static_cast<std::size_t>(kRandomSetSize)) break;
    }
    if (taken.size() < static_cast<std::size_t>(kRandomSetSize)) return std::nullopt;

    QStringList titles;
    std::vector<set_builder::SetEntry> entries;
    for (const Tune* tune : taken) {
        titles.append(tune->title());
        entries.push_back(SavedCollections::newSetEntry(*tune));
    }
    const SettingsState& settings = links().settings;
    // Reads like "Random reel-First, Second, Third", with the titles in playing order.
    const QString name = randomSetBaseName(settings.appLanguage, canonical) + u'-' +
                         titles.join(QStringLiteral(", "));
    // The defaults follow the first tune's own rhythm text, not the canonical form used for
    // matching.
    return settings.newSessionDefaultsForRhythm(taken.front()->rhythm())
        .copyWith({.name = name, .entries = std::move(entries), .clearProfile = true});
}

QString RandomSets::melodyIdentity(const Tune& tune) {
    try {
        const library::CompiledUserAbc compiled =
            library::UserAbcImport::compileBundledDatabase(library::UserAbcCompileRequest{
                .assetPath = tune.assetPath(),
                .source = tune.abc(),
                .title = tune.title(),
                .rhythm = tune.rhythm(),
                .meter = tune.meter(),
                .key = tune.key(),
            });
        // Empty when no note sounds; the text then decides, as it does after an exception. The
        // text is compared as written, without taking intervals, so there a version in another key
        // counts as a different melody.
        QString identity = compiledMelodyIdentity(compiled.playback());
        if (!identity.isEmpty()) return identity;
    } catch (const std::exception&) {
        // A tune that does not compile is told apart by its text.
    }
    return textMelodyIdentity(tune.abc());
}

}  // namespace reelvane::state
