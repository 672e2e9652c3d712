// One licence in full: its title, the note that licences stay in English, and the text loaded
// from the program's assets once, on first show.
#pragma once

#include <QFuture>
#include <QWidget>

#include <optional>

#include "features/settings/presentation/legal_licenses.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::settings {

/// While the text loads a progress indicator; when it failed "许可证加载失败"; when loaded
/// "复制全文" (puts the whole text on the clipboard and shows "全文已复制" for 3 s) over the text,
/// read-only and scrolling. "返回" closes the page's sheet.
class CompleteLicensePage : public QWidget {
    Q_OBJECT

public:
    /// `bundle` (may be null: the text cannot be loaded) outlives the page.
    CompleteLicensePage(LegalLicense license, platform::AssetBundle* bundle,
                        QWidget* parent = nullptr);

    /// The load, started on first show; an invalid future before.
    QFuture<QString> loading() const { return loading_; }
    /// Whether the text is shown, the failure shown, or neither yet.
    bool loaded() const { return text_.has_value(); }
    bool failed() const { return failed_; }
    /// The copy button's action.
    void copyText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startLoading();
    void showLoaded(QString text);
    void showFailed();

    LegalLicense license_;
    platform::AssetBundle* bundle_;
    QFuture<QString> loading_;
    bool started_ = false;
    bool failed_ = false;
    std::optional<QString> text_;
    QStackedWidget* area_ = nullptr;
    QPlainTextEdit* view_ = nullptr;
};

}  // namespace reelvane::settings
