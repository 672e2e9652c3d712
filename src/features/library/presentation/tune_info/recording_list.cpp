/*
 * Shows the albums a tune was recorded on, from a pending lookup to a list that answers clicks and
 * the Return key. The page holds a busy indicator until its future completes, then swaps in either
 * the list or a message with browser buttons. Painting drives the loading of covers: the delegate
 * asks the model for a row's cover, the model starts one load per album id, and a cover that
 * arrives announces the changed rows so that they are painted again. The view owns both and sets
 * the cover side that row height and hit areas follow.
 */
#include "features/library/presentation/tune_info/recording_list.h"

#include "core/l10n/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "features/library/presentation/tune_info/album_artwork.h"
#include "features/library/presentation/tune_info/url_launcher.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace reelvane::library {
namespace {

constexpr int kRowPadding = 8;
constexpr int kGap = 12;
constexpr int kWebsiteIcon = 18;
constexpr int kWebsiteButton = 36;
constexpr double kPortraitCover = 68;
constexpr double kLandscapeMinimum = 80;

QString albumTitle(const TheSessionRecording& recording) {
    return recording.title() && !recording.title()->trimmed().isEmpty()
               ? recording.title()->trimmed()
               : l10n::tr(u"未知专辑");
}

QString albumArtist(const TheSessionRecording& recording) {
    return recording.artist() && !recording.artist()->trimmed().isEmpty()
               ? recording.artist()->trimmed()
               : l10n::tr(u"未知艺术家");
}

QFont titleFont(const theme::AppTheme& theme) {
    theme::TextStyle style = theme.text().bodyLarge;
    style.weight = 600;
    return style.font();
}

}  // namespace

// The landscape formula lets six rows fill the height: five divider lines come off first, the rest
// is split by six, and 16 is the padding above and below a cover. A height of 605 gives 600 / 6 -
// 16 = 84; a height of 400 gives about 49.8 and is raised to 80.
double recordingCoverSize(bool landscape, std::optional<double> availableHeight) {
    if (!landscape) return kPortraitCover;
    if (!availableHeight || !std::isfinite(*availableHeight)) return kLandscapeMinimum;
    return std::max(kLandscapeMinimum, (*availableHeight - 5.0) / 6.0 - 16.0);
}

// The parts that are known are collected first and joined at the end, so a missing year or track
// list leaves no stray separator. With the year 1998 and tracks 2 and 3 the untranslated text is
// "1998年 · 音轨 2, 3".
QString albumRowDetail(const TheSessionRecording& recording) {
    QStringList parts;
    if (recording.year()) {
        parts.append(l10n::tr(u"{year}年").replace(QStringLiteral("{year}"),
                                                   QString::number(*recording.year())));
    }
    if (!recording.tracks().empty()) {
        QStringList tracks;
        for (const QString& track : recording.tracks()) tracks.append(track);
        parts.append(l10n::tr(u"音轨") + QLatin1Char(' ') + tracks.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral(" · "));
}

// --- Model -----------------------------------------------------------------------------------

RecordingListModel::RecordingListModel(TuneInfoSources sources,
                                       std::vector<TheSessionRecording> recordings,
                                       QObject* parent)
    : QAbstractListModel(parent), sources_(sources), recordings_(std::move(recordings)) {}

int RecordingListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(recordings_.size());
}

// Empty both for a cover that was not asked for and for one still loading or not found; the entry
// in covers_ tells these apart, not this result. The row must be in range, as at() throws
// otherwise.
std::optional<QImage> RecordingListModel::cover(int row) const {
    const auto found = covers_.constFind(recordings_.at(row).id());
    return found == covers_.constEnd() ? std::nullopt : found->image;
}

