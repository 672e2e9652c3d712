// The screen gallery: every registered screen rendered in each theme, size and language to a
// PNG file, with the checks its test relies on.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace reelvane::gallery {

class GalleryContext;

struct GalleryVariant {
    bool dark = false;
    QSize size;
    QString sizeName;  ///< "1280x800"; "1000x640-text1.5" with a text scale of its own
    QString language;  ///< "en", "zh_CN", "ja", "ko", "zh_TW"
    /// The text scale the screen is built at; 0 keeps the program's default.
    double textScale = 0;
};

/// One screen. `build` fills `window` (a top-level widget of the variant's size, with the theme,
/// the texts, a route stack and a notice host installed): it places its page in it and may open
/// a sheet or dialog on it.
struct GalleryScreen {
    QString feature;
    QString name;
    std::function<void(GalleryContext& context, QWidget* window)> build;
    /// Rendered besides the eight: the moments a screen must also hold up in (the program's
    /// smallest window, every language, a larger text scale).
    std::vector<GalleryVariant> extraVariants = {};
};

/// The eight: light and dark, 1280 × 800 and 420 × 860, en and zh_CN.
std::vector<GalleryVariant> galleryVariants();

/// The program's smallest window (light) in each of `languages`, at `textScale` (0: the
/// default one).
std::vector<GalleryVariant> minimumWindowVariants(const QStringList& languages,
                                                  double textScale = 0);

/// The eight and the screen's own.
std::vector<GalleryVariant> variantsOf(const GalleryScreen& screen);

/// The file name of a screen in a variant: `<feature>-<screen>-<theme>-<size>-<lang>.png`.
QString galleryFileName(const GalleryScreen& screen, const GalleryVariant& variant);

struct GalleryRender {
    QString file;
    /// Qt warnings printed while the screen was built and drawn, visible children past the
    /// window, a failed build, the layout rules broken (also in the program's smallest window,
    /// to which a larger variant is shrunk after its picture is taken); empty when the screen
    /// is fine.
    QStringList problems;
};

/// Every screen of the program, feature by feature.
std::vector<GalleryScreen> allScreens();

/// Builds `screen` in `variant`, draws it into `folder` and checks it.
GalleryRender renderScreen(GalleryContext& context, const GalleryScreen& screen,
                           const GalleryVariant& variant, const QString& folder);

/// Registers the archive's fonts and icons once and turns the route animations off.
void prepareGallery(GalleryContext& context);

}  // namespace reelvane::gallery
