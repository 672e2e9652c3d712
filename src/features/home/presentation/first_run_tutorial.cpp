/*
 * Shows an introduction of six pages, each with a text and a screenshot, that the user swipes,
 * clicks or keys through. The tutorial holds the current page index; buttons and shortcuts change
 * it and then move the pager, while a swipe moves the pager, which reports the page back. The
 * buttons' state and the indicators are derived again from that index after each change.
 * Screenshots load in the background and fill their frames when ready. Finishing or skipping runs
 * the completion action, with the buttons disabled until it succeeds or fails.
 */
#include "features/home/presentation/first_run_tutorial.h"

#include <QDateTime>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/concurrency/background_pool.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/asset_bundle.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "features/home/presentation/first_run_tutorial_text.h"

namespace reelvane::home {
namespace {

// The name becomes part of the screenshot's asset key. The height, set against the common
// screenshot width, fixes the frame's aspect ratio before any image has loaded.
struct TutorialPage {
    const char* name;
    int height;
};

// The position in this table is the page index, which also picks the texts "title0", "body0" and
// so on. Reordering the entries means renumbering those texts as well.
constexpr std::array<TutorialPage, 6> kPages{{{"library", 840},
                                               {"my-tunes", 1000},
                                               {"tune-info", 820},
                                               {"practice", 858},
                                               {"accompaniment", 1000},
                                               {"player", 1125}}};

constexpr int kSlideDurationMs = 220;
// Height limit of the screenshot alone; the slide's holder adds 24 for the gap above it.
constexpr int kPortraitScreenshotArea = 300;
constexpr int kLandscapeFrameWidth = 460;
constexpr int kPortraitFrameWidth = 420;
constexpr double kFrameRadius = 14.0;
constexpr int kSidePadding = 24;
/// A drag this fast (logical pixels per millisecond) turns the page even when short.
constexpr double kFlingVelocity = 0.35;

QLocale tutorialLocale() { return l10n::AppLocalizations::current().locale(); }

// Changes a single role in a copy of the widget's palette, so its other colours stay as they are.
void setTextColour(QWidget* widget, QRgb colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    widget->setPalette(palette);
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // Presses fall through to the pager, which turns them into swipes.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

/// One bar of the page indicators.
class IndicatorBar : public QWidget {
public:
    using QWidget::QWidget;
    // Setting this does not repaint the bar; TutorialPageIndicators::setCurrent calls update()
    // itself.
    bool current = false;

protected:
    void paintEvent(QPaintEvent*) override {
        const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(current ? scheme.primary : scheme.outlineVariant));
        // A radius of half the height gives a dot at 7 by 7 and a pill when the bar is wider.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

}  // namespace

// ---- Screenshot -------------------------------------------------------------------------------

TutorialScreenshot::TutorialScreenshot(int index, QWidget* parent)
    : QWidget(parent), index_(index) {
    setObjectName(QStringLiteral("tutorial-screenshot-frame"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 40));
    setGraphicsEffect(shadow);
}

// Finds the largest size with the page's aspect ratio that fits the given space. The width is
// tried first, and the height takes over when the result is too tall. With an aspect of 0.5 and a
// space of 400 by 300, the width would need 800 in height, so the answer is 150 by 300.
QSize TutorialScreenshot::fittedSize(int width, int height) const {
    const double aspect = static_cast<double>(FirstRunTutorial::screenshotWidth) /
                          FirstRunTutorial::screenshotHeight(index_);
    // Callers subtract paddings, so a tiny window can pass zero or less.
    double w = std::max(1, width);
    double h = w / aspect;
    if (h > height) {
        h = std::max(1, height);
        w = h * aspect;
    }
    return {static_cast<int>(std::floor(w)), static_cast<int>(std::floor(h))};
}

void TutorialScreenshot::setImage(QImage image) {
    image_ = std::move(image);
    // Drawn at scale 3: three image pixels to one logical pixel.
    image_.setDevicePixelRatio(3.0);
    update();
}

void TutorialScreenshot::paintEvent(QPaintEvent*) {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving in by half a pixel centres the one-pixel outline on the pixel grid and keeps it from
    // being cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(box, kFrameRadius, kFrameRadius);
    // The background shows while no image is there and below one that does not fill the frame.
    painter.fillPath(clip, QColor::fromRgba(look.scheme().surfaceContainerLow != 0
                                                ? look.scheme().surfaceContainerLow
                                                : look.scheme().surface));
    if (!image_.isNull()) {
        // The clip must end with the image, or it would also cut away the outer half of the
        // outline drawn below.
        painter.save();
        painter.setClipPath(clip);
        // Fitted inside the frame, aligned to its top centre.
        const QSizeF natural = image_.deviceIndependentSize();
        // The smaller ratio keeps the whole image visible; the null check above rules out a
        // division by zero.
        const double scale = std::min(box.width() / natural.width(), box.height() / natural.height());
        const QSizeF drawn = natural * scale;
        const QRectF target(box.left() + (box.width() - drawn.width()) / 2.0, box.top(),
                            drawn.width(), drawn.height());
        painter.drawImage(target, image_);
        painter.restore();
    }
    painter.setPen(QPen(QColor::fromRgba(look.scheme().outlineVariant), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
}

// ---- Slide ------------------------------------------------------------------------------------

TutorialSlide::TutorialSlide(int index, QWidget* parent) : QWidget(parent), index_(index) {
    setObjectName(QStringLiteral("tutorial-slide-%1").arg(index));
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);

    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(kSidePadding, 16, kSidePadding, 16);
    column_->setSpacing(0);
    // Shown in landscape only, where it and the stretch at the end share the spare height and
    // centre the text. Hidden in portrait, it lets the text start at the top.
    topStretch_ = new QWidget(inner);
    topStretch_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column_->addWidget(topStretch_, 1);

    auto* copy = new QWidget(inner);
    copy->setObjectName(QStringLiteral("tutorial-copy-%1").arg(index));
    auto* copyColumn = new QVBoxLayout(copy);
    copyColumn->setContentsMargins(0, 0, 0, 0);
    copyColumn->setSpacing(8);
    counter_ = plainLabel(copy);
    title_ = plainLabel(copy);
    body_ = plainLabel(copy);
    // The body carries an HTML paragraph for its line height, which is why setTexts escapes the
    // text first.
    body_->setTextFormat(Qt::RichText);
    copyColumn->addWidget(counter_);
    copyColumn->addWidget(title_);
    copyColumn->addSpacing(4);
    copyColumn->addWidget(body_);
    column_->addWidget(copy);

    portraitHolder_ = new QWidget(inner);
    // The extra 24 matches the top offset that placeScreenshot uses in portrait.
    portraitHolder_->setFixedHeight(kPortraitScreenshotArea + 24);
    column_->addWidget(portraitHolder_);
    column_->addStretch(1);
    scroll_->setWidget(inner);

    screenshot_ = new TutorialScreenshot(index, portraitHolder_);
    applyColours();
    // Comes last because it moves and places the widgets created above.
    setLandscape(false);
}

// Page numbers are shown from 1 while the text keys count from 0: index 2 reads "3 / 6" and loads
// "title2" and "body2". The title also serves as the screenshot's accessible name.
void TutorialSlide::setTexts(const QLocale& locale) {
    counter_->setText(QStringLiteral("%1 / %2").arg(index_ + 1).arg(FirstRunTutorial::pageCount));
    const QString title =
        firstRunTutorialText(locale, QStringLiteral("title%1").arg(index_));
    title_->setText(title);
    body_->setText(QStringLiteral("<p style=\"line-height:155%\">%1</p>")
                       .arg(firstRunTutorialText(locale, QStringLiteral("body%1").arg(index_))
                                .toHtmlEscaped()));
    screenshot_->setAccessibleName(title);
}

void TutorialSlide::setLandscape(bool landscape) {
    landscape_ = landscape;
    topStretch_->setVisible(landscape);
    portraitHolder_->setVisible(!landscape);
    // In portrait the screenshot sits in the scroll area and scrolls with the text. In landscape
    // it belongs to the slide itself and stays put beside the scrolling text.
    screenshot_->setParent(landscape ? this : portraitHolder_);
    // Changing a widget's parent hides it, so it has to be shown again.
    screenshot_->show();
    placeScreenshot();
}

// Sets the scroll area and the screenshot for the present orientation. No layout manages the
// screenshot, so this must run after each change of size or orientation.
void TutorialSlide::placeScreenshot() {
    if (landscape_) {
        // The text gets the left half and the screenshot the right. A slide 900 wide has halves of
        // 450, which leaves min(460, 450 - 48) = 402 for the screenshot's width.
        const int half = width() / 2;
        scroll_->setGeometry(0, 0, half, height());
        const QSize frame =
            screenshot_->fittedSize(std::min(kLandscapeFrameWidth, half - 2 * kSidePadding),
                                    height() - 2 * kSidePadding);
        screenshot_->setGeometry(half + (width() - half - frame.width()) / 2,
                                 (height() - frame.height()) / 2, frame.width(), frame.height());
    } else {
        scroll_->setGeometry(rect());
        // The holder already sits inside the column's side padding.
        const int available = std::max(1, width() - 2 * kSidePadding);
        // A slide 400 wide leaves 352 here; one of 600 leaves 552, and the limit of 420 applies.
        const QSize frame = screenshot_->fittedSize(std::min(kPortraitFrameWidth, available),
                                                    kPortraitScreenshotArea);
        screenshot_->setGeometry((available - frame.width()) / 2, 24, frame.width(),
                                 frame.height());
    }
}

// Sets fonts and colours on the labels only, not on the slide, so calling it from changeEvent does
// not trigger another change of the slide itself.
void TutorialSlide::applyColours() {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    theme::TextStyle counterStyle = look.text().labelLarge;
    counter_->setFont(counterStyle.font());
    setTextColour(counter_, look.scheme().primary);
    theme::TextStyle titleStyle = look.text().headlineSmall;
    titleStyle.weight = 700;
    title_->setFont(titleStyle.font());
    setTextColour(title_, look.scheme().onSurface);
    body_->setFont(look.text().bodyLarge.withSize(16).font());
    setTextColour(body_, look.scheme().onSurfaceVariant);
}

void TutorialSlide::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeScreenshot();
}

void TutorialSlide::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        applyColours();
    }
    QWidget::changeEvent(event);
}

// ---- Pager ------------------------------------------------------------------------------------

TutorialPager::TutorialPager(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tutorial-pager"));
    // The property is found by its name at run time, so renaming it without changing this string
    // would still compile but stop the slide.
    animation_ = new QPropertyAnimation(this, "offset", this);
    animation_->setDuration(kSlideDurationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
}

// Pages are numbered in the order they are added.
void TutorialPager::addSlide(TutorialSlide* slide) {
    slide->setParent(this);
    slides_.push_back(slide);
    placeSlides();
}

// The offset is measured in pages, not pixels: 1.5 is halfway between the second and third page. A
// resize therefore keeps the position.
void TutorialPager::setOffset(double offset) {
    offset_ = offset;
    placeSlides();
}

// Any running slide is stopped first, or its next step would overwrite the offset set here.
void TutorialPager::animateTo(int page) {
    animation_->stop();
    // Tests, benchmarks and the screen gallery turn the route animations off; pages then jump.
    if (std::abs(offset_ - page) < 1e-6 || !widgets::Route::animationsEnabled()) {
        setOffset(page);
        return;
    }
    // Starting at the current offset lets an interrupted slide or a released drag go on from where
    // it is, without a jump.
    animation_->setStartValue(offset_);
    animation_->setEndValue(static_cast<double>(page));
    animation_->start();
}

bool TutorialPager::animating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

// Each page lies its distance from the offset, times the width, away from the left edge. At offset
// 1.25 and width 400, page 1 starts at -100 and page 2 at 300, while page 0 is 1.25 pages away and
// hidden.
void TutorialPager::placeSlides() {
    const int w = width();
    for (std::size_t i = 0; i < slides_.size(); ++i) {
        const double left = (static_cast<double>(i) - offset_) * w;
        slides_[i]->setGeometry(static_cast<int>(std::lround(left)), 0, w, height());
        // Pages entirely off to the side are hidden, so Tab stays on the page shown.
        slides_[i]->setVisible(std::abs(static_cast<double>(i) - offset_) < 1.0);
    }
}

void TutorialPager::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSlides();
}

void TutorialPager::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press catches a sliding page, and the drag continues from the offset it had reached.
    animation_->stop();
    dragging_ = true;
    dragStartX_ = event->position().x();
    dragStartOffset_ = offset_;
    dragStartTime_ = QDateTime::currentMSecsSinceEpoch();
    event->accept();
}