QVariant RecordingListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TheSessionRecording& album = recordings_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return albumTitle(album);
        case Qt::ToolTipRole:
            return {};
        case CoverRole: {
            const std::optional<QImage> image = cover(index.row());
            return image ? QVariant(*image) : QVariant();
        }
        case RowIdRole:
            return QStringLiteral("album-row-open-") + album.id();
        case ArtworkIdRole:
            return (cover(index.row()) ? QStringLiteral("album-cover-")
                                       : QStringLiteral("album-cover-placeholder-")) +
                   album.id();
        case WebsiteIdRole:
            return QStringLiteral("album-website-") + album.id();
        case TitleIdRole:
            return QStringLiteral("album-title-") + album.id();
        default:
            return {};
    }
}

// Runs on each paint of a row, so it has to be cheap and to start a load just once. Covers are
// kept by album id, so two rows of the same album share one load and one image.
void RecordingListModel::requestCover(int row) {
    if (row < 0 || row >= rowCount()) return;
    const QString id = recordings_.at(row).id();
    if (covers_.contains(id)) return;
    // The empty entry goes in before the load starts and marks the id as asked for. It stays when
    // no image comes, so a failed cover is not requested again by the next paint.
    covers_.insert(id, {});
    QPointer<RecordingListModel> self(this);
    loadAlbumCover(sources_, id).then(this, [self, id](std::optional<QImage> image) {
        if (self == nullptr || !image) return;
        self->covers_[id].image = std::move(image);
        // The image is already stored, so a view that reads CoverRole on the signal finds it. The
        // search goes on after a match because an id may occur in more than one row.
        for (int i = 0; i < self->rowCount(); ++i) {
            if (self->recordings_.at(i).id() != id) continue;
            const QModelIndex changed = self->index(i);
            emit self->dataChanged(changed, changed, {CoverRole, ArtworkIdRole});
        }
    });
}

// --- Delegate --------------------------------------------------------------------------------

RecordingDelegate::RecordingDelegate(AlbumOpener openAlbum, QObject* parent)
    : QStyledItemDelegate(parent), openAlbum_(std::move(openAlbum)) {}

QRectF RecordingDelegate::coverRect(const QRect& row) const {
    return {static_cast<double>(row.left()), static_cast<double>(row.top() + kRowPadding),
            coverSize_, coverSize_};
}

// QRect's right and bottom edges are inclusive, hence the added ones. A row from x 0 with width
// 400 has right() 399, so the button starts at 364 and ends at 399; with y from 0 to 83
// center().y() is 41 and the button runs from 24 to 59.
QRect RecordingDelegate::websiteRect(const QRect& row) const {
    return {row.right() - kWebsiteButton + 1, row.center().y() - kWebsiteButton / 2 + 1,
            kWebsiteButton, kWebsiteButton};
}

// The cover side decides the height: 68 gives 68 + 16 + 1 = 85, the last 1 being the divider line.
// The index is not used, which the view's uniform item sizes rely on.
QSize RecordingDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int height = static_cast<int>(std::ceil(coverSize_)) + 2 * kRowPadding + 1;
    return {option.rect.width(), height};
}

void RecordingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // index.model() is const, but painting has to start the cover load, which changes the model's
    // cache; thus the const_cast. A model of another type paints nothing.
    auto* model = const_cast<RecordingListModel*>(
        qobject_cast<const RecordingListModel*>(index.model()));
    if (model == nullptr) return;
    model->requestCover(index.row());
    const theme::AppTheme& theme = theme::AppTheme::of(option.widget);
    const theme::ColorScheme& scheme = theme.scheme();
    // The bottom line is left to the divider. editorEvent and helpEvent cut the row the same way,
    // so clicks and tooltips hit what is painted here.
    const QRect row = option.rect.adjusted(0, 0, 0, -1);
    painter->save();
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = QColor::fromRgba(scheme.onSurface);
        hover.setAlphaF(0.05f);
        painter->fillRect(row, hover);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(QColor::fromRgba(scheme.primary), 2.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(row).adjusted(1, 1, -1, -1));
    }
    const QRectF cover = coverRect(row);
    paintAlbumArtwork(*painter, cover, theme, model->cover(index.row()));

    const TheSessionRecording& album = model->recording(index.row());
    const QRect website = websiteRect(row);
    const int left = static_cast<int>(std::ceil(cover.right())) + kGap;
    // Text runs from the gap after the cover to 4 short of the button. In a row from x 0, with a
    // cover of 68 and a button at 364, that is from 80 to 360, a width of 280; in a very narrow
    // row the width stops at 0.
    const int width = std::max(0, website.left() - 4 - left);
    const QFont title = titleFont(theme);
    const QFont body = theme.text().bodyMedium.font();
    const QFont small = theme.text().bodySmall.font();
    const QString detail = albumRowDetail(album);
    const QFontMetrics titleMetrics(title), bodyMetrics(body), smallMetrics(small);
    int textHeight = titleMetrics.height() + 2 + bodyMetrics.height();
    if (!detail.isEmpty()) textHeight += 2 + smallMetrics.height();
    int y = row.top() + (row.height() - textHeight) / 2;
    const auto line = [&](const QFont& font, QRgb color, const QString& text) {
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(color));
        painter->drawText(QRect(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(text, Qt::ElideRight, width));
        y += metrics.height() + 2;
    };
    line(title, scheme.onSurface, albumTitle(album));
    line(body, scheme.onSurfaceVariant, albumArtist(album));
    if (!detail.isEmpty()) line(small, scheme.onSurfaceVariant, detail);

    const QRectF icon(website.center().x() - kWebsiteIcon / 2.0 + 0.5,
                      website.center().y() - kWebsiteIcon / 2.0 + 0.5, kWebsiteIcon, kWebsiteIcon);
    theme::AppIcons::paint(*painter, icon, theme::AppIcon::openInBrowser,
                           QColor::fromRgba(scheme.primary));
    // The divider under every row but the last.
    if (index.row() + 1 < model->rowCount()) {
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                          QColor::fromRgba(theme.dividerColor()));
    }
    painter->restore();
}

// Acts on the release of the left button. The website button is tested first, then the cover; a
// click elsewhere in the row opens the album too, but without passing an image.
bool RecordingDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    auto* recordings = qobject_cast<RecordingListModel*>(model);
    if (recordings == nullptr || !index.isValid()) return false;
    const QPoint at = mouse->position().toPoint();
    const QRect row = option.rect.adjusted(0, 0, 0, -1);
    const TheSessionRecording album = recordings->recording(index.row());
    if (websiteRect(row).contains(at)) {
        QUrl address;
        address.setScheme(QStringLiteral("https"));
        address.setHost(QString::fromLatin1(TheSessionRecording::siteHost));
        address.setPath(QStringLiteral("/recordings/") + album.id());
        openRecordingWebsite(const_cast<QWidget*>(option.widget), address);
        return true;
    }
    if (!openAlbum_) return true;
    if (coverRect(row).contains(at)) {
        openAlbum_(album, recordings->cover(index.row()));
    } else {
        openAlbum_(album, std::nullopt);
    }
    return true;
}

bool RecordingDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip &&
        websiteRect(option.rect.adjusted(0, 0, 0, -1)).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), l10n::tr(u"在浏览器中打开 The Session"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- View ------------------------------------------------------------------------------------

RecordingListView::RecordingListView(RecordingListModel* model, AlbumOpener openAlbum,
                                     QWidget* parent)
    : QListView(parent), model_(model), openAlbum_(openAlbum) {
    setObjectName(QStringLiteral("tune-info-recordings-scroll"));
    model_->setParent(this);
    delegate_ = new RecordingDelegate(std::move(openAlbum), this);
    setModel(model_);
    setItemDelegate(delegate_);
    // Lets the view measure one row and use that height for the rest, which keeps long lists fast.
    // It holds because the cover side is the same in every row.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(l10n::tr(u"录音专辑"));
    updateCoverSize();
}

// The shape is taken from the window, not from the list, whose own area may be wide in portrait
// too. Before the viewport has a height the size falls back to the minimum for landscape.
void RecordingListView::updateCoverSize() {
    const QWidget* top = window();
    const bool landscape = top != nullptr && top->width() > top->height();
    const double size = recordingCoverSize(landscape, viewport()->height() > 0
                                                          ? std::optional<double>(height())
                                                          : std::nullopt);
    // An unchanged size ends here; without this, a layout that resizes the list could start the
    // next layout.
    if (size == delegate_->coverSize()) return;
    delegate_->setCoverSize(size);
    doItemsLayout();
}

void RecordingListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateCoverSize();
}

