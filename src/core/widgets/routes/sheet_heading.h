// The chrome pieces every adaptive sheet shares: its close button, the marker that tells the
// content a close button covers its top right corner, and the headings that keep clear of it.
#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace reelvane::widgets {

/// A window wider than tall is landscape.
bool isLandscape(const QWidget* widget);

/// The fraction of the available height a near-full sheet takes: all of it in landscape,
/// `portraitFactor` in portrait.
double sheetHeightFactor(const QWidget* context, double portraitFactor);

/// Placed by the adaptive sheet around its content: whether a landscape close button overlays
/// the content's top right corner.
class SheetCloseInset : public QObject {
    Q_OBJECT

public:
    /// The marker of `content`, made on the first call.
    static SheetCloseInset* attach(QWidget* content);
    /// The nearest enclosing marker; null outside an adaptive sheet.
    static SheetCloseInset* find(const QWidget* widget);
    /// The nearest marker's flag; false without one.
    static bool of(const QWidget* widget);

    bool closeButton() const { return closeButton_; }
    void setCloseButton(bool shown);

signals:
    void changed(bool closeButton);

private:
    using QObject::QObject;
    bool closeButton_ = false;
};

/// The sheets' circular close button: 48 × 48, the close icon at 20 in on-surface, a 1.2 side in
/// on-surface at 65 %; tooltip "关闭".
class SheetCloseButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int extent = 48;
    static constexpr int iconSize = 20;
    explicit SheetCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {extent, extent}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A heading inside a sheet. Portrait: the child as it is. Landscape: the child centre-left in a
/// row at least 48 high that keeps 76 free on the right when a close button covers that corner
/// (its 14 margin, 48 width and 14 more).
class SheetHeading : public QWidget {
    Q_OBJECT

public:
    static constexpr int closeReserve = 76;
    static constexpr int landscapeMinHeight = 48;
    explicit SheetHeading(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Space kept below the row (the settings heading's 8).
    void setBottomGap(int gap);

private:
    void refresh();

    QWidget* child_;
    QHBoxLayout* layout_;
    QPointer<QWidget> watchedWindow_;
    QPointer<SheetCloseInset> watchedInset_;
    int bottomGap_ = 0;
};

/// The settings sub-pages' heading: a sheet heading with 8 below it.
class SettingsHeading : public SheetHeading {
    Q_OBJECT

public:
    explicit SettingsHeading(QWidget* child, QWidget* parent = nullptr);
};

}  // namespace reelvane::widgets
