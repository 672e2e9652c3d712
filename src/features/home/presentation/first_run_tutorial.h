// The first-run tutorial: six slides, one per main area of the program, each with a title, a
// short text and a screenshot in the user's language; finishing or skipping records completion.
#pragma once

#include <QFuture>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::home {

/// The screenshot of one slide: its image drawn at scale 3, fitted inside and aligned to the top
/// centre of a rounded, bordered and shadowed frame of the screenshot's aspect ratio. Announced
/// as an image labelled with the slide's title.
class TutorialScreenshot : public QWidget {
    Q_OBJECT

public:
    TutorialScreenshot(int index, QWidget* parent = nullptr);

    int index() const { return index_; }
    /// The frame's size for `width` at most, `height` at most, keeping the screenshot's aspect.
    QSize fittedSize(int width, int height) const;
    void setImage(QImage image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
    QImage image_;
};

/// One slide: the counter, the title and the text, and the screenshot; side by side in two
/// halves in landscape, one scrolling column in portrait.
class TutorialSlide : public QWidget {
    Q_OBJECT

public:
    TutorialSlide(int index, QWidget* parent = nullptr);

    void setTexts(const QLocale& locale);
    void setLandscape(bool landscape);
    TutorialScreenshot* screenshot() const { return screenshot_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeScreenshot();
    void applyColours();

    int index_;
    bool landscape_ = false;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* topStretch_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    QWidget* portraitHolder_ = nullptr;
    TutorialScreenshot* screenshot_ = nullptr;
};

/// The slides side by side, one whole page shown at a time: a mouse drag swipes, a page change
/// slides over 220 ms with an ease-out curve.
class TutorialPager : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double offset READ offset WRITE setOffset)

public:
    explicit TutorialPager(QWidget* parent = nullptr);

    void addSlide(TutorialSlide* slide);
    /// The page shown, fractional while it slides.
    double offset() const { return offset_; }
    void setOffset(double offset);
    /// Slides to `page`.
    void animateTo(int page);
    bool animating() const;

signals:
    /// A drag came to rest on `page`.
    void pageChosen(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeSlides();

    std::vector<TutorialSlide*> slides_;
    double offset_ = 0.0;
    QPropertyAnimation* animation_ = nullptr;
    bool dragging_ = false;
    double dragStartX_ = 0.0;
    double dragStartOffset_ = 0.0;
    qint64 dragStartTime_ = 0;
};

/// The page indicators: six rounded bars 7 high in a row, the current one 22 wide in the
/// primary colour, the others 7 wide; each announced as its page number, "/" and 6.
class TutorialPageIndicators : public QWidget {
    Q_OBJECT

public:
    explicit TutorialPageIndicators(QWidget* parent = nullptr);
    void setCurrent(int index);
    int current() const { return current_; }
    QWidget* indicator(int index) const { return bars_[static_cast<std::size_t>(index)]; }

private:
    std::array<QWidget*, 6> bars_{};
    int current_ = 0;
};

/// The tutorial page. UI thread only.
class FirstRunTutorial : public QWidget {
    Q_OBJECT

public:
    static constexpr int pageCount = 6;
    /// The screenshots' width in image pixels; their heights are per page.
    static constexpr int screenshotWidth = 1206;
    /// The area each page shows, as the screenshot's file names have it.
    static QString pageName(int index);
    /// The screenshot's height in image pixels.
    static int screenshotHeight(int index);
    /// "assets/tutorial/<language tag>-<page name>.png".
    static QString screenshotKey(const QLocale& locale, int index);

    /// Stores completion; its future fails when the store refused.
    using CompletionAction = std::function<QFuture<void>()>;

    /// `assets` (may be null: no screenshots) must outlive the tutorial.
    FirstRunTutorial(CompletionAction complete, platform::AssetBundle* assets,
                     QWidget* parent = nullptr);

    int currentIndex() const { return index_; }
    bool finishing() const { return finishing_; }
    /// Moves to `index` (clamped), sliding there.
    void goToPage(int index);
    void next();
    void back();
    /// Records completion unless already doing so; a refusal shows "retry" for 5 s.
    void finish();

    QPushButton* skipButton() const { return skip_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    TutorialPager* pager() const { return pager_; }
    TutorialPageIndicators* indicators() const { return indicators_; }
    TutorialSlide* slide(int index) const { return slides_[static_cast<std::size_t>(index)]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildShortcuts();
    void loadScreenshots();
    void applyTexts();
    void applyStyle();
    void applyOrientation();
    void refreshControls();
    void activateFocused();

    CompletionAction complete_;
    platform::AssetBundle* assets_;
    int index_ = 0;
    bool finishing_ = false;
    bool landscape_ = false;
    QLocale locale_;
    QLabel* brand_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    TutorialPager* pager_ = nullptr;
    TutorialPageIndicators* indicators_ = nullptr;
    QWidget* navigation_ = nullptr;
    QVBoxLayout* bottom_ = nullptr;
    std::array<TutorialSlide*, 6> slides_{};
};

}  // namespace reelvane::home
