/*
 * Shows which tunes a library update changed and lets the user put the notice away.
 * showLibraryUpdateDialog copies the pending notice, builds the content and pushes a route; the
 * model turns each change into a title and a details text, and the delegate measures and paints
 * these as rows of differing height. Exit closes the dialog and leaves the notice in place, while
 * the other button asks the favourites store to acknowledge it and closes only once the notice is
 * gone. Labels come from one language table, where an unknown key stands for itself.
 */
#include "features/library/presentation/library_update_dialog.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <exception>

#include "core/foundation/errors.h"
#include "core/foundation/language_table.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"

namespace reelvane::library {
namespace {

// The keys serve as dialog texts, as names of changed fields and as kinds of use, so a key must
// equal the name the change carries, or that raw name is shown. Each row gives English, Simplified
// Chinese, Traditional Chinese, Japanese and Korean in that order.
constexpr LanguageTableRow kRows[] = {
    {u"title",
     {u"The Session library update", u"The Session曲库更新", u"The Session曲庫更新",
      u"The Session 曲集の更新", u"The Session 곡 라이브러리 업데이트"}},
    {u"exit", {u"Exit", u"退出", u"退出", u"閉じる", u"닫기"}},
    {u"ack",
     {u"Do not show again", u"不再显示", u"不再顯示", u"今後表示しない",
      u"다시 표시하지 않기"}},
    {u"explain",
     {u"Latest scores are already in use. Your ratings, repeats and BPM are unchanged.",
      u"谱子已使用最新内容，你的评分、演奏次数和BPM保持不变。",
      u"樂譜已使用最新內容，你的評分、演奏次數和BPM保持不變。",
      u"譜面は最新版です。評価・演奏回数・BPMは変更していません。",
      u"악보는 최신 내용으로 갱신되었습니다. 평점, 반복 횟수, BPM은 그대로입니다."}},
    {u"favorite", {u"My Tunes", u"我的曲子", u"我的曲子", u"マイチューン", u"내 곡"}},
    {u"set", {u"Set", u"组曲", u"組曲", u"セット", u"세트"}},
    {u"list", {u"Play List", u"播单", u"播放清單", u"プレイリスト", u"재생 목록"}},
    {u"abc", {u"ABC notation", u"谱文", u"譜文", u"ABC譜", u"ABC 악보"}},
    {u"title_field", {u"Tune name", u"曲名", u"曲名", u"曲名", u"곡명"}},
    {u"rhythm", {u"Dance type", u"舞曲类型", u"舞曲類型", u"曲種", u"곡 유형"}},
    {u"meter", {u"Meter", u"拍号", u"拍號", u"拍子", u"박자"}},
    {u"key_signature", {u"Key", u"调号", u"調號", u"調", u"조성"}},
};

constexpr int kContentWidth = 560;
constexpr double kContentHeightShare = 0.55;
constexpr int kRowVerticalPadding = 10;
constexpr int kTitleGap = 4;

/// The label of a changed field: the table's text, "title" as "title_field" (the key "title"
/// is the heading); a field the table does not know shows its own name.
QString fieldLabel(const QLocale& locale, const QString& field) {
    if (field == u"title") return libraryUpdateText(locale, u"title_field");
    for (const LanguageTableRow& row : kRows) {
        // "title_field" is only the label of "title"; a field really carrying that name falls
        // through and shows it raw. In English "meter" gives "Meter", while an unlisted "composer"
        // stays "composer".
        if (field == QStringView(row.key) && field != u"title_field") {
            return libraryUpdateText(locale, field);
        }
    }
    return field;
}

// Measuring and painting both take this font; a different one in either would make titles overflow
// their rows or leave gaps.
QFont titleFont() {
    theme::TextStyle style = theme::AppTheme::current().text().bodyLarge;
    style.weight = 700;
    return style.font();
}

QFont detailsFont() { return theme::AppTheme::current().text().bodySmall.font(); }

/// Lays `text` out in `width`; at most `maxLines` lines, the last cut with an ellipsis.
struct TitleLines {
    QStringList lines;
    int height = 0;
};

TitleLines titleLines(const QString& text, const QFont& font, int width, int maxLines) {
    TitleLines result;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    int start = 0;
    while (result.lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        start = line.textStart();
        // The last allowed line takes all the remaining text, not just its own wrapped part, so
        // the ellipsis appears when more is left: with two lines allowed, a title that needs four
        // shows its first line and then the rest cut to the width.
        if (result.lines.size() == maxLines - 1) {
            result.lines.append(metrics.elidedText(text.mid(start), Qt::ElideRight, width));
        } else {
            result.lines.append(text.mid(start, line.textLength()).trimmed());
        }
    }
    layout.endLayout();
    // An empty text still counts as one line, so the height does not drop to 0 and the row keeps
    // its shape.
    if (result.lines.isEmpty()) result.lines.append(QString());
    result.height = static_cast<int>(result.lines.size()) * metrics.lineSpacing();
    return result;
}

}  // namespace

QString libraryUpdateText(const QLocale& locale, QStringView key) {
    return languageTableText(kRows, locale, key).value_or(key.toString());
}

QStringList libraryUpdateTextKeys() { return languageTableKeys(kRows); }

// Builds one text with a line per fact. A change of setting 12 with its meter going from 3/4 to
// 6/8, used in a set named Friday, gives in English "The Session #12", "Meter: 3/4 → 6/8" and
// "Set: Friday". A field without details shows its label alone.
QString libraryChangeDetails(const QLocale& locale, const LibraryChangedTune& change) {
    QStringList lines{QStringLiteral("The Session #") + change.settingId()};
    for (const QString& field : change.fields()) {
        QString line = fieldLabel(locale, field);
        for (const auto& [name, detail] : change.details()) {
            if (name != field) continue;
            line += QStringLiteral(": ") + detail.before + QStringLiteral(" → ") + detail.after;
            break;
        }
        lines.append(line);
    }
    for (const LibraryTuneUse& use : change.usedIn()) {
        QString line = libraryUpdateText(locale, use.kind);
        if (!use.name.isEmpty()) line += QStringLiteral(": ") + use.name;
        lines.append(line);
    }
    return lines.join(u'\n');
}

// ---- Model ------------------------------------------------------------------------------------

LibraryChangesModel::LibraryChangesModel(std::vector<LibraryChangedTune> changes, QLocale locale,
                                         QObject* parent)
    : QAbstractListModel(parent), changes_(std::move(changes)), locale_(std::move(locale)) {}

int LibraryChangesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(changes_.size());
}

