// The recordings page of the tune information sheet: the albums a tune was recorded on, as an
// item model (a tune may be on hundreds of albums) whose covers are asked for only for rows
// that are painted.
#pragma once

#include "features/library/data/catalogue/thesession_recording.h"
#include "features/library/presentation/tune_info/tune_info_sources.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;

namespace reelvane::library {

/// The side of an album cover in the list: 68 in portrait; in landscape the larger of 80 and
/// (available height − 5) / 6 − 16, and 80 when the height is unbounded.
double recordingCoverSize(bool landscape, std::optional<double> availableHeight);

/// The small line of an album row: the year as "{year}年" and "track" with the track labels
/// joined with ", ", these two joined with " · "; empty when neither is known.
QString albumRowDetail(const TheSessionRecording& recording);

/// Opens an album: the recording and its cover image when one was loaded.
using AlbumOpener = std::function<void(const TheSessionRecording&, std::optional<QImage>)>;

class RecordingListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        RecordingRole = Qt::UserRole + 1,
        CoverRole,        ///< QImage, invalid while none
        RowIdRole,        ///< "album-row-open-" + id
        ArtworkIdRole,    ///< "album-cover-" + id with an image, "album-cover-placeholder-" + id
        WebsiteIdRole,    ///< "album-website-" + id
        TitleIdRole,      ///< "album-title-" + id
    };

    RecordingListModel(TuneInfoSources sources, std::vector<TheSessionRecording> recordings,
                       QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const TheSessionRecording& recording(int row) const { return recordings_.at(row); }
    std::optional<QImage> cover(int row) const;
    /// Asks for the cover of `row` once (the delegate calls it when it paints the row).
    void requestCover(int row);
    /// The albums whose covers were asked for.
    int coverRequests() const { return static_cast<int>(covers_.size()); }

private:
    struct Cover {
        std::optional<QImage> image;
    };

    TuneInfoSources sources_;
    std::vector<TheSessionRecording> recordings_;
    QHash<QString, Cover> covers_;
};

/// Paints an album row (cover, title, artist, detail line, website button) and turns clicks
/// into the row's actions.
class RecordingDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    RecordingDelegate(AlbumOpener openAlbum, QObject* parent = nullptr);

    void setCoverSize(double size) { coverSize_ = size; }
    double coverSize() const { return coverSize_; }

    /// Where the parts of a row lie within `row`.
    QRectF coverRect(const QRect& row) const;
    QRect websiteRect(const QRect& row) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    AlbumOpener openAlbum_;
    double coverSize_ = 68;
};

/// The list ("tune-info-recordings-scroll"): rows separated by dividers of height 1; Return
/// opens the current album. Keeps the cover size to the window's shape and its own height.
class RecordingListView : public QListView {
    Q_OBJECT

public:
    RecordingListView(RecordingListModel* model, AlbumOpener openAlbum, QWidget* parent = nullptr);

    RecordingListModel* recordings() const { return model_; }
    RecordingDelegate* delegate() const { return delegate_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateCoverSize();

    RecordingListModel* model_;
    RecordingDelegate* delegate_;
    AlbumOpener openAlbum_;
};

/// The whole page: a progress indicator while the lookup runs; then the list, or the text "no
/// recording albums known" with one browser button per source id.
class RecordingsPage : public QWidget {
    Q_OBJECT

public:
    RecordingsPage(TuneInfoSources sources, QFuture<std::vector<TheSessionRecording>> recordings,
                   QStringList sourceIds, AlbumOpener openAlbum, QWidget* parent = nullptr);

    /// The list once loaded with albums; null before and when there are none.
    RecordingListView* list() const { return list_; }

signals:
    void settled();

private:
    void showRecordings(std::vector<TheSessionRecording> recordings);

    TuneInfoSources sources_;
    QStringList sourceIds_;
    AlbumOpener openAlbum_;
    QStackedLayout* stack_ = nullptr;
    RecordingListView* list_ = nullptr;
};

}  // namespace reelvane::library
