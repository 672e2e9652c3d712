#include "painted_texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/routes/route.h"

namespace reelvane::gallery {
namespace {

/// A paint engine that draws nothing and keeps the text of every text item it is given.
class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    /// A line in several scripts or fonts arrives as several items: one that continues the
    /// last on its baseline joins it.
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QPointF start = state->transform().map(at);
        const bool continues = !texts.isEmpty() && std::abs(start.y() - end_.y()) < 0.5 &&
                               std::abs(start.x() - end_.x()) < 2.0;
        const QPointF end = state->transform().map(at + QPointF(item.width(), 0));
        const QRectF box(QPointF(std::min(start.x(), end.x()), start.y() - item.ascent()),
                         QPointF(std::max(start.x(), end.x()), start.y() + item.descent()));
        if (continues) {
            texts.last() += item.text();
            boxes.last() = boxes.last().united(box);
        } else {
            texts.append(item.text());
            boxes.append(box);
        }
        end_ = end;
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

    QStringList texts;
    /// Where each text was drawn, in device coordinates: from its start to its advance, from
    /// its font's ascent above the baseline to its descent below.
    QList<QRectF> boxes;

private:
    QPointF end_;
};

/// A device of a window's size and the screen's resolution whose engine records texts.
class TextRecordingDevice : public QPaintDevice {
public:
    TextRecordingDevice(QSize size, const QWidget* like) : size_(size), like_(like) {}
    ~TextRecordingDevice() override = default;

    QPaintEngine* paintEngine() const override { return &engine_; }
    QStringList texts() const { return engine_.texts; }
    QList<QRectF> boxes() const { return engine_.boxes; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            case PdmDepth: return 32;
            case PdmNumColors: return 0x7fffffff;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
            case PdmWidthMM: return like_->widthMM() * size_.width() / qMax(1, like_->width());
            case PdmHeightMM:
                return like_->heightMM() * size_.height() / qMax(1, like_->height());
            // Resolutions as on the window's screen, so fonts measure alike.
            case PdmDpiX: return like_->logicalDpiX();
            case PdmDpiY: return like_->logicalDpiY();
            case PdmPhysicalDpiX: return like_->physicalDpiX();
            case PdmPhysicalDpiY: return like_->physicalDpiY();
        }
        return 0;
    }

private:
    QSize size_;
    const QWidget* like_;
    mutable TextRecordingEngine engine_;
};

QStringList recordTexts(QWidget* widget) {
    TextRecordingDevice device(widget->size(), widget);
    {
        QPainter painter(&device);
        widget->render(&painter, QPoint(), QRegion(),
                       QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    QStringList texts = device.texts();
    texts.removeIf([](const QString& text) { return text.trimmed().isEmpty(); });
    return texts;
}

/// The widgets whose text the check reads: what shows a text of its own in a box of its own.
bool showsOwnText(const QWidget* widget) {
    return qobject_cast<const QLabel*>(widget) != nullptr ||
           qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QTabBar*>(widget) != nullptr ||
           qobject_cast<const widgets::DropdownButtonBase*>(widget) != nullptr;
}

/// The widget's own text as set, without mnemonics; empty for widgets that hold no single text.
QString ownText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        QString text = button->text();
        return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
            .remove(u'&')
            .replace(QStringLiteral("\x01"), QStringLiteral("&"));
    }
    return {};
}

QString describe(const QWidget* widget, const QString& text, const QString& fault) {
    return QStringLiteral("Text does not fit: %1 \"%2\" %3×%4 shows \"%5\" %6")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
        .arg(widget->width())
        .arg(widget->height())
        .arg(text, fault);
}

/// Widgets whose text the screen cuts with "…" on purpose, by the start of their object name,
/// each with its reason. Only elision is allowed here: a text drawn past its box is always a
/// fault.
struct IntendedShortening {
    const char* namePrefix;
    const char* reason;
};
constexpr IntendedShortening intendedShortening[] = {
    {"list-editor-entry-title-",
     "a play list's entry is one line ending in an ellipsis, its full title in the tooltip"},
};