QVariant LibraryChangesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const LibraryChangedTune& change = changes_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return change.title();
        case detailsRole:
            return libraryChangeDetails(locale_, change);
        case Qt::AccessibleTextRole:
            // Screen readers get title and details together; the display role would give them only
            // the title.
            return change.title() + u'\n' + libraryChangeDetails(locale_, change);
        default:
            return {};
    }
}

// ---- Delegate ---------------------------------------------------------------------------------

LibraryChangeDelegate::LibraryChangeDelegate(QListView* view)
    : QStyledItemDelegate(view), view_(view) {}

QSize LibraryChangeDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    // The width comes from the viewport because the title and details wrap to it; the minimum of 1
    // covers a view not yet laid out.
    const int width = std::max(1, view_->viewport()->width());
    const TitleLines title = titleLines(index.data(Qt::DisplayRole).toString(), titleFont(), width, 2);
    const QRect details =
        QFontMetrics(detailsFont())
            .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                          index.data(LibraryChangesModel::detailsRole).toString());
    (void)option;
    // This sum has to match the steps in paint. A title of two 24 px lines and details of 32 px
    // give 2 × 10 + 48 + 4 + 32 + 1 = 105, the last pixel being the divider's.
    return {width, 2 * kRowVerticalPadding + title.height + kTitleGap + details.height() + 1};
}

void LibraryChangeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const theme::AppTheme& look = theme::AppTheme::current();
    const QRect box = option.rect;
    painter->save();
    const QFont title = titleFont();
    const TitleLines lines = titleLines(index.data(Qt::DisplayRole).toString(), title, box.width(), 2);
    painter->setFont(title);
    painter->setPen(QColor::fromRgba(look.scheme().onSurface));
    const QFontMetrics titleMetrics(title);
    int y = box.top() + kRowVerticalPadding;
    for (const QString& line : lines.lines) {
        painter->drawText(QRect(box.left(), y, box.width(), titleMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleMetrics.lineSpacing();
    }
    y += kTitleGap;
    painter->setFont(detailsFont());
    painter->setPen(QColor::fromRgba(look.scheme().onSurfaceVariant));
    // The height runs down to the divider: in a 105 px row from y 0 with a 48 px title, y is 10 +
    // 48 + 4 = 62 and bottom() is 104, leaving 42 for 32 px of details and the lower padding.
    painter->drawText(QRect(box.left(), y, box.width(), box.bottom() - y),
                      Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                      index.data(LibraryChangesModel::detailsRole).toString());
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->fillRect(QRect(box.left(), box.bottom(), box.width(), 1),
                          QColor::fromRgba(look.divider().color));
    }
    painter->restore();
}

// ---- Content ----------------------------------------------------------------------------------

