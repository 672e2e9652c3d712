// The library's tune information screens: the sheet on each of its pages, the version form, an
// album's details and the enlarged cover, over small fixture data sets with one drawn cover.
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "core/concurrency/background.h"
#include "app/desktop_resource_bundle.h"
#include "core/foundation/errors.h"
#include "core/state/app_state.h"
#include "features/library/data/catalogue/bundled_album_covers.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/library/data/catalogue/lq_reference_links.h"
#include "features/library/data/catalogue/thesession_publisher.h"
#include "features/library/data/catalogue/thesession_sets.h"
#include "features/library/presentation/catalog_sets/catalog_set_list.h"
#include "features/library/presentation/tune_info/album_artwork.h"
#include "features/library/presentation/tune_info/album_details.h"
#include "features/library/presentation/tune_info/cover_viewer.h"
#include "features/library/presentation/tune_info/recording_list.h"
#include "features/library/presentation/tune_info/tune_info_dialog.h"
#include "features/library/services/packed_catalog_data_sets.h"
#include "gallery_context.h"
#include "screens.h"
#include "support/tune_info_fixtures.h"

namespace reelvane::gallery {
namespace {

namespace fixtures = reelvane::testing::tune_info;

// Pumps the event loop until `done` holds or ten seconds pass, with each pass given at most 10 ms.
// It runs on the calling thread, so futures and widget updates delivered through that loop can
// arrive while it waits. `done` is called repeatedly and must be cheap and free of side effects.
void awaitUntil(const std::function<bool()>& done, const char* what) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Ten more passes let work queued by the last change run before the screen is taken. `done` is
    // asked again afterwards, so both a timeout and a condition that has stopped holding end in a
    // StateError carrying `what`.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    if (!done()) throw StateError(what);
}

/// The tune the screens describe: a catalogue tune with an outside-site id, one with aliases
/// when the catalogue has such.
library::TuneGroup describedGroup(state::AppState& state) {
    // The first tune that qualifies is kept as a fallback while the search goes on for one with
    // aliases, which ends the loop. If the third qualifying tune is the first with aliases, it
    // replaces the first. The group then takes every version the library returns for the chosen
    // tune, under its title and the lower-cased title.
    std::optional<library::Tune> chosen;
    for (const library::Tune& tune : *state.library().tunes) {
        if (!tune.sourceTuneId() || tune.isMissing()) continue;
        if (!chosen) chosen = tune;
        if (!state.library().aliasesForTune(tune).empty()) {
            chosen = tune;
            break;
        }
    }
    if (!chosen) throw StateError("The gallery's catalogue has no tune from the session site");
    return library::TuneGroup(chosen->title(), chosen->title().toLower(),
                              state.library().versionsFor(*chosen));
}

/// The fixture data sets for the described tune, kept for the run.
struct Fixture {
    // Declared ahead of `dataSets`, whose bytes come from it: members are destroyed in reverse
    // order, so the data sets go before the bundle.
    reelvane::testing::MemoryBundle bundle;
    std::unique_ptr<library::PackedCatalogDataSets> dataSets;
    library::TuneGroup group;
    // Hands out raw pointers into this object, so the fixture must outlive any sheet opened with
    // them. The static in fixture() sees to that.
    library::TuneInfoSources sources() { return {dataSets.get(), &bundle}; }
};

// Built on the first call and shared by the screens that follow, so `state` matters only that
// first time. Within the lambda the order counts: `data` is edited first, then packed into the
// bundle, and only then are the data sets created over that bundle.
Fixture& fixture(state::AppState& state) {
    static Fixture value = [&state] {
        Fixture made;
        made.group = describedGroup(state);
        // The source id of the group's first version ties the fixture albums and reference links
        // to the described tune. The publishers and sets further down use the catalogue's ids
        // instead.
        const std::string id = made.group.versions().front().sourceTuneId()->toStdString();
        fixtures::DataSets data = fixtures::manyAlbums(12, id);
        // Album 1001's tracks name the first tunes of the catalogue, so some lead somewhere.
        nlohmann::json tracks = nlohmann::json::array();
        // Rows are numbered from 1 and stop after twelve tunes; every third carries "trad" and the
        // others an empty string. With twelve or more qualifying tunes `track` leaves the loop at
        // 13, which becomes the number of the untitled row added after it; with only five tunes
        // that row would be number 6.
        int track = 1;
        for (const library::Tune& tune : *state.library().tunes) {
            if (!tune.sourceTuneId() || tune.isMissing()) continue;
            tracks.push_back({std::to_string(track), track % 3 == 0 ? "trad" : "",
                              tune.title().toStdString(), tune.sourceTuneId()->toStdString()});
            if (++track > 12) break;
        }
        tracks.push_back({std::to_string(track), "", "", "999999"});
        data.recordings["contents"]["1001"] = tracks;
        data.giveCover("1001");
        // Publishers and catalogue sets are written under the catalogue's own ids.
        const library::Tune& first = made.group.versions().front();
        const std::string catalogueId = first.catalogTuneId().value_or(QString()).toStdString();
        data.publishers["publishers"][catalogueId] = {4501, "Jeremy"};
        data.publishers["version_publishers"]
                       [first.catalogSettingId().value_or(QString()).toStdString()] = {
            7702, "Kenny Hall"};
        data.lq["by_thesession_tune_id"][id] = {5678, 1234};
        // Two catalogue sets that open with the described tune and go on to other tunes.
        std::vector<library::Tune> others;
        // Collects up to three tunes other than the described one, compared by source id so that
        // another version of the same tune does not slip in.
        for (const library::Tune& tune : *state.library().tunes) {
            if (!tune.sourceTuneId() || tune.isMissing() || *tune.sourceTuneId() == QString::fromStdString(id))
                continue;
            others.push_back(tune);
            if (others.size() == 3) break;
        }
        const library::Tune& described = made.group.versions().front();
        // Builds one set entry as an array of three strings: tune id, setting id and title. An id
        // the tune lacks is written as an empty string.
        const auto entry = [](const library::Tune& tune) {
            // Entries name versions by the catalogue's own tune and setting ids.
            return nlohmann::json::array({tune.catalogTuneId().value_or(QString()).toStdString(),
                                          tune.catalogSettingId().value_or(QString()).toStdString(),
                                          tune.title().toStdString()});
        };
        data.sets["tunes"][catalogueId] = {"3001", "3002"};
        // The two sets use three different tunes between them, two in 3001 and one in 3002, so
        // neither is written when fewer were found.
        if (others.size() == 3) {
            // The braces give a JSON array because each entry has three elements. nlohmann::json
            // reads a braced list as an object when every element is a two-element array that
            // starts with a string, so entries cut down to two strings would change the shape of
            // this value.
            data.sets["sets"]["3001"] = {entry(described), entry(others[0]), entry(others[1])};
            data.sets["sets"]["3002"] = {entry(described), entry(others[2])};
        }
        // Edits to `data` belong above this call, since the data sets read the bundle and not
        // `data`.
        data.packInto(made.bundle);
        made.dataSets = std::make_unique<library::PackedCatalogDataSets>(
            library::assetBytesOf(made.bundle), concurrency::threadPoolExecutor());
        return made;
    }();
    return value;
}

// Null while the window holds no recording list, which is the case until the sheet has built that
// page, so callers test the result on each poll.
library::RecordingListView* recordingList(QWidget* window) {
    return window->findChild<library::RecordingListView*>();
}

// Shared opening step of the sheet screens. The library page goes in first so that the sheet has
// its usual background, and the sheet is then opened over it on the page `opening` names. It
// returns without waiting; each caller follows with the condition that shows its own page is
// ready.
void openSheet(GalleryContext& context, QWidget* window, library::TuneInfoOpening opening) {
    placeLibraryPage(context, window);
    Fixture& data = fixture(context.state());
    (void)library::showTuneInfoDialogWith(window, context.state(), data.sources(), data.group,
                                          std::move(opening));
}

// Opens the sheet with a default opening and waits on one album, 1003. The wait ends when the list
// exists, has a row with that id and has a value for that row's cover.
void tuneInfo(GalleryContext& context, QWidget* window) {
    openSheet(context, window, {});
    awaitUntil(
        [window] {
            auto* list = recordingList(window);
            if (list == nullptr) return false;
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                // The row is looked up by id, so the wait does not depend on how the list sorts
                // its albums.
                if (list->recordings()->recording(row).id() == u"1003"_qs)
                    return list->recordings()->cover(row).has_value();
            }
            return false;
        },
        "The recordings did not load");
}