bool shortenedOnPurpose(const QWidget* widget) {
    for (const IntendedShortening& entry : intendedShortening) {
        if (widget->objectName().startsWith(QLatin1String(entry.namePrefix))) return true;
    }
    return false;
}

/// The nearest container that cuts off the side of `box` (in `widget`'s coordinates): a widget
/// that fits its own box may still stand past the side of the sheet or row that holds it. The
/// walk stops at a scroll area's viewport, whose content scrolls, and at the window.
const QWidget* cuttingAncestor(const QWidget* widget, const QRectF& box) {
    QRectF placed = box;
    const QWidget* at = widget;
    while (!at->isWindow() && at->parentWidget() != nullptr) {
        placed.translate(at->pos());
        const QWidget* parent = at->parentWidget();
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        if (area != nullptr && area->viewport() == parent) return nullptr;
        if (placed.left() < -0.5 || placed.right() > parent->width() + 0.5) return parent;
        at = parent;
    }
    return nullptr;
}

void checkWidget(const QWidget* widget, QStringList& problems) {
    TextRecordingDevice device(widget->size(), widget);
    {
        QPainter painter(&device);
        const_cast<QWidget*>(widget)->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    const QStringList texts = device.texts();
    const QList<QRectF> boxes = device.boxes();
    const QRectF bounds(widget->rect());
    const QString own = ownText(widget);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString text = texts[i].trimmed();
        if (text.isEmpty()) continue;
        const QRectF box = boxes[i];
        // Half a pixel of rounding either way; a glyph box may reach a little past the top or
        // bottom (the font's line gap), but not so far that the letters are cut.
        const double slack = std::max(2.0, box.height() / 5.0);
        if (box.left() < bounds.left() - 0.5 || box.right() > bounds.right() + 0.5) {
            problems.append(describe(widget, text,
                                     QStringLiteral("%1 px wide, past its sides")
                                         .arg(qRound(box.width()))));
        } else if (box.top() < bounds.top() - slack || box.bottom() > bounds.bottom() + slack) {
            problems.append(describe(widget, text,
                                     QStringLiteral("%1 px tall, cut at its top or bottom")
                                         .arg(qRound(box.height()))));
        } else if (const QWidget* cut = cuttingAncestor(widget, box)) {
            problems.append(describe(widget, text,
                                     QStringLiteral("%1 px wide, past the side of %2 \"%3\"")
                                         .arg(qRound(box.width()))
                                         .arg(QString::fromLatin1(cut->metaObject()->className()),
                                              cut->objectName())));
        } else if (text.contains(u'…') && !own.isEmpty() && !own.contains(u'…') &&
                   !shortenedOnPurpose(widget)) {
            problems.append(describe(widget, text, QStringLiteral("elided from \"%1\"").arg(own)));
        }
    }
}

/// The item view whose viewport `widget` is, if any.
const QAbstractItemView* viewOfViewport(const QWidget* widget) {
    const auto* view = qobject_cast<const QAbstractItemView*>(widget->parentWidget());
    return view != nullptr && view->viewport() == widget ? view : nullptr;
}

/// Whether `widget` is the viewport of a scroll area: what it paints scrolls under its top and
/// bottom edges, so only its sides bound a text.
bool isViewport(const QWidget* widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area != nullptr && area->viewport() == widget;
}

