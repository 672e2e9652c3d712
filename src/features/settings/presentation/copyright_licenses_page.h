// The rights and licences page: where the built-in tunes and sounds come from and under which
// terms, how imported scores and exported audio stand, and the complete licences this build
// carries.
#pragma once

#include <QWidget>

#include "features/settings/presentation/legal_licenses.h"

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::settings {

/// One source address: the address as selectable text, under it "复制链接", which puts the
/// address on the clipboard and shows "链接已复制" for 3 s. Never opens the address.
class SourceLink : public QWidget {
    Q_OBJECT

public:
    explicit SourceLink(const QString& address, QWidget* parent = nullptr);
    /// The copy button's action.
    void copy();

private:
    QString address_;
};

/// "版权与第三方许可": in Japanese and Korean the English-notice text first, then the summary
/// and five sections; the last lists every `LegalLicense` and opens its complete text. "返回"
/// closes the page's sheet.
class CopyrightLicensesPage : public QWidget {
    Q_OBJECT

public:
    /// `bundle` (the program's assets; may be null) outlives the page.
    explicit CopyrightLicensesPage(platform::AssetBundle* bundle, QWidget* parent = nullptr);

    /// Opens the complete text of `license` as a settings sub-page.
    void openLicense(const LegalLicense& license);

private:
    platform::AssetBundle* bundle_;
};

}  // namespace reelvane::settings