LibraryUpdateContent::LibraryUpdateContent(const LibraryUpdateNotice& notice,
                                           const QLocale& locale, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("library-update-content"));
    const theme::AppTheme& look = theme::AppTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    versions_ = new QLabel(notice.fromLabel() + QStringLiteral(" → ") + notice.toLabel(), this);
    versions_->setObjectName(QStringLiteral("library-update-versions"));
    versions_->setWordWrap(true);
    versions_->setTextFormat(Qt::PlainText);
    versions_->setFont(look.text().bodyMedium.font());
    explanation_ = new QLabel(libraryUpdateText(locale, u"explain"), this);
    explanation_->setObjectName(QStringLiteral("library-update-explain"));
    explanation_->setWordWrap(true);
    explanation_->setFont(look.text().bodySmall.font());
    QPalette muted = explanation_->palette();
    muted.setColor(QPalette::WindowText, QColor::fromRgba(look.scheme().onSurfaceVariant));
    explanation_->setPalette(muted);

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("library-update-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    // Rows are measured in batches as the view needs them, not all at opening.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(40);
    // A changed width changes the wrapping and so the row heights; Adjust lays the rows out again
    // when the view is resized.
    list_->setResizeMode(QListView::Adjust);
    // The view owns neither its model nor its delegate, so both get the list as parent and go with
    // it. The model takes the changes by value and stays complete when the notice is cleared.
    list_->setModel(new LibraryChangesModel(notice.changes(), locale, list_));
    list_->setItemDelegate(new LibraryChangeDelegate(list_));

    column->addWidget(versions_);
    column->addSpacing(8);
    column->addWidget(explanation_);
    column->addSpacing(8);
    column->addWidget(list_, 1);
}

QSize LibraryUpdateContent::sizeHint() const {
    return {kContentWidth, QWidget::sizeHint().height()};
}

// ---- Dialog -----------------------------------------------------------------------------------

QFuture<void> showLibraryUpdateDialog(QWidget* parent, state::AppState& state) {
    // Without a pending notice nothing is shown and the future is already finished. A missing
    // route stack, checked next, throws straight to the caller instead of failing the future.
    if (!state.favorites().libraryUpdateNotice) return QtFuture::makeReadyFuture();
    widgets::RouteStack* stack = widgets::RouteStack::of(parent);
    if (stack == nullptr) throw StateError("No route stack encloses the library update dialog");
    const QLocale locale = l10n::AppLocalizations::current().locale();
    // A copy, because acknowledging can clear the notice in the store while the dialog is still
    // open.
    const LibraryUpdateNotice notice = *state.favorites().libraryUpdateNotice;

    auto* content = new LibraryUpdateContent(notice, locale);
    const QWidget* window = parent->window();
    // Set once at opening: a window 800 high gives 440, and the list scrolls whatever does not
    // fit.
    content->setFixedHeight(static_cast<int>(std::lround(window->height() * kContentHeightShare)));
    // Narrow windows give the content what the card leaves.
    content->setMaximumWidth(kContentWidth);

    auto* route = new widgets::DialogRoute(libraryUpdateText(locale, u"title"), content);
    route->setObjectName(QStringLiteral("library-update-dialog"));
    route->setBarrierDismissible(false);
    // The content's 560 plus the card's own padding.
    route->setMaxCardWidth(kContentWidth + 48);
    route
        ->addAction(libraryUpdateText(locale, u"exit"), theme::ButtonVariant::outlined,
                    [route] { route->finish(); })
        ->setObjectName(QStringLiteral("library-update-exit"));
    // The acknowledgement can finish after the dialog has gone, so its callbacks check this
    // pointer instead of holding the raw route.
    QPointer<widgets::DialogRoute> guard(route);
    QPushButton* ack = route->addAction(
        libraryUpdateText(locale, u"ack"), theme::ButtonVariant::filled, [guard, &state] {
            if (!guard) return;
            QPushButton* button = guard->filledAction();
            if (!button->isEnabled()) return;
            button->setEnabled(false);
            // Runs after success and failure alike. The button comes back in either case, so the
            // user can try again; whether the dialog closes depends on the notice being gone, not
            // on how the future ended.
            const auto settle = [guard, &state] {
                if (!guard) return;
                guard->filledAction()->setEnabled(true);
                // The notice stays, and so does the dialog, when the store refused.
                if (!state.isDisposed() && !state.favorites().libraryUpdateNotice &&
                    guard->isActive()) {
                    guard->finish();
                }
            };
            QFuture<void> acknowledged;
            try {
                // The call may throw before it returns a future, which is caught here; later
                // failures arrive through onFailed.
                acknowledged = state.favorites().acknowledgeLibraryUpdate();
            } catch (const std::exception& error) {
                qWarning("ReelVane library update acknowledgement failed: %s", error.what());
                settle();
                return;
            }
            // With the route as context, the callbacks run in its thread and are dropped when it
            // is destroyed. A failed future skips settle here and reaches onFailed, which settles
            // instead.
            acknowledged.then(guard.data(), settle)
                .onFailed(guard.data(), [settle](const std::exception& error) {
                    qWarning("ReelVane library update acknowledgement failed: %s", error.what());
                    settle();
                });
        });
    ack->setObjectName(QStringLiteral("library-update-ack"));
    route->setInitialFocus(ack);
    // Completes when the route closes and drops its result, so the caller cannot tell from it
    // which button was used.
    return stack->push(route).then([](const QVariant&) {});
}

}  // namespace reelvane::library
