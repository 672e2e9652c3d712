/*
 * Reads release numbers from text and writes them back in three forms. Both readers end in the
 * same check: `installed` joins the package's two texts into the stored form and passes it to
 * `parse`, so the limits on the parts are enforced in one place. Text that does not fit gives no
 * release.
 */
#include "features/updates/domain/app_release.h"

#include <QRegularExpression>

namespace reelvane::updates {

std::optional<AppRelease> AppRelease::parse(QStringView text) {
    // ASCII digits only (\d would take any script's), anchored at both ends (no final newline).
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,9})\\.([0-9]{1,9})\\.([0-9]{1,9})\\+([0-9]{1,9})")));
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch()) return std::nullopt;
    // Nine digits reach at most 999999999, below the int limit of 2147483647, so none of these
    // conversions can overflow.
    return AppRelease(match.capturedView(1).toInt(), match.capturedView(2).toInt(),
                      match.capturedView(3).toInt(), match.capturedView(4).toInt());
}

std::optional<AppRelease> AppRelease::installed(const QString& versionText,
                                                const QString& buildNumberText) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]+\\.[0-9]+\\.[0-9]+)(?:\\.([0-9]+))?")));
    const QRegularExpressionMatch match = pattern.match(versionText.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    qlonglong build = buildNumberText.trimmed().toLongLong(&ok);
    // An absent fourth part is an empty string, which fails to convert as well: "1.0.4" with an
    // empty build text ends without a release.
    if (!ok) build = match.captured(2).toLongLong(&ok);
    if (!ok) return std::nullopt;
    // `parse` rejects what the 64-bit conversion lets through, such as a negative build
    // ("1.0.4+-5") or one of ten digits.
    return parse(match.captured(1) + QLatin1Char('+') + QString::number(build));
}

QString AppRelease::version() const {
    return QStringLiteral("%1.%2.%3").arg(major_).arg(minor_).arg(patch_);
}

QString AppRelease::label() const { return version() + QStringLiteral(" (%1)").arg(build_); }

QString AppRelease::storage() const { return version() + QStringLiteral("+%1").arg(build_); }

}  // namespace reelvane::updates