/// Texts that a widget paints itself (a custom-painted widget, or an item view's rows through
/// their delegate) and that run past its sides, or, in an item view, past the sides of the row
/// they are drawn in. Only the widget's own painting is read; its children are checked alone.
void checkPaintedWidget(const QWidget* widget, QStringList& problems) {
    // A text field scrolls a text longer than itself, as every platform's does.
    if (qobject_cast<const QLineEdit*>(widget) != nullptr) return;
    TextRecordingDevice device(widget->size(), widget);
    {
        QPainter painter(&device);
        const_cast<QWidget*>(widget)->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    const QStringList texts = device.texts();
    const QList<QRectF> boxes = device.boxes();
    const QAbstractItemView* view = viewOfViewport(widget);
    const bool scrolled = isViewport(widget);
    const QRectF bounds(widget->rect());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString text = texts[i].trimmed();
        if (text.isEmpty()) continue;
        const QRectF box = boxes[i];
        // Rows scrolled out of sight paint too; they are not what the user sees.
        if (box.bottom() < bounds.top() || box.top() > bounds.bottom()) continue;
        QRectF side = bounds;
        QString where = QStringLiteral("its sides");
        if (view != nullptr) {
            const QModelIndex index = view->indexAt(box.center().toPoint());
            if (index.isValid()) {
                side = QRectF(view->visualRect(index)).intersected(bounds);
                where = QStringLiteral("its row %1").arg(index.row());
            }
        }
        if (box.left() < side.left() - 0.5 || box.right() > side.right() + 0.5) {
            problems.append(describe(widget, text,
                                     QStringLiteral("%1 px wide, painted past %2")
                                         .arg(qRound(box.width()))
                                         .arg(where)));
            continue;
        }
        if (scrolled) continue;
        const double slack = std::max(2.0, box.height() / 5.0);
        if (box.top() < bounds.top() - slack || box.bottom() > bounds.bottom() + slack) {
            problems.append(describe(widget, text,
                                     QStringLiteral("%1 px tall, painted cut at its top or bottom")
                                         .arg(qRound(box.height()))));
        }
    }
}

void collectUnfitted(const QWidget* root, QStringList& problems) {
    const auto check = [&problems](const QWidget* widget) {
        if (showsOwnText(widget)) {
            checkWidget(widget, problems);
        } else {
            checkPaintedWidget(widget, problems);
        }
    };
    check(root);
    for (const QWidget* child : root->findChildren<QWidget*>()) {
        if (child->isVisibleTo(root) && !child->isWindow()) check(child);
    }
}

/// A text a widget draws itself, where the window shows it.
struct PlacedText {
    const QWidget* widget;
    const QWidget* layer;
    QString text;
    QRectF box;
};

/// Widgets that stand over the content beside them on a fill of their own, by object name, each
/// with its reason: each is a layer of its own, as a sheet is.
struct IntendedOverlay {
    const char* name;
    const char* reason;
};
constexpr IntendedOverlay intendedOverlays[] = {
    {"library-scroll-index-overlay",
     "the scroll index's bubble names the rows under the thumb while it is dragged, over them"},
};

bool overlayOnPurpose(const QWidget* widget) {
    for (const IntendedOverlay& entry : intendedOverlays) {
        if (widget->objectName() == QLatin1String(entry.name)) return true;
    }
    return false;
}

/// The nearest sheet, dialog, menu or overlay that holds `widget`: what is drawn over the page.
const QWidget* layerOf(const QWidget* widget) {
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (qobject_cast<const widgets::Route*>(at) != nullptr || at->isWindow() ||
            overlayOnPurpose(at))
            return at;
    }
    return nullptr;
}

/// A glyph of the score's music font (the private use area), which notation stacks on purpose.
bool musicGlyphs(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF) return true;
    }
    return false;
}

void collectPlaced(const QWidget* root, std::vector<PlacedText>& placed) {
    QList<const QWidget*> widgets{root};
    for (const QWidget* child : root->findChildren<QWidget*>()) {
        if (child->isVisibleTo(root) && !child->isWindow()) widgets.append(child);
    }
    for (const QWidget* widget : widgets) {
        if (widget->width() <= 0 || widget->height() <= 0) continue;
        // What of the widget is seen: inside its parents' viewports, not under opaque widgets.
        const QRegion seen = widget->visibleRegion();
        if (seen.isEmpty()) continue;
        TextRecordingDevice device(widget->size(), widget);
        {
            QPainter painter(&device);
            const_cast<QWidget*>(widget)->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
        }
        const QStringList texts = device.texts();
        const QList<QRectF> boxes = device.boxes();
        const QPoint offset = widget->mapTo(root, QPoint(0, 0));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString text = texts[i].trimmed();
            if (text.isEmpty() || musicGlyphs(text)) continue;
            const QRectF shown = QRectF(seen.boundingRect()).intersected(boxes[i]);
            if (shown.width() < 1 || shown.height() < 1) continue;
            if (!seen.intersects(shown.toAlignedRect())) continue;
            placed.push_back({widget, layerOf(widget), text, shown.translated(offset)});
        }
    }
}

