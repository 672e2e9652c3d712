// The program's own icons: SVG drawings packed with the assets, painted in any colour.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::theme {

enum class AppIcon {
    settingsOutlined,
    close,
    heart,
    heartOutlined,
    star,
    starOutlined,
    dragHandle,
    more,
    play,
    refresh,
    stop,
    musicNote,
    save,
    restore,
    chevronRight,
    openInBrowser,
    systemUpdate,
    account,
};

/// Loaded once from the asset bundle; drawn by QSvgRenderer with every painted pixel in the
/// colour asked for. UI thread only.
class AppIcons {
public:
    AppIcons() = delete;

    /// Every icon, in declaration order.
    static const std::vector<AppIcon>& all();
    /// The asset key, "assets/icons/<name>.svg".
    static QString key(AppIcon icon);
    static QStringList keys();

    /// Loads every icon of `keys()`; a second call does nothing. Throws StateError when one is
    /// missing or not a drawing (nothing is registered then).
    static void registerFrom(platform::AssetBundle& bundle);
    static bool registered();

    /// Paints `icon` scaled into `rect` in `color`, sharp at the painter's scale. Throws
    /// StateError before `registerFrom`.
    static void paint(QPainter& painter, const QRectF& rect, AppIcon icon, const QColor& color);
    /// A square picture of `size` logical pixels.
    static QPixmap pixmap(AppIcon icon, double size, const QColor& color,
                          double devicePixelRatio = 1.0);
    static QIcon icon(AppIcon icon, const QColor& color);
};

}  // namespace reelvane::theme
