// What a menu learns from the widgets around it: the layout of its entries and the sheet it was
// opened in.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace reelvane::widgets {

class ModalSheetRoute;

/// Whether menus under a widget use the compact entries. Only the instruments page sets it
/// (false); everywhere else menus find no scope and are compact.
class AppMenuLayoutScope {
public:
    AppMenuLayoutScope() = delete;
    static void setCompact(QWidget* widget, bool compact);
    /// The nearest enclosing scope's flag; true without a scope.
    static bool compactOf(const QWidget* widget);
};

/// Placed by the adaptive sheet on its body: what a popup menu opened inside needs to hand a
/// drag on the sheet's handle to the sheet.
class AppSheetMenuScope : public QObject {
    Q_OBJECT

public:
    /// Attaches a scope to `body` (the sheet's sized content), which owns it.
    static AppSheetMenuScope* attach(QWidget* body, ModalSheetRoute* route, bool enableDrag);
    /// The scope of the nearest enclosing sheet; null outside one.
    static AppSheetMenuScope* of(const QWidget* widget);

    /// Portrait: the handle strip across the sheet's top; landscape: the close button, null
    /// when none shows.
    QWidget* dismissTarget() const { return dismissTarget_; }
    /// The sheet's body: its height is the drag distance that closes the sheet.
    QWidget* body() const { return body_; }
    ModalSheetRoute* route() const;
    bool landscape() const { return landscape_; }
    bool enableDrag() const { return enableDrag_; }

    void update(QWidget* dismissTarget, bool landscape);

signals:
    void changed();

private:
    AppSheetMenuScope(QWidget* body, ModalSheetRoute* route, bool enableDrag);

    QPointer<QWidget> dismissTarget_;
    QPointer<QWidget> body_;
    QPointer<QObject> route_;
    bool landscape_ = false;
    bool enableDrag_ = true;
};

}  // namespace reelvane::widgets
