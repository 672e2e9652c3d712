// The row of the settings pages: an optional leading element, a title over an optional
// subtitle, an optional trailing element; activated by a click, Return or Space.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QHBoxLayout;

namespace reelvane::widgets {

class SettingsListTile : public QWidget {
    Q_OBJECT

public:
    SettingsListTile(const QString& title, const QString& subtitle = {},
                     QWidget* leading = nullptr, QWidget* trailing = nullptr,
                     std::function<void()> onActivated = {}, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    /// Reads the subtitle as rich text: only for a subtitle made of our own strings.
    void setSubtitleRichText();
    /// Shows the subtitle on one line, elided to the row's width (an `ElidedLabel`): for a
    /// subtitle that holds a name from a site or a user, however long.
    void setSubtitleOnOneLine();
    /// Takes the typography of the subtree it is in (`settingsListTypography`).
    void refreshTypography();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* layout_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    std::function<void()> onActivated_;
};

}  // namespace reelvane::widgets
