#include "features/library/presentation/tune_label_texts.h"

#include "core/l10n/app_localizations.h"
#include "features/library/domain/tune.h"

namespace reelvane::library {

const std::vector<QStringView>& tuneLabelSources() {
    static const std::vector<QStringView> sources = {
        // Dance types, as `canonicalTuneRhythm` writes them: the catalogue's, the tempo
        // families' and the stored name of a tune without one.
        l10n::trNoop(u"Air"),
        l10n::trNoop(u"Barndance"),
        l10n::trNoop(u"Carolan"),
        l10n::trNoop(u"Highland Fling"),
        l10n::trNoop(u"Hornpipe"),
        l10n::trNoop(u"Jig"),
        l10n::trNoop(u"March"),
        l10n::trNoop(u"Mazurka"),
        l10n::trNoop(u"Other"),
        l10n::trNoop(u"Polka"),
        l10n::trNoop(u"Reel"),
        l10n::trNoop(u"Set Dance"),
        l10n::trNoop(u"Single Jig"),
        l10n::trNoop(u"Slide"),
        l10n::trNoop(u"Slip Jig"),
        l10n::trNoop(u"Strathspey"),
        l10n::trNoop(u"Three-Two"),
        l10n::trNoop(u"Unknown"),
        l10n::trNoop(u"Walkaround"),
        l10n::trNoop(u"Waltz"),
        // Provenance labels the library writes itself.
        l10n::trNoop(u"内置曲库"),
        l10n::trNoop(u"用户导入"),
    };
    return sources;
}

QString rhythmLabel(const QString& rhythm) {
    const QString canonical = canonicalTuneRhythm(rhythm);
    return canonical.isEmpty() ? QString() : l10n::tr(canonical);
}

QString sourceLabel(const QString& source) {
    return source.isEmpty() ? QString() : l10n::tr(source);
}

}  // namespace reelvane::library