void TutorialPager::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || width() <= 0) return;
    const double last = static_cast<double>(slides_.size()) - 1.0;
    // The minus makes the page follow the pointer. At width 400, a drag of 100 to the left from
    // offset 1 gives 1 + 0.25 = 1.25.
    const double dragged = dragStartOffset_ - (event->position().x() - dragStartX_) / width();
    // The first and last page cannot be pulled beyond the edge.
    setOffset(std::clamp(dragged, 0.0, std::max(0.0, last)));
}

void TutorialPager::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) return;
    dragging_ = false;
    mouseMoveEvent(event);
    // At least one millisecond, so a press and release within the same one does not divide by
    // zero.
    const double elapsed =
        std::max<qint64>(1, QDateTime::currentMSecsSinceEpoch() - dragStartTime_);
    // This is the average over the whole drag, negative when moving left.
    const double velocity = (event->position().x() - dragStartX_) / elapsed;
    int page = static_cast<int>(std::lround(offset_));
    const int start = static_cast<int>(std::lround(dragStartOffset_));
    // Speed counts only when the distance did not turn the page already, so a fast long drag does
    // not skip one. Dragging 120 left in 200 ms at width 400 moves offset 1 to 1.3, which rounds
    // back to 1; the velocity of -0.6 exceeds 0.35 and makes it page 2.
    if (page == start && std::abs(velocity) > kFlingVelocity) page += velocity < 0 ? 1 : -1;
    // A fling outward on the first or last page would otherwise leave the range.
    page = std::clamp(page, 0, static_cast<int>(slides_.size()) - 1);
    // Sent before the slide starts, so buttons and indicators change at once. It is also sent when
    // the page springs back to where it was.
    emit pageChosen(page);
    animateTo(page);
}