// Waits until the sets page has settled on something to show. Either a view or a message ends the
// wait, so a page that reports a message still produces a screen instead of a timeout.
void tuneInfoSets(GalleryContext& context, QWidget* window) {
    openSheet(context, window, library::TuneInfoOpening::page(library::TuneInfoPage::sets));
    awaitUntil(
        [window] {
            auto* list = window->findChild<library::CatalogSetList*>();
            return list != nullptr && (list->view() != nullptr || list->message() != nullptr);
        },
        "The sets page did not show");
    // Another twenty passes, at most 5 ms each and so about 100 ms in all, let the page finish
    // layout and loading that the condition above does not cover.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Shows the aliases of the tune describedGroup picked. The lambda returns the pointer itself,
// which std::function converts to bool: false until a widget with this object name exists.
void tuneInfoAliases(GalleryContext& context, QWidget* window) {
    openSheet(context, window, library::TuneInfoOpening::page(library::TuneInfoPage::aliases));
    awaitUntil([window] { return window->findChild<QWidget*>(u"tune-info-alias-scroll"_qs); },
               "The aliases page did not show");
}

void versionInfo(GalleryContext& context, QWidget* window) {
    // Fetched before openSheet because the opening needs the setting id of the group's first
    // version. openSheet gets the same static object, so the id matches the data shown.
    Fixture& data = fixture(context.state());
    openSheet(context, window,
              library::TuneInfoOpening::version(
                  data.group.versions().front().catalogSettingId().value_or(QString())));
    awaitUntil(
        [window] {
            // The last publisher title ends in an ellipsis until its name arrives, so the wait is
            // for tiles to exist and for that ending to be gone. The emptiness test also guards
            // back(), which needs at least one element.
            const QList<QLabel*> tiles = window->findChildren<QLabel*>(u"publisher-tile-title"_qs);
            return !tiles.isEmpty() && !tiles.back()->text().endsWith(u"…"_qs);
        },
        "The publishers did not load");
}

// Opens the sheet directly on album 1001, the one fixture() gives a cover and a track list of
// catalogue tunes. The id has to stay the same in both places, or the page would have neither.
void albumDetails(GalleryContext& context, QWidget* window) {
    Fixture& data = fixture(context.state());
    openSheet(context, window,
              library::TuneInfoOpening::album(library::AlbumLocation{
                   library::TheSessionRecording({.id = u"1001"_qs,
                                                 .title = u"Sweeney's Dream"_qs,
                                                 .artist = u"Kevin Burke"_qs,
                                                 .year = 1980,
                                                 .tracks = {u"1"_qs}}),
                   std::nullopt, 0}));
    (void)data;
    awaitUntil(
        [window] {
            // findChildren returns hidden widgets too, so finding a cover by name is not enough;
            // one visible cover among them will do. The first tune row must exist as well, which
            // shows that the track list has been built.
            bool covered = false;
            for (auto* cover :
                 window->findChildren<library::AlbumArtwork*>(u"album-details-cover"_qs)) {
                covered = covered || cover->isVisible();
            }
            return covered && window->findChild<QWidget*>(u"album-tune-0"_qs) != nullptr;
        },
        "The album did not load");
}

// Needs no fixture data and no wait: the 400 by 400 cover is drawn and decoded before the viewer
// opens.
void coverViewer(GalleryContext& context, QWidget* window) {
    placeLibraryPage(context, window);
    (void)context;
    (void)library::enlargeCover(window, QImage::fromData(fixtures::coverJpeg({400, 400})));
}

/// The build's own packed data set under `key`.
QByteArray builtAsset(GalleryContext& context, const char* key) {
    // Waits by pumping events, not by blocking on the future, so a load that reports back through
    // this thread's event loop can still finish. After ten seconds it throws; otherwise result()
    // gives the bytes or rethrows an exception stored in the future.
    QFuture<QByteArray> bytes = context.assets().load(QString::fromLatin1(key));
    QDeadlineTimer deadline(10000);
    while (!bytes.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!bytes.isFinished()) throw StateError("A packed data set did not load");
    return bytes.result();
}

/// A cover in two colours with a ring, in the colours given.
QByteArray coverIn(QColor field, QColor band) {
    QImage image(QSize(300, 300), QImage::Format_RGB32);
    image.fill(field);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRect(0, 200, 300, 100), band);
        painter.setPen(QPen(QColor(0xF5, 0xF0, 0xE6), 10.0));
        // The ring is centred at (150, 120) with a radius of 75. Its 10-pixel pen reaches 5 pixels
        // beyond that, to y = 200, where the band begins.
        painter.drawEllipse(QRectF(75, 45, 150, 150));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

/// The data the tutorial's picture of the sheet reads: the build's own publishers, catalogue
/// sets and reference links, and, since the build packs no recordings, a few albums of made-up
/// bands that name the tune, each with its cover.
struct TutorialData {
    // Comes before `dataSets` for the same reason as in Fixture: it must be destroyed after them.
    reelvane::testing::MemoryBundle bundle;
    std::unique_ptr<library::PackedCatalogDataSets> dataSets;
    library::TuneGroup group;
};

// Built once, like fixture(), from the context of the first call. The made-up albums are packed
// first, then the build's own data sets are laid over the bundle, and the reader is created last.
TutorialData& tutorialData(GalleryContext& context) {
    static TutorialData value = [&context] {
        TutorialData made;
        state::AppState& state = context.state();
        made.group = describedGroup(state);
        const std::string id = made.group.versions().front().sourceTuneId()->toStdString();
        fixtures::DataSets data;
        struct Album {
            const char* title;
            const char* artist;
            int year;
            const char* track;
            QColor field;
            QColor band;
        };
        const Album albums[] = {
            {"The Road to Lisheen", "The Fiddlers' Green Trio", 1998, "4", QColor(0x2E, 0x5E, 0x4E),
             QColor(0xE8, 0xC5, 0x6B)},
            {"Kitchen Sessions", "Nóra Ní Bhriain", 2004, "7", QColor(0x7A, 0x2E, 0x2E),
             QColor(0xF0, 0xD9, 0xB5)},
            {"Winter Night at Brogan's", "The Shannonside Céilí Band", 1987, "2",
             QColor(0x23, 0x3D, 0x6B), QColor(0xC9, 0xD6, 0xE8)},
            {"Flute and Bodhrán", "Seán Daly & Aoife Ryan", 2011, "11", QColor(0x4A, 0x3A, 0x5C),
             QColor(0xD8, 0xB4, 0x6A)},
        };
        int index = 0;
        for (const Album& album : albums) {
            // `index` gives both the album id and the letter its cover name repeats: index 2 is
            // album 5003 with a name of 64 times "c". The letters cover four albums, so a fifth
            // needs another letter here.
            const std::string albumId = std::to_string(5001 + index);
            data.addAlbum(albumId, {album.title, album.artist, album.year}, id, {album.track});
            const QString hash = QString(64, QLatin1Char("abcd"[index]));
            data.covers["albums"][albumId] = hash.toStdString();
            made.bundle.assets.insert(
                QString::fromLatin1(library::BundledAlbumCovers::coversFolder) + u'/' + hash +
                    QStringLiteral(".jpg"),
                coverIn(album.field, album.band));
            ++index;
        }
        data.packInto(made.bundle, coverIn(QColor(0x2E, 0x5E, 0x4E), QColor(0xE8, 0xC5, 0x6B)));
        // Must come after packInto: inserting under these three keys replaces whatever the fixture
        // packed there, so the sheet reads the build's real publishers, sets and links.
        for (const char* key : {library::TheSessionPublisher::assetKey,
                                library::TheSessionCatalogSet::assetKey,
                                library::LqReferenceLinks::assetKey})
            made.bundle.assets.insert(QString::fromLatin1(key), builtAsset(context, key));
        made.dataSets = std::make_unique<library::PackedCatalogDataSets>(
            library::assetBytesOf(made.bundle), concurrency::threadPoolExecutor());
        return made;
    }();
    return value;
}

}  // namespace

