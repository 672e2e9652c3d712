// The program's icons: one set (Bootstrap Icons) of SVG drawings packed with the assets, painted
// in any colour. Pages ask for an icon by its name here, never draw signs of their own.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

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
    pause,
    skipPrevious,
    skipNext,
    playList,
    repeatOne,
    repeat,
    repeatOn,
    shuffle,
    fullscreenExit,
    keyboard,
    add,
    check,
    info,
    mail,
    globe,
    copy,
    expandLess,
    expandMore,
    warning,
    accompaniment,
    tone,
    score,
    countIn,
    metronome,
    tempo,
    sort,
    language,
    appearance,
    download,
    backup,
    manual,
    sets,
    instrument,
    upload,
    fileDownload,
    legal,
    remove,
    swipeVertical,
    touch,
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
    /// The same with the pictures of the disabled state in `disabled`.
    static QIcon icon(AppIcon icon, const QColor& color, const QColor& disabled);
    /// The icon named `name` (the asset's stem, "play", "skip_next"), if the set has one.
    static std::optional<AppIcon> named(QStringView name);
    static QString name(AppIcon icon);
};

}  // namespace reelvane::theme
