// A page whose texts the coverage scanner reads: "注释里的中文" is no literal.
#include "core/l10n/app_localizations.h"

/* "块注释" neither */
void show() {
    const char c = '"';
    l10n::tr(u"有行");
    label.setText(localizations.text(u"缺日文"));
    l10n::tr(u"没有这一行");
    const int thousand = 1'000;
    QObject::tr("Bare");
    l10n::trNoop(u"有行");
    const QString joined = u"拼接在一起"
                           u"的句子";
}
