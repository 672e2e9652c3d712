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

/// One screen. `build` fills `window` (a top-level widget of the variant's size, with the theme,
/// the texts, a route stack and a notice host installed): it places its page in it and may open
/// a sheet or dialog on it.
struct GalleryScreen {
    QString feature;
    QString name;
    std::function<void(GalleryContext& context, QWidget* window)> build;
};

struct GalleryVariant {
    bool dark = false;
    QSize size;
    QString sizeName;  ///< "1280x800"
    QString language;  ///< "en", "zh_CN"
};

/// The eight: light and dark, 1280 × 800 and 420 × 860, en and zh_CN.
std::vector<GalleryVariant> galleryVariants();

/// The file name of a screen in a variant: `<feature>-<screen>-<theme>-<size>-<lang>.png`.
QString galleryFileName(const GalleryScreen& screen, const GalleryVariant& variant);

struct GalleryRender {
    QString file;
    /// Qt warnings printed while the screen was built and drawn, visible children past the
    /// window, a failed build; empty when the screen is fine.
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