// Left out of the table below and callable from outside this namespace block. It uses the
// tutorial's own data, whose static lifetime keeps the raw pointers handed to the dialog valid.
void tutorialTuneInfo(GalleryContext& context, QWidget* window) {
    placeLibraryPage(context, window);
    TutorialData& data = tutorialData(context);
    (void)library::showTuneInfoDialogWith(window, context.state(),
                                          {data.dataSets.get(), &data.bundle}, data.group, {});
    awaitUntil(
        [window] {
            auto* list = recordingList(window);
            // Four is the number of albums in tutorialData(). Without this test an empty or
            // half-filled list would pass the loop below, because the rows present so far could
            // all have covers.
            if (list == nullptr || list->model()->rowCount() < 4) return false;
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                if (!list->recordings()->cover(row).has_value()) return false;
            }
            return true;
        },
        "The recordings did not load");
}

// Appends the screens in table order and leaves entries already in `screens` alone.
void addTuneInfoScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("tune_info"), tuneInfo},
        {{}, QStringLiteral("tune_info_sets"), tuneInfoSets},
        {{}, QStringLiteral("tune_info_aliases"), tuneInfoAliases},
        {{}, QStringLiteral("version_info"), versionInfo},
        {{}, QStringLiteral("album_details"), albumDetails},
        {{}, QStringLiteral("cover_viewer"), coverViewer},
    };
    // Each entry is copied out of the constant table, so the feature can be set once here and the
    // copy moved into the result.
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("library");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