// Return and Enter open the current album without an image, as a click beside the cover does.
// Other keys, and Return without a current row, go to the list.
void RecordingListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        event->accept();
        if (openAlbum_) openAlbum_(model_->recording(currentIndex().row()), std::nullopt);
        return;
    }
    QListView::keyPressEvent(event);
}

// --- Page ------------------------------------------------------------------------------------

RecordingsPage::RecordingsPage(TuneInfoSources sources,
                               QFuture<std::vector<TheSessionRecording>> recordings,
                               QStringList sourceIds, AlbumOpener openAlbum, QWidget* parent)
    : QWidget(parent),
      sources_(sources),
      sourceIds_(std::move(sourceIds)),
      openAlbum_(std::move(openAlbum)) {
    setObjectName(QStringLiteral("tune-info-recordings-page"));
    stack_ = new QStackedLayout(this);
    auto* waiting = new QWidget(this);
    auto* column = new QVBoxLayout(waiting);
    auto* progress = new QProgressBar(waiting);
    progress->setObjectName(QStringLiteral("tune-info-recordings-progress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    column->addStretch(1);
    column->addWidget(progress, 0, Qt::AlignCenter);
    column->addStretch(1);
    stack_->addWidget(waiting);

    QPointer<RecordingsPage> self(this);
    // Takes the future and not its value: a continuation that takes the value would be skipped
    // when the lookup throws, and the progress indicator would stay for good.
    recordings.then(this, [self](QFuture<std::vector<TheSessionRecording>> done) {
        std::vector<TheSessionRecording> found;
        try {
            found = done.result();
        } catch (...) {
            found.clear();  // a failed lookup reads as no albums
        }
        if (self != nullptr) self->showRecordings(std::move(found));
    });
}

// Called once, when the lookup ends. The waiting page stays in the stack behind the new one, and
// list_ is set just in the branch with albums.
void RecordingsPage::showRecordings(std::vector<TheSessionRecording> recordings) {
    QWidget* shown = nullptr;
    if (recordings.empty()) {
        auto* empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("tune-info-recordings-empty"));
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(0, 12, 0, 12);
        column->setSpacing(8);
        auto* text = new QLabel(l10n::tr(u"暂无录音专辑资料"), empty);
        text->setObjectName(QStringLiteral("tune-info-no-recordings"));
        text->setWordWrap(true);
        column->addWidget(text);
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        for (const QString& id : sourceIds_) {
            QString label = l10n::tr(u"在浏览器中打开 The Session");
            // With one id the label needs no number; with two or more, such as 12 and 345, the id
            // tells the buttons apart.
            if (sourceIds_.size() >= 2) label += QStringLiteral(" · ID: ") + id;
            auto* button = new QPushButton(
                theme::AppIcons::icon(theme::AppIcon::openInBrowser,
                                      QColor::fromRgba(theme.scheme().primary)),
                label, empty);
            button->setObjectName(QStringLiteral("tune-info-open-tune-") + id);
            theme::AppStyle::setButtonVariant(button, theme::ButtonVariant::text);
            connect(button, &QPushButton::clicked, button, [button, id] {
                openRecordingWebsite(button, sessionTuneWebsite(id));
            });
            column->addWidget(button, 0, Qt::AlignLeft);
        }
        column->addStretch(1);
        shown = empty;
    } else {
        list_ = new RecordingListView(new RecordingListModel(sources_, std::move(recordings)),
                                      openAlbum_, this);
        shown = list_;
    }
    stack_->addWidget(shown);
    stack_->setCurrentWidget(shown);
    emit settled();
}

}  // namespace reelvane::library
