/*
 * Draws the application's SVG icons in a colour chosen by the caller. `registerFrom` parses one
 * renderer per icon from the asset bundle and must run before any drawing. The enum value is the
 * index that ties together the name table, the asset keys and the renderers. `paint` renders an
 * icon into an off-screen image, recolours it and draws that image; `pixmap` goes through `paint`,
 * and `icon` collects such pixmaps in several sizes.
 */
#include "core/theme/app_icons.h"

#include "core/foundation/errors.h"
#include "core/platform/asset_bundle.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cmath>
#include <memory>

namespace reelvane::theme {
namespace {

constexpr std::array kNames = {
    "settings_outlined", "close",      "heart",         "heart_outlined", "star",
    "star_outlined",     "drag_handle", "more",         "play",           "refresh",
    "stop",              "music_note", "save",          "restore",        "chevron_right",
    "open_in_browser",   "system_update", "account",    "pause",          "skip_previous",
    "skip_next",         "play_list",  "repeat_one",    "repeat",         "repeat_on",
    "shuffle",           "fullscreen_exit", "keyboard", "add",            "check",
    "info",              "mail",       "globe",         "copy",           "expand_less",
    "expand_more",       "warning",    "accompaniment", "tone",           "score",
    "count_in",          "metronome",  "tempo",         "sort",           "language",
    "appearance",        "download",   "backup",        "manual",         "sets",
    "instrument",        "upload",     "file_download", "legal",
    "remove",            "swipe_vertical", "touch"};
// This checks the count only. The names must also stand in the order of the enumerators, which
// must run from 0 without gaps, because `name`, `named` and `all` cast between index and enum
// value.
static_assert(kNames.size() == static_cast<std::size_t>(AppIcon::touch) + 1,
              "every icon has a name");

std::vector<std::unique_ptr<QSvgRenderer>>& renderers() {
    static std::vector<std::unique_ptr<QSvgRenderer>> value;
    return value;
}

QSvgRenderer& rendererFor(AppIcon icon) {
    auto& loaded = renderers();
    if (loaded.empty()) throw StateError("The icons are not registered");
    return *loaded.at(static_cast<std::size_t>(icon));
}

/// The drawing in `target` of an image of `pixels`, every drawn pixel in `color`.
QImage colouredImage(QSvgRenderer& renderer, QSize pixels, const QRectF& target,
                     const QColor& color) {
    // At least one pixel each way, since a painter cannot draw on a null image.
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter inner(&image);
        inner.setRenderHint(QPainter::Antialiasing);
        renderer.render(&inner, target);
        // SourceIn keeps the alpha already drawn and replaces the colour, so the SVG's own colours
        // are lost and only its shape counts. The alpha of `color` multiplies in: a
        // half-transparent colour leaves an opaque pixel half transparent.
        inner.setCompositionMode(QPainter::CompositionMode_SourceIn);
        inner.fillRect(image.rect(), color);
    }
    return image;
}

}  // namespace

const std::vector<AppIcon>& AppIcons::all() {
    static const std::vector<AppIcon> icons = [] {
        std::vector<AppIcon> result;
        for (std::size_t i = 0; i < kNames.size(); ++i) result.push_back(static_cast<AppIcon>(i));
        return result;
    }();
    return icons;
}

QString AppIcons::name(AppIcon icon) {
    return QLatin1String(kNames.at(static_cast<std::size_t>(icon)));
}

// The match is exact and case-sensitive; an unknown name gives none.
std::optional<AppIcon> AppIcons::named(QStringView name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i])) return static_cast<AppIcon>(i);
    }
    return std::nullopt;
}

QString AppIcons::key(AppIcon icon) { return QStringLiteral("assets/icons/%1.svg").arg(name(icon)); }

QStringList AppIcons::keys() {
    QStringList result;
    for (AppIcon icon : all()) result.append(key(icon));
    return result;
}

