/*
 * Shows the library load on a plain page: logo and status in a centred, scrollable block, with a
 * version line below. The status is a stack of two views, progress and error, and refresh() picks
 * between them from the state's health each time the state reports a change. Retry only asks the
 * state to load again; the view follows through that same signal. Version and logo arrive later
 * through futures bound to the page, and the texts are chosen from the current interface locale at
 * construction and on each language change.
 */
#include "features/home/presentation/startup_page.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/platform/asset_bundle.h"
#include "core/state/app_state.h"
#include "core/theme/text_scale.h"

namespace reelvane::home {
namespace {

constexpr int kLogoSize = 180;
constexpr int kMaximumWidth = 280;
constexpr int kPadding = 24;
/// The progress bar's steps: fine enough that every load step moves it.
constexpr int kProgressSteps = 1000;

// Writes a colour for a style sheet, with alpha as a fraction of two decimals: 179 / 255 becomes
// 0.70.
QString colour(QRgb rgba) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRed(rgba))
        .arg(qGreen(rgba))
        .arg(qBlue(rgba))
        .arg(qAlpha(rgba) / 255.0, 0, 'f', 2);
}

const QRgb kStatusColour = qRgba(255, 255, 255, 179);  // white at 70 %
const QRgb kTrackColour = qRgba(255, 255, 255, 61);    // white at 24 %

QFont pixelFont(double size, bool bold = false) {
    QFont font;
    // The pixel size is a whole number, so a scaled size is rounded to the nearest: 17.5 becomes
    // 18.
    font.setPixelSize(static_cast<int>(std::lround(theme::TextScale::scaled(size))));
    font.setBold(bold);
    return font;
}

}  // namespace

StartupTexts StartupTexts::forLocale(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::Chinese:
        // The script test catches traditional Chinese elsewhere, such as Macau, which neither
        // territory test matches.
        if (locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong ||
            locale.script() == QLocale::TraditionalChineseScript)
            return {QStringLiteral("正在載入資料庫…"), QStringLiteral("資料庫載入失敗。"),
                    QStringLiteral("重試")};
        return {QStringLiteral("正在载入数据库…"), QStringLiteral("数据库载入失败。"),
                QStringLiteral("重试")};
    case QLocale::Japanese:
        return {QStringLiteral("データベースを読み込み中…"),
                QStringLiteral("データベースを読み込めません。"), QStringLiteral("再試行")};
    case QLocale::Korean:
        return {QStringLiteral("데이터베이스 불러오는 중…"),
                QStringLiteral("데이터베이스를 불러올 수 없습니다."), QStringLiteral("다시 시도")};
    default:
        return {QStringLiteral("Loading database…"), QStringLiteral("Unable to load the database."),
                QStringLiteral("Retry")};
    }
}

