// The interface texts in the user's language. The sources are the Simplified-Chinese texts;
// translation tables join when the app shell brings them, until then every locale answers the
// source.
#pragma once

#include <QLocale>
#include <QString>

namespace reelvane::l10n {

class AppLocalizations {
public:
    explicit AppLocalizations(QLocale locale);

    /// The instance used where none is installed: zh_CN.
    static AppLocalizations fallback();

    const QLocale& locale() const { return locale_; }
    /// The language code of the locale ("en", "zh", "ja", …), canonical.
    QString languageCode() const;
    bool isEnglish() const { return languageCode() == QLatin1String("en"); }

    /// The text of `source` (Simplified Chinese) in this locale.
    QString text(const QString& source) const;

    /// "Repeat n/m" in English, "n/m 回目" in Japanese, "n/m회" in Korean, else "第 n/m 遍".
    QString repeatProgress(int repeat, int count) const;

    bool operator==(const AppLocalizations& other) const { return locale_ == other.locale_; }

private:
    QLocale locale_;
};

}  // namespace reelvane::l10n
