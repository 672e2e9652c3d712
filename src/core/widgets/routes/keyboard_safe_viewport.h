// A whole page in a sheet or tab that stays usable while an on-screen keyboard is shown.
#pragma once

#include <QPointer>
#include <QScrollArea>

namespace reelvane::widgets {

/// Shows its page in a vertical scroll area at a fixed height: the available height when
/// `fillHeight` is set or the window is wider than tall and no on-screen keyboard is shown,
/// else the larger of the available height and 620, so a page given less space scrolls.
class KeyboardSafeViewport : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int minimumPageHeight = 620;

    explicit KeyboardSafeViewport(QWidget* page, bool fillHeight = false,
                                  QWidget* parent = nullptr);
    void setFillHeight(bool fill);
    bool fillHeight() const { return fillHeight_; }
    QWidget* page() const { return widget(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();

    bool fillHeight_;
    QPointer<QWidget> watchedWindow_;
};

}  // namespace reelvane::widgets
