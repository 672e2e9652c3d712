/*
 * Builds the album details sheet around a track list that is created first and filled later, when
 * the recording's contents arrive. The list indexes the library by outside-site id when it is
 * constructed, so a track whose tune id is in that index becomes a clickable row and another stays
 * inert. Clicking such a row records the scroll offset and hands on a callback that can reopen the
 * sheet at that position. The sidebar and the pinned header are built on demand from captured
 * copies, and both send a click on the cover to the same viewer helper.
 */
#include "features/library/presentation/tune_info/album_details.h"

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/option_sheet.h"
#include "features/library/presentation/tune_info/album_artwork.h"
#include "features/library/presentation/tune_info/cover_viewer.h"
#include "features/library/presentation/tune_info/info_row.h"
#include "features/library/presentation/tune_info/tune_info_dialog.h"
#include "features/library/services/packed_catalog_data_sets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

namespace reelvane::library {
namespace {

// The sidebar is 12 wider than the cover it holds (216 against 204), so the cover fits without
// sideways scrolling, which the sidebar's scroll area has switched off.
constexpr int kSidebarWidth = 216;
constexpr double kSidebarCover = 204;
constexpr double kHeaderCover = 90;

/// The artist in bold and, when the year is known, the year under it.
QWidget* artistInformation(const TheSessionRecording& recording, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const theme::AppTheme& theme = theme::AppTheme::of(parent);
    // A name made of spaces counts as no name: the test is on the trimmed text, and the trimmed
    // text is what gets shown.
    const QString artist = recording.artist() && !recording.artist()->trimmed().isEmpty()
                               ? recording.artist()->trimmed()
                               : l10n::tr(u"未知艺术家");
    auto* name = new QLabel(artist, box);
    name->setObjectName(QStringLiteral("album-details-artist"));
    theme::TextStyle bold = theme.text().bodyLarge;
    bold.weight = 700;
    name->setFont(bold.font());
    name->setWordWrap(true);
    column->addWidget(name);
    // Without a year no label is made at all, so the column has no blank line under the artist.
    if (recording.year()) {
        auto* year = new QLabel(
            l10n::tr(u"{year}年").replace(QStringLiteral("{year}"), QString::number(*recording.year())),
            box);
        year->setObjectName(QStringLiteral("album-details-year"));
        year->setFont(theme.text().bodySmall.font());
        column->addWidget(year);
    }
    return box;
}

/// The sheet's state for its life: the track list (filled once loaded) and the library map.
class AlbumTrackList : public QScrollArea {
public:
    // Takes its index of the library once, here, from the tunes present at this moment; tunes that
    // change later do not alter which rows are linked. The tunes pointer is dereferenced, so it
    // must not be null.
    AlbumTrackList(state::AppState& state, TheSessionRecording recording,
                   std::function<void(double)> reopen, QWidget* parent = nullptr)
        : QScrollArea(parent),
          state_(state),
          recording_(std::move(recording)),
          reopen_(std::move(reopen)),
          library_(libraryTunesBySourceId(*state.library().tunes)) {
        setObjectName(QStringLiteral("album-details-tracks"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Created without a parent; setWidget below hands it to the scroll area, which deletes it
        // from then on.
        auto* inner = new QWidget;
        inner->setAutoFillBackground(false);
        column_ = new QVBoxLayout(inner);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
        // The stretch must stay the last item: it takes the spare height and keeps the rows packed
        // at the top. show() inserts in front of it for that reason.
        column_->addStretch(1);
        setWidget(inner);
        // The rows lie on the sheet's colour (setWidget turned the fill on).
        inner->setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
    }

    // Adds one row per track, with a divider before each row but the first. It appends to what is
    // there and counts from 0 again, so it is meant to be called once per list. Its name hides
    // QWidget::show() for calls made through this class.
    void show(const std::vector<TheSessionAlbumTune>& tracks) {
        QWidget* inner = widget();
        int index = 0;
        for (const TheSessionAlbumTune& track : tracks) {
            // count() - 1 is the slot just before the stretch. At the start count() is 1, so the
            // first row goes to slot 0; then count() is 2, the divider goes to 1 and the second
            // row to 2, with the stretch still last.
            if (index > 0) column_->insertWidget(column_->count() - 1, infoDivider(inner));
            const QString title = track.title().trimmed().isEmpty() ? l10n::tr(u"未知曲目")
                                                                    : track.title().trimmed();
            // A track without a tune id takes the end iterator directly, so it shares the "not in
            // the library" result with an id that the lookup fails to find.
            const auto linked = track.tuneId() ? library_.constFind(*track.tuneId())
                                               : library_.constEnd();
            const bool isLinked = linked != library_.constEnd();
            InfoRow::Look look;
            look.title = title;
            look.subtitle = albumTrackSubtitle(track);
            look.linked = isLinked;
            auto* row = new InfoRow(look, inner);
            row->setObjectName(QStringLiteral("album-tune-%1").arg(index));
            if (isLinked) {
                // Copied out of the hash so that the click handler owns its tune and does not
                // depend on an iterator into library_.
                const Tune tune = *linked;
                connect(row, &QAbstractButton::clicked, this, [this, tune] { follow(tune); });
            }
            column_->insertWidget(column_->count() - 1, row);
            ++index;
        }
    }

private:
    // Reads the scroll offset before the tune opens, while this list is still on screen. The
    // return callback captures the copied function and the offset, not this, so it can still be
    // called after the list has been destroyed.
    void follow(const Tune& tune) {
        const double offset = verticalScrollBar()->value();
        std::function<void(double)> reopen = reopen_;
        openLinkedTune(this, state_, tune, [reopen, offset] {
            if (reopen) reopen(offset);
        });
    }

    // Held by reference and used on a click, so the application state must outlive the list.
    state::AppState& state_;
    TheSessionRecording recording_;
    std::function<void(double)> reopen_;
    QHash<QString, Tune> library_;
    QVBoxLayout* column_ = nullptr;
};

}  // namespace

// Walks the tunes in order and keeps the first one for an id. With tunes A and B both carrying id
// 27, A before B, a track with id 27 leads to A; if A is missing, it leads to B.
QHash<QString, Tune> libraryTunesBySourceId(const std::vector<Tune>& tunes) {
    QHash<QString, Tune> map;
    for (const Tune& tune : tunes) {
        if (tune.isMissing() || !tune.sourceTuneId() || tune.sourceTuneId()->isEmpty()) continue;
        // The check is needed because QHash::insert replaces an existing value, which would let
        // the last tune win instead of the first.
        if (!map.contains(*tune.sourceTuneId())) map.insert(*tune.sourceTuneId(), tune);
    }
    return map;
}

// Track "3" with detail "Reel" and tune id "27" gives the label and "3", then "Reel", then "ID:
// 27". The first part is added unconditionally, so the result is never empty and a track row has
// two lines.
QString albumTrackSubtitle(const TheSessionAlbumTune& track) {
    QStringList parts{l10n::tr(u"音轨") + QLatin1Char(' ') + track.track()};
    if (!track.detail().isEmpty()) parts.append(track.detail());
    if (track.tuneId()) parts.append(QStringLiteral("ID: ") + *track.tuneId());
    return parts.join(QStringLiteral(" · "));
}

QFuture<void> showAlbumDetails(QWidget* context, state::AppState& state,
                               const TuneInfoSources& sources, TheSessionRecording recording,
                               std::function<void(double)> reopen, double initialScrollOffset) {
    // Made before the sheet so that loading can start at once; it has no parent until the body
    // builder below hands it over.
    auto* tracks = new AlbumTrackList(state, recording, std::move(reopen));
    // Without data sets nothing is looked up and the sheet opens with an empty track list.
    if (sources.dataSets != nullptr) {
        QPointer<AlbumTrackList> list(tracks);
        // Naming the list as context runs the continuation in the list's thread, where widgets may
        // be touched. Taking the future itself rather than its value makes the continuation run
        // after a failure too, and result() then rethrows into the catch below.
        sources.dataSets->recordingContents(recording).then(
            tracks, [list](QFuture<std::vector<TheSessionAlbumTune>> loaded) {
                std::vector<TheSessionAlbumTune> contents;
                try {
                    contents = loaded.result();
                } catch (...) {
                    return;  // the list stays empty
                }
                // The guarded pointer turns null when the list is deleted, so an answer that comes
                // after the sheet has gone is dropped.
                if (list != nullptr) list->show(contents);
            });
    }

    // Either artwork opens the viewer once it has an image.
    const auto enlarge = [](QWidget* from) {
        // The widget is held through a guarded pointer and an absent image does nothing, so a
        // click on the grey record opens no viewer. The returned future is dropped because nothing
        // waits for the viewer to close.
        return [from = QPointer<QWidget>(from)](std::optional<QImage> image) {
            if (image && from != nullptr) (void)enlargeCover(from, *image);
        };
    };
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("album-details-sheet");
    options.landscapeSidebarWidth = kSidebarWidth;
    options.showLandscapeClose = false;
    options.showTitleClose = true;
    options.landscapeTitleCloseOnly = true;
    options.showScrollbar = true;
    // The body is itself a scroll area, so the sheet must not wrap it in another one.
    options.bodyOwnsScroll = true;
    // Rounded to the nearest whole pixel, since the option is an integer: 120.6 becomes 121.
    options.initialScrollOffset = static_cast<int>(std::lround(initialScrollOffset));
    // Captures copies, so the builder does not depend on this function's parameters still being
    // alive when it runs.
    options.landscapeSidebar = [sources, recording, tracks, enlarge]() -> QWidget* {
        auto* area = new QScrollArea;
        area->setObjectName(QStringLiteral("album-details-sidebar"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        // The tap action is left empty; the click is connected below instead, where the cover
        // pointer is at hand for the viewer's context.
        auto* cover = new AlbumArtwork(sources, recording.id(), kSidebarCover,
                                       QStringLiteral("album-details-cover"),
                                       QStringLiteral("album-details-cover-placeholder"), {},
                                       column);
        cover->setProperty("albumDetailsCover", true);
        layout->addWidget(cover, 0, Qt::AlignLeft);
        layout->addWidget(artistInformation(recording, column));
        layout->addStretch(1);
        area->setWidget(column);
        area->viewport()->setAutoFillBackground(false);
        // Has to come after setWidget, which turns the fill on again.
        column->setAutoFillBackground(false);
        // The cover is also the context of the connection, so the handler goes away with it and
        // the captured pointer stays valid. The image is read at the time of the click, which
        // picks up a cover that loaded after the sheet was built.
        QObject::connect(cover, &QAbstractButton::clicked, cover,
                         [cover, enlarge] { enlarge(cover)(cover->image()); });
        (void)tracks;
        return area;
    };
    // Holds the same artist block and cover as the sidebar, but side by side: the stretch factor
    // of 1 gives the text the width that the 90-wide cover leaves.
    options.pinnedHeader = [sources, recording, enlarge]() -> QWidget* {
        auto* header = new QWidget;
        header->setObjectName(QStringLiteral("album-details-header"));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 12);
        row->setSpacing(12);
        row->addWidget(artistInformation(recording, header), 1, Qt::AlignVCenter);
        auto* cover = new AlbumArtwork(sources, recording.id(), kHeaderCover,
                                       QStringLiteral("album-details-cover"),
                                       QStringLiteral("album-details-cover-placeholder"), {},
                                       header);
        cover->setProperty("albumDetailsCover", true);
        QObject::connect(cover, &QAbstractButton::clicked, cover,
                         [cover, enlarge] { enlarge(cover)(cover->image()); });
        row->addWidget(cover, 0, Qt::AlignTop);
        return header;
    };
    const QString title = recording.title() && !recording.title()->trimmed().isEmpty()
                              ? recording.title()->trimmed()
                              : l10n::tr(u"未知专辑");
    // The sheet's integer result has no meaning here; the last step discards it, present or not,
    // and leaves a future that only signals the closing. The body builder returns the list made
    // above, with the rows it may already have.
    return widgets::showOptionSheet<int>(
               context, title,
               [tracks](widgets::RouteHandle<int>) -> QWidget* { return tracks; }, options)
        .then([](std::optional<int>) {});
}

}  // namespace reelvane::library
