// The strip above the library list while a set is being edited from the library: its name and
// the way back to the set editor.
#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace reelvane::library {

class LibraryEditingBanner : public QFrame {
    Q_OBJECT

public:
    explicit LibraryEditingBanner(std::function<void()> onResume, QWidget* parent = nullptr);

    /// Shows "Editing: <name>".
    void setSetName(const QString& name);
    QLabel* label() const { return label_; }
    /// "resume-set-editor".
    QPushButton* resumeButton() const { return resume_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();

    QString name_;
    QLabel* label_ = nullptr;
    QPushButton* resume_ = nullptr;
};

}  // namespace reelvane::library