// ---- Indicators -------------------------------------------------------------------------------

TutorialPageIndicators::TutorialPageIndicators(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tutorial-page-indicators"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(6);
    // Together with the stretch after the loop this keeps the bars centred while their widths
    // change.
    row->addStretch(1);
    for (int i = 0; i < FirstRunTutorial::pageCount; ++i) {
        auto* bar = new IndicatorBar(this);
        bar->setAccessibleName(QStringLiteral("%1/%2").arg(i + 1).arg(FirstRunTutorial::pageCount));
        bar->setFixedHeight(7);
        bars_[static_cast<std::size_t>(i)] = bar;
        row->addWidget(bar);
    }
    row->addStretch(1);
    setCurrent(0);
}

void TutorialPageIndicators::setCurrent(int index) {
    current_ = index;
    for (int i = 0; i < FirstRunTutorial::pageCount; ++i) {
        // The cast holds because the constructor fills bars_ with IndicatorBar objects only.
        auto* bar = static_cast<IndicatorBar*>(bars_[static_cast<std::size_t>(i)]);
        bar->current = i == index;
        // The current page differs in width as well as colour, so it can be told apart without
        // seeing colour.
        bar->setFixedWidth(i == index ? 22 : 7);
        bar->update();
    }
}

// ---- Tutorial ---------------------------------------------------------------------------------

