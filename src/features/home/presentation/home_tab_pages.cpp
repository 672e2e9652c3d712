/*
 * Fills the empty factories of a HomeTabPages with ones that make a frame holding one centred
 * notice. A single template builds that frame over whichever base class the tab's factory must
 * return, and small subclasses add empty bodies for the calls the library, practice and player
 * bases demand. The index given to each frame goes through tabPageName, so the numbers in the
 * factories and the order of the names have to agree.
 */
#include "features/home/presentation/home_tab_pages.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <array>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"

namespace reelvane::home {
namespace {

constexpr const char16_t* absentText = u"此页面尚未包含在本版本中";

/// A tab page this build does not have. Says so in muted text in the middle of the frame.
template <class Base>
class AbsentPage : public Base {
public:
    AbsentPage(int index, QWidget* parent) : Base(parent) {
        // Base is a template parameter, so its members are found only through `this->`.
        this->setObjectName(tabPageName(index));
        auto* layout = new QVBoxLayout(this);
        notice_ = new QLabel(this);
        notice_->setObjectName(tabPageName(index) + QStringLiteral("-absent"));
        notice_->setAlignment(Qt::AlignCenter);
        notice_->setWordWrap(true);
        layout->addWidget(notice_);
        // Comes last because it writes to notice_, which has to exist by then.
        applyLook();
    }

protected:
    // Translates and colours the notice again when the language or palette changes. applyLook sets
    // the palette of the label, not of the page, so it does not bring the page back here.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
            applyLook();
        Base::changeEvent(event);
    }

private:
    void applyLook() {
        const theme::AppTheme& look = theme::AppTheme::of(this);
        // A colour of 0 has zero alpha and would make the notice invisible, so it counts as unset
        // and onSurface is used.
        const QRgb ink = look.scheme().onSurfaceVariant != 0 ? look.scheme().onSurfaceVariant
                                                              : look.scheme().onSurface;
        notice_->setFont(look.text().bodyMedium.font());
        QPalette palette = notice_->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(ink));
        notice_->setPalette(palette);
        notice_->setText(l10n::tr(absentText));
    }

    QLabel* notice_ = nullptr;
};

class AbsentLibraryPage : public AbsentPage<LibraryTabPage> {
public:
    using AbsentPage::AbsentPage;
    void setResetToken(int) override {}
    // `onReturn` is dropped without being called, as no versions view opens that could close.
    void locateTune(const library::Tune&, std::function<void()>) override {}
};

class AbsentPracticePage : public AbsentPage<PracticeTabPage> {
public:
    using AbsentPage::AbsentPage;
    void setActive(bool) override {}
};

class AbsentPlayerPage : public AbsentPage<PlayerTabPage> {
public:
    using AbsentPage::AbsentPage;
    void setLandscapeInset(int) override {}
};

}  // namespace

QString tabPageName(int index) {
    static const std::array<QString, 4> names = {
        QStringLiteral("library-page"), QStringLiteral("collections-page"),
        QStringLiteral("practice-page"), QStringLiteral("player-page")};
    // `at` throws std::out_of_range for an index outside 0 to 3; -1 becomes a huge size_t in the
    // cast and throws too.
    return names.at(static_cast<std::size_t>(index));
}

// Works on its own copy of the factories, so the caller's set keeps its empty ones unless it takes
// the result.
HomeTabPages HomeTabPages::withAbsentPages(HomeTabPages pages) {
    if (!pages.library) {
        pages.library = [](state::AppState&, LibraryTabHooks, QWidget* parent) {
            return new AbsentLibraryPage(0, parent);
        };
    }
    if (!pages.collections) {
        pages.collections = [](state::AppState&, CollectionsTabHooks, QWidget* parent) {
            return new AbsentPage<QWidget>(1, parent);
        };
    }
    if (!pages.practice) {
        pages.practice = [](state::AppState&, QWidget* parent) {
            return new AbsentPracticePage(2, parent);
        };
    }
    if (!pages.player) {
        pages.player = [](state::AppState&, PlayerTabHooks, QWidget* parent) {
            return new AbsentPlayerPage(3, parent);
        };
    }
    return pages;
}

}  // namespace reelvane::home