void AppIcons::registerFrom(platform::AssetBundle& bundle) {
    if (registered()) return;
    std::vector<std::unique_ptr<QSvgRenderer>> loaded;
    // `keys()` follows the enum order, so each renderer lands at the index `rendererFor` looks up.
    for (const QString& assetKey : keys()) {
        const QByteArray bytes = bundle.load(assetKey).result();
        auto renderer = std::make_unique<QSvgRenderer>(bytes);
        if (!renderer->isValid()) {
            throw StateError("Unable to read icon: " + assetKey.toStdString());
        }
        loaded.push_back(std::move(renderer));
    }
    // Stored only when every icon has parsed. A throw above leaves the shared list empty, which is
    // what `registered` reads as not registered, so the call can be repeated.
    renderers() = std::move(loaded);
}

bool AppIcons::registered() { return !renderers().empty(); }

void AppIcons::paint(QPainter& painter, const QRectF& rect, AppIcon icon, const QColor& color) {
    // Fetched before the empty check, so painting without registration throws even for an empty
    // rectangle.
    QSvgRenderer& renderer = rendererFor(icon);
    if (rect.isEmpty()) return;
    const QTransform& world = painter.worldTransform();
    const double dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF mapped = world.mapRect(rect);
    const QRectF device(mapped.topLeft() * dpr, mapped.size() * dpr);
    painter.save();
    if (world.type() <= QTransform::TxScale) {
        // Under a plain scale the image lands pixel for pixel: scaling it would cost more than
        // drawing it.
        const QPointF origin(std::floor(device.left()), std::floor(device.top()));
        // The image starts on a whole device pixel and the fraction moves into the render target.
        // With no transform and a ratio of 1.5, a 16 by 16 rectangle at (10.5, 0) spans 15.75 to
        // 39.75 across: origin 15, width 25, and the drawing starts 0.75 into the image.
        const QSize pixels(static_cast<int>(std::ceil(device.right() - origin.x())),
                           static_cast<int>(std::ceil(device.bottom() - origin.y())));
        QImage image = colouredImage(renderer, pixels, device.translated(-origin), color);
        image.setDevicePixelRatio(dpr);
        painter.resetTransform();
        // The transform is already included in `origin`, hence the reset before this. Dividing by
        // the ratio turns device pixels back into the painter's logical units: 15 / 1.5 = 10.
        painter.drawImage(origin / dpr, image);
    } else {
        // Rotated or sheared: the image takes the size of the mapped bounding box, and the
        // painter's transform turns it into place. At a ratio of 1, a 20 by 20 icon turned by 45
        // degrees spans about 28.3, so 29 pixels a side.
        const QSize pixels(static_cast<int>(std::ceil(device.width())),
                           static_cast<int>(std::ceil(device.height())));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, colouredImage(renderer, pixels, QRectF(QPoint(0, 0), pixels),
                                              color));
    }
    painter.restore();
}

QPixmap AppIcons::pixmap(AppIcon icon, double size, const QColor& color,
                         double devicePixelRatio) {
    // Rounded up so the icon is not cut off: size 18 at a ratio of 1.25 is 22.5, so 23 pixels.
    // `paint` below works in logical units because the ratio is set on the pixmap first.
    const int pixels = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QPixmap result(pixels, pixels);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(painter, QRectF(0, 0, size, size), icon, color);
    return result;
}

// The qualified name is needed because the parameter `icon` hides the method.
QIcon AppIcons::icon(AppIcon icon, const QColor& color) { return AppIcons::icon(icon, color, color); }

QIcon AppIcons::icon(AppIcon icon, const QColor& color, const QColor& disabled) {
    QIcon result;
    for (double size : {16.0, 18.0, 20.0, 24.0, 28.0, 32.0, 48.0}) {
        for (double ratio : {1.0, 2.0}) {
            result.addPixmap(pixmap(icon, size, color, ratio), QIcon::Normal);
            // An explicit disabled pixmap keeps Qt from deriving a greyed one through the style,
            // so the given colour is what shows.
            result.addPixmap(pixmap(icon, size, disabled, ratio), QIcon::Disabled);
        }
    }
    return result;
}

}  // namespace reelvane::theme