void collectOverlaps(const QWidget* root, QStringList& problems) {
    std::vector<PlacedText> placed;
    collectPlaced(root, placed);
    for (std::size_t a = 0; a < placed.size(); ++a) {
        for (std::size_t b = a + 1; b < placed.size(); ++b) {
            const PlacedText& first = placed[a];
            const PlacedText& second = placed[b];
            if (first.layer != second.layer) continue;
            const QRectF both = first.box.intersected(second.box);
            const double lower = std::min(first.box.height(), second.box.height());
            // Lines of one paragraph may touch by a pixel; letters that cross do not.
            if (both.width() < 2.0 || both.height() < std::max(2.0, lower * 0.3)) continue;
            // A text drawn twice over itself (a shadow, a bold pass) is one text.
            if (first.text == second.text &&
                (first.box.center() - second.box.center()).manhattanLength() < 3.0)
                continue;
            problems.append(
                QStringLiteral("Texts overlap: %1 \"%2\" \"%3\" at (%4, %5) and %6 \"%7\" \"%8\" at "
                               "(%9, %10), %11×%12 px in common")
                    .arg(QString::fromLatin1(first.widget->metaObject()->className()),
                         first.widget->objectName(), first.text)
                    .arg(qRound(first.box.x()))
                    .arg(qRound(first.box.y()))
                    .arg(QString::fromLatin1(second.widget->metaObject()->className()),
                         second.widget->objectName(), second.text)
                    .arg(qRound(second.box.x()))
                    .arg(qRound(second.box.y()))
                    .arg(qRound(both.width()))
                    .arg(qRound(both.height())));
        }
    }
}

}  // namespace

QStringList overlappingTexts(QWidget* window) {
    QStringList problems;
    collectOverlaps(window, problems);
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible()) collectOverlaps(other, problems);
    }
    problems.removeDuplicates();
    return problems;
}

QStringList unfittedTexts(QWidget* window) {
    QStringList problems;
    collectUnfitted(window, problems);
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible()) collectUnfitted(other, problems);
    }
    problems.removeDuplicates();
    return problems;
}

QStringList paintedTexts(QWidget* window) {
    QStringList texts = recordTexts(window);
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible()) texts.append(recordTexts(other));
    }
    return texts;
}

bool containsHan(const QString& text) {
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        char32_t code = it->unicode();
        if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        if ((code >= 0x3400 && code <= 0x4DBF) || (code >= 0x4E00 && code <= 0x9FFF) ||
            (code >= 0xF900 && code <= 0xFAFF) || (code >= 0x20000 && code <= 0x3134F))
            return true;
    }
    return false;
}

QStringList hanTexts(const QStringList& texts) {
    // The language choices name each language in its own script, in every language.
    static const QSet<QString> languageNames = {QStringLiteral("简体中文"),
                                                QStringLiteral("繁體中文"),
                                                QStringLiteral("日本語")};
    QStringList found;
    for (const QString& text : texts) {
        if (containsHan(text) && !languageNames.contains(text.trimmed()) && !found.contains(text))
            found.append(text);
    }
    return found;
}

QStringList iconStandIns(const QStringList& texts) {
    static const QString signs = QStringLiteral(
        "⌨▶►√✓✔✗✕×⧉⌃⌄›»+＋−⚠☷♫♬♪◉♡≡⚟≋◷⇪⇩ⓘ⊕↗✉⟲◔◕⇅◍◐▣▤§⋮☰");
    QStringList found;
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty() || !signs.contains(trimmed.front())) continue;
        if (trimmed.size() == 1 || trimmed.at(1).isSpace()) found.append(text);
    }
    return found;
}

}  // namespace reelvane::gallery