StartupPage::StartupPage(state::AppState& state, platform::AssetBundle* assets, QWidget* parent,
                         QFuture<platform::PackageInfo> packageInfo)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("startupPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#startupPage { background: %1; }").arg(colour(kBackground)));

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 20);
    page->setSpacing(0);

    // The centre block: scrolled when the window is too short for it.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The centre widget fills the viewport while there is room, which lets the two stretches
    // centre the block; below its minimum height it keeps its size and scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* centre = new QWidget;
    auto* centring = new QVBoxLayout(centre);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* block = new QWidget(centre);
    // The margins come on top, so the contents get at most 280 and the block 280 + 48 = 328
    // pixels.
    block->setMaximumWidth(kMaximumWidth + 2 * kPadding);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    logo_ = new QLabel(block);
    logo_->setObjectName(QStringLiteral("startupLogo"));
    // A fixed size keeps the layout from moving when the image arrives, and leaves the same space
    // when there is none.
    logo_->setFixedSize(kLogoSize, kLogoSize);
    logo_->setScaledContents(true);
    column->addWidget(logo_, 0, Qt::AlignHCenter);
    column->addSpacing(24);

    // The order of adding is what refresh() relies on: loading is index 0, error index 1. The
    // stack asks for the size of its larger page, so switching views leaves its size hint alone.
    status_ = new QStackedWidget(block);
    auto* loadingView = new QWidget(status_);
    auto* loadingColumn = new QVBoxLayout(loadingView);
    loadingColumn->setContentsMargins(0, 0, 0, 0);
    loadingColumn->setSpacing(12);
    progress_ = new QProgressBar(loadingView);
    progress_->setObjectName(QStringLiteral("startupProgress"));
    progress_->setFixedHeight(5);
    progress_->setTextVisible(false);
    progress_->setRange(0, kProgressSteps);
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 0; }"
                       "QProgressBar::chunk { background: %2; }")
            .arg(colour(kTrackColour), colour(kAccent)));
    loading_ = new QLabel(loadingView);
    loading_->setObjectName(QStringLiteral("startupLoadingText"));
    loading_->setAlignment(Qt::AlignHCenter);
    loading_->setWordWrap(true);
    loading_->setFont(pixelFont(14));
    loading_->setStyleSheet(QStringLiteral("color: %1;").arg(colour(kStatusColour)));
    loadingColumn->addWidget(progress_);
    loadingColumn->addWidget(loading_);
    status_->addWidget(loadingView);

    auto* errorView = new QWidget(status_);
    auto* errorColumn = new QVBoxLayout(errorView);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(8);
    error_ = new QLabel(errorView);
    error_->setObjectName(QStringLiteral("startupErrorText"));
    error_->setAlignment(Qt::AlignHCenter);
    error_->setWordWrap(true);
    error_->setFont(pixelFont(14));
    error_->setStyleSheet(QStringLiteral("color: white;"));
    retry_ = new QPushButton(errorView);
    retry_->setObjectName(QStringLiteral("startupRetry"));
    retry_->setFlat(true);
    // Lets Return press the focused button as well as Space.
    retry_->setAutoDefault(true);
    retry_->setFont(pixelFont(14, true));
    retry_->setCursor(Qt::PointingHandCursor);
    // The focus shows as a stadium behind the text: fully rounded ends at the button's height.
    const int retryHeight = QFontMetrics(retry_->font()).height() + 16;
    retry_->setFixedHeight(retryHeight);
    // The two colours fill %1 and %2 in one call, then the radius fills %3. A text height of 20
    // gives a button of 36 and a radius of 18.
    retry_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: "
                                         "none; outline: none; padding: 0px 20px; }"
                                         "QPushButton:focus { background: %2; border-radius: %3px; }")
                              .arg(colour(kAccent), colour(qRgba(25, 194, 232, 31)))
                              .arg(retryHeight / 2));
    connect(retry_, &QPushButton::clicked, this, [this] { state_.loadLibrary(); });
    errorColumn->addWidget(error_);
    errorColumn->addWidget(retry_, 0, Qt::AlignHCenter);
    status_->addWidget(errorView);
    column->addWidget(status_);

    centring->addStretch(1);
    centring->addWidget(block, 0, Qt::AlignHCenter);
    centring->addStretch(1);
    scroll->setWidget(centre);
    page->addWidget(scroll, 1);

    version_ = new QLabel(QStringLiteral("ReelVane"), this);
    version_->setObjectName(QStringLiteral("startupVersion"));
    version_->setAlignment(Qt::AlignHCenter);
    version_->setFont(pixelFont(12));
    version_->setStyleSheet(QStringLiteral("color: %1;").arg(colour(kStatusColour)));
    page->addWidget(version_);

    // The page is the context of both callbacks, so they run in its thread and are dropped if it
    // is deleted first. The failure handler does nothing, which leaves the text set above.
    packageInfo.then(this, [this](const platform::PackageInfo& info) {
        version_->setText(QStringLiteral("v%1 (%2)").arg(info.version, info.buildNumber));
    }).onFailed(this, [] {});
    if (assets != nullptr) {
        assets->load(QString::fromLatin1(kLogoKey))
            .then(this, [this](const QByteArray& bytes) {
                QPixmap pixmap;
                if (pixmap.loadFromData(bytes)) logo_->setPixmap(pixmap);
            })
            .onFailed(this, [] {});
    }

    // Both need the widgets above; refresh() also covers a load that moved on or failed before
    // this page was listening.
    applyTexts();
    connect(&state_, &state::AppState::changed, this, &StartupPage::refresh);
    refresh();
}

QString StartupPage::versionText() const { return version_->text(); }

void StartupPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) applyTexts();
    QWidget::changeEvent(event);
}

void StartupPage::applyTexts() {
    const StartupTexts texts = StartupTexts::forLocale(l10n::AppLocalizations::current().locale());
    loading_->setText(texts.loading);
    error_->setText(texts.error);
    retry_->setText(texts.retry);
}

void StartupPage::refresh() {
    const state::StateHealth& health = state_.health();
    const bool failed = health.loadError.has_value();
    // A progress of 0.256 becomes step 256. QProgressBar ignores a value outside its range, so
    // such a value leaves the bar where it was.
    progress_->setValue(static_cast<int>(std::lround(health.loadProgress * kProgressSteps)));
    status_->setCurrentIndex(failed ? 1 : 0);
    // Focus moves only when the error first appears, so further changes while it is up do not take
    // focus back. A cleared error resets the flag, and the next failure takes focus again.
    if (failed && !showedError_) retry_->setFocus(Qt::OtherFocusReason);
    showedError_ = failed;
}

}  // namespace reelvane::home
