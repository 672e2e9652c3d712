/*
 * Runs a drawing against a paint device that keeps no pixels and collects the bounding boxes of
 * its opaque lines, shapes and text instead. QPainter reports changes of pen, brush and transform
 * through updateState before the shapes they apply to; the engine judges opacity by the state it
 * last received, maps the box to device coordinates and appends it to the list that recordedInk
 * owns. Boxes come out in drawing order and overlapping ones are not merged.
 */
#include "features/score/presentation/following_score_view/ink_recording.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextItem>

#include <algorithm>
#include <climits>

namespace reelvane::score {
namespace {

class InkEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating gradients, transforms and the like
    // before the calls arrive here.
    explicit InkEngine(std::vector<QRectF>& boxes) : QPaintEngine(AllFeatures), boxes_(boxes) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    // Only the parts flagged dirty are copied; the others keep their last value.
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & DirtyTransform) transform_ = state.transform();
        if (state.state() & DirtyPen) pen_ = state.pen();
        if (state.state() & DirtyBrush) brush_ = state.brush();
    }
    void drawLines(const QLineF* lines, int count) override {
        if (!opaquePen()) return;
        const double half = pen_.widthF() / 2;
        // A horizontal line has no height of its own, so half the pen width is added on every
        // side: (0,10) to (20,10) with a pen of 2 gives x -1 to 21, y 9 to 11.
        for (int i = 0; i < count; ++i)
            add(QRectF(lines[i].p1(), lines[i].p2()).normalized().adjusted(-half, -half, half, half));
    }
    void drawEllipse(const QRectF& rect) override {
        if (opaquePen() || opaqueBrush()) add(rect);
    }
    void drawRects(const QRectF* rects, int count) override {
        if (!opaquePen() && !opaqueBrush()) return;
        for (int i = 0; i < count; ++i) add(rects[i]);
    }
    void drawPath(const QPainterPath& path) override {
        if (inText_ || opaquePen() || opaqueBrush()) add(path.boundingRect());
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        // A polyline has no fill, so a brush alone leaves no ink there.
        if (count <= 0 || (!opaquePen() && (mode == PolylineMode || !opaqueBrush()))) return;
        QRectF box(points[0], points[0]);
        for (int i = 1; i < count; ++i) box = box.united(QRectF(points[i], points[i]));
        const double half = pen_.widthF() / 2;
        add(box.adjusted(-half, -half, half, half));
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        if (!opaquePen()) return;
        // The glyphs' outlines, as the base engine hands them on: their ink, whatever font
        // the run was shaped in.
        inText_ = true;
        // The base engine fills the outlines through the painter, which comes back to drawPath;
        // the flag makes them count whatever pen and brush are set by then.
        QPaintEngine::drawTextItem(p, item);
        inText_ = false;
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

private:
    bool opaquePen() const { return pen_.style() != Qt::NoPen && pen_.color().alpha() == 255; }
    bool opaqueBrush() const { return brush_.style() != Qt::NoBrush && brush_.color().alpha() == 255; }
    void add(const QRectF& box) {
        const QRectF mapped = transform_.mapRect(box);
        // One positive side is enough: a box of 20 by 0 is kept, one of 0 by 0 is dropped.
        if (mapped.isValid() || mapped.width() > 0 || mapped.height() > 0) boxes_.push_back(mapped);
    }

    std::vector<QRectF>& boxes_;
    QTransform transform_;
    QPen pen_;
    QBrush brush_;
    bool inText_ = false;
};

class InkDevice : public QPaintDevice {
public:
    InkDevice(std::vector<QRectF>& boxes, QSize size) : engine_(boxes), size_(size) {}
    ~InkDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            // Millimetres at 96 dpi in whole numbers: 960 pixels give 254.
            case PdmWidthMM: return size_.width() * 254 / 960;
            case PdmHeightMM: return size_.height() * 254 / 960;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmNumColors: return INT_MAX;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    // Mutable because paintEngine() is const but must hand out a pointer that can be painted
    // through.
    mutable InkEngine engine_;
    QSize size_;
};

}  // namespace

std::vector<QRectF> recordedInk(QSize size, const std::function<void(QPainter&)>& draw) {
    std::vector<QRectF> boxes;
    // An empty size still gives a device of 1 by 1, so the metrics never report a zero width or
    // height.
    InkDevice device(boxes, QSize(std::max(size.width(), 1), std::max(size.height(), 1)));
    QPainter painter(&device);
    draw(painter);
    painter.end();
    return boxes;
}

}  // namespace reelvane::score