QString FirstRunTutorial::pageName(int index) {
    // at() throws std::out_of_range for an index outside the table, negative ones included.
    return QString::fromLatin1(kPages.at(static_cast<std::size_t>(index)).name);
}

int FirstRunTutorial::screenshotHeight(int index) {
    return kPages.at(static_cast<std::size_t>(index)).height;
}

// The key joins language tag and page name, so page 0 ends in "-library.png". Each language needs
// its own set of six images.
QString FirstRunTutorial::screenshotKey(const QLocale& locale, int index) {
    return QStringLiteral("assets/tutorial/%1-%2.png")
        .arg(tutorialLanguageTag(locale), pageName(index));
}

// Builds the widgets first and fills them afterwards, because the style, text and refresh steps at
// the end reach into the slides, buttons and indicators without null checks.
FirstRunTutorial::FirstRunTutorial(CompletionAction complete, platform::AssetBundle* assets,
                                   QWidget* parent)
    : QWidget(parent), complete_(std::move(complete)), assets_(assets), locale_(tutorialLocale()) {
    setObjectName(QStringLiteral("first-run-tutorial"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(kSidePadding, 0, 16, 0);
    brand_ = new QLabel(QStringLiteral("ReelVane"), this);
    brand_->setObjectName(QStringLiteral("tutorial-brand"));
    skip_ = new QPushButton(this);
    skip_->setObjectName(QStringLiteral("tutorial-skip"));
    theme::AppStyle::setButtonVariant(skip_, theme::ButtonVariant::text);
    top->addWidget(brand_);
    top->addStretch(1);
    top->addWidget(skip_);
    column->addLayout(top);

    pager_ = new TutorialPager(this);
    for (int i = 0; i < pageCount; ++i) {
        // Created without a parent; addSlide makes the pager its owner.
        slides_[static_cast<std::size_t>(i)] = new TutorialSlide(i);
        pager_->addSlide(slides_[static_cast<std::size_t>(i)]);
    }
    column->addWidget(pager_, 1);

    indicators_ = new TutorialPageIndicators(this);
    navigation_ = new QWidget(this);
    auto* row = new QHBoxLayout(navigation_);
    row->setContentsMargins(kSidePadding, 4, kSidePadding, 4);
    back_ = new QPushButton(navigation_);
    back_->setObjectName(QStringLiteral("tutorial-back"));
    theme::AppStyle::setButtonVariant(back_, theme::ButtonVariant::text);
    next_ = new QPushButton(navigation_);
    next_->setObjectName(QStringLiteral("tutorial-next"));
    theme::AppStyle::setButtonVariant(next_, theme::ButtonVariant::filled);
    row->addWidget(back_);
    row->addStretch(1);
    row->addWidget(next_);
    bottom_ = new QVBoxLayout;
    bottom_->setSpacing(8);
    bottom_->addWidget(indicators_);
    bottom_->addWidget(navigation_);
    column->addLayout(bottom_);

    connect(skip_, &QPushButton::clicked, this, &FirstRunTutorial::finish);
    connect(back_, &QPushButton::clicked, this, &FirstRunTutorial::back);
    connect(next_, &QPushButton::clicked, this, &FirstRunTutorial::next);
    // The pager animates a swipe itself, so only the index and the controls follow here. Calling
    // goToPage would be redundant.
    connect(pager_, &TutorialPager::pageChosen, this, [this](int page) {
        index_ = page;
        refreshControls();
    });
    setTabOrder(skip_, back_);
    setTabOrder(back_, next_);
    buildShortcuts();
    applyStyle();
    applyTexts();
    refreshControls();
    loadScreenshots();
}

void FirstRunTutorial::buildShortcuts() {
    const auto bind = [this](QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys work while the focus is on the tutorial or any widget inside it, and not
        // elsewhere in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    bind(QKeySequence(Qt::Key_Right), [this] { goToPage(index_ + 1); });
    bind(QKeySequence(Qt::Key_PageDown), [this] { goToPage(index_ + 1); });
    bind(QKeySequence(Qt::Key_Left), [this] { goToPage(index_ - 1); });
    bind(QKeySequence(Qt::Key_PageUp), [this] { goToPage(index_ - 1); });
    bind(QKeySequence(Qt::Key_Return), [this] { activateFocused(); });
    bind(QKeySequence(Qt::Key_Enter), [this] { activateFocused(); });
}

// Enter presses Skip or Back when one of them has the focus. In all other cases it acts as the
// Next button, which on the last page finishes the tutorial.
void FirstRunTutorial::activateFocused() {
    QWidget* focused = focusWidget();
    // Back is hidden on the first page but may still be the remembered focus widget.
    if ((focused == skip_ || focused == back_) && focused->isVisible() && focused->isEnabled()) {
        static_cast<QPushButton*>(focused)->click();
        return;
    }
    if (next_->isEnabled()) next_->click();
}

// Empties each frame and starts one load per page, so an image in the former language does not
// linger. Without an asset bundle the frames are left as they are.
void FirstRunTutorial::loadScreenshots() {
    if (assets_ == nullptr) return;
    for (int i = 0; i < pageCount; ++i) {
        // Loading outlasts this call, so the continuation checks that the frame still exists.
        QPointer<TutorialScreenshot> frame = slides_[static_cast<std::size_t>(i)]->screenshot();
        frame->setImage({});
        QFuture<QByteArray> bytes;
        try {
            bytes = assets_->load(screenshotKey(locale_, i));
        } catch (const std::exception& error) {
            qWarning("ReelVane tutorial screenshot failed: %s", error.what());
            // One failed page does not keep the others from loading.
            continue;
        }
        // Decoded off the UI thread; the frame stays empty when the image is missing.
        bytes
            .then(concurrency::backgroundPool(),
                  [](const QByteArray& data) { return QImage::fromData(data, "PNG"); })
            .then(this,
                  [frame](const QImage& image) {
                      // Bytes that are not a readable PNG arrive as a null image, which paintEvent
                      // does not draw.
                      if (frame) frame->setImage(image);
                  })
            // A screenshot the archive lacks leaves its frame empty.
            .onFailed(this, [](const std::exception&) {});
    }
}

void FirstRunTutorial::applyTexts() {
    skip_->setText(firstRunTutorialText(locale_, u"skip"));
    back_->setText(firstRunTutorialText(locale_, u"back"));
    for (TutorialSlide* slide : slides_) slide->setTexts(locale_);
    // The Next button's label depends on the page as well as the language, so it is set there.
    refreshControls();
}

void FirstRunTutorial::applyStyle() {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    theme::TextStyle brandStyle = look.text().titleLarge;
    brandStyle.weight = 700;
    brand_->setFont(brandStyle.font());
    setTextColour(brand_, look.scheme().primary);
}

// Derives labels, visibility and enabled state from index_ and finishing_ alone. Call it after
// changing either one.
void FirstRunTutorial::refreshControls() {
    const bool last = index_ == pageCount - 1;
    next_->setText(firstRunTutorialText(locale_, last ? u"start" : u"next"));
    back_->setVisible(index_ > 0);
    for (QPushButton* button : {skip_, back_, next_}) button->setEnabled(!finishing_);
    indicators_->setCurrent(index_);
}

// Indexes beyond the ends are clamped, so Left on the first page does nothing once the pager is at
// rest.
void FirstRunTutorial::goToPage(int index) {
    const int target = std::clamp(index, 0, pageCount - 1);
    // While a slide is running, a request for the same page goes through and restarts the slide
    // from the present offset.
    if (target == index_ && !pager_->animating()) return;
    // The index takes the target before the slide ends, so two quick presses of Right on page 0
    // lead to page 2.
    index_ = target;
    refreshControls();
    pager_->animateTo(target);
}

void FirstRunTutorial::next() {
    if (index_ == pageCount - 1) {
        finish();
        return;
    }
    goToPage(index_ + 1);
}

void FirstRunTutorial::back() { goToPage(index_ - 1); }

// Serves both Skip and the last page's button. The flag blocks a second run while the first is
// pending, and settle clears it on either outcome, so a failed attempt can be repeated.
void FirstRunTutorial::finish() {
    if (finishing_) return;
    finishing_ = true;
    refreshControls();
    QPointer<FirstRunTutorial> self(this);
    const auto settle = [self](bool failed) {
        // The tutorial may have been deleted before the action completes.
        if (!self) return;
        if (failed) {
            // Without a notice host the message is dropped, but the buttons still come back.
            if (widgets::NoticeHost* notices = widgets::NoticeHost::of(self)) {
                widgets::AppSnackBar retry;
                retry.text = firstRunTutorialText(self->locale_, u"retry");
                retry.duration = widgets::NoticeDuration::fiveSeconds;
                notices->show(retry);
            }
        }
        self->finishing_ = false;
        self->refreshControls();
    };
    QFuture<void> stored;
    try {
        // With no completion action set, the step counts as done at once.
        stored = complete_ ? complete_() : QtFuture::makeReadyFuture();
    } catch (const std::exception& error) {
        qWarning("ReelVane tutorial completion failed: %s", error.what());
        settle(true);
        // The action threw before giving a future, so there is nothing to attach the handlers to.
        return;
    }
    stored.then(this, [settle] { settle(false); })
        .onFailed(this, [settle](const std::exception& error) {
            qWarning("ReelVane tutorial completion failed: %s", error.what());
            settle(true);
        });
}

// Runs on each resize but rearranges only when the orientation or the order in the bottom row does
// not match. A square window counts as portrait.
void FirstRunTutorial::applyOrientation() {
    const bool landscape = width() > height();
    if (landscape == landscape_ && bottom_->indexOf(indicators_) >= 0 &&
        bottom_->indexOf(indicators_) == (landscape ? 1 : 0)) {
        return;
    }
    landscape_ = landscape;
    // addWidget appends at the end, so both are taken out first and put back in the wanted order.
    bottom_->removeWidget(indicators_);
    bottom_->removeWidget(navigation_);
    // Portrait: the indicators, then the buttons; landscape the other way round.
    bottom_->addWidget(landscape ? navigation_ : indicators_);
    bottom_->addWidget(landscape ? indicators_ : navigation_);
    for (TutorialSlide* slide : slides_) slide->setLandscape(landscape);
}

void FirstRunTutorial::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor::fromRgba(theme::AppTheme::of(this).pageBackground()));
}

void FirstRunTutorial::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyOrientation();
}

// A new language replaces all texts, but the screenshots reload only when the language tag in
// their keys differs. On a palette change only the brand and the background are redone here, as
// the slides restyle their own labels.
void FirstRunTutorial::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        const QLocale now = tutorialLocale();
        // Compared before locale_ is overwritten, or the two tags would always be equal.
        const bool tagChanged = tutorialLanguageTag(now) != tutorialLanguageTag(locale_);
        locale_ = now;
        applyTexts();
        if (tagChanged) loadScreenshots();
    } else if (event->type() == QEvent::PaletteChange) {
        applyStyle();
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace reelvane::home
