#include "painted_texts.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QSet>
#include <QWidget>

#include <cmath>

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
        if (continues) {
            texts.last() += item.text();
        } else {
            texts.append(item.text());
        }
        end_ = state->transform().map(at + QPointF(item.width(), 0));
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

}  // namespace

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

}  // namespace reelvane::gallery
