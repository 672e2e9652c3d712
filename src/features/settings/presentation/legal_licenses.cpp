#include "features/settings/presentation/legal_licenses.h"

namespace reelvane::settings {

const std::vector<LegalLicense>& legalLicenses() {
    static const std::vector<LegalLicense> licenses = {
        {QStringLiteral("tune-corpus"),
         QStringLiteral("O'Neill's & Ryan's ABC (music21 corpus) — corpus licence"),
         QStringLiteral("assets/legal/music21-corpus-license.txt")},
        {QStringLiteral("tunebook"),
         QStringLiteral("Tunebook ABC — GPL-2.0-or-later & CC BY-SA 4.0 — LICENCE"),
         QStringLiteral("assets/legal/tunebook-LICENCE.txt")},
        {QStringLiteral("soundfont"),
         QStringLiteral("MuseScore_General (FluidR3 GM) — MIT — copyright"),
         QStringLiteral("assets/legal/musescore-general-soundfont-copyright.txt")},
        {QStringLiteral("wqy-microhei"),
         QStringLiteral("WenQuanYi Micro Hei — Apache-2.0 — copyright"),
         QStringLiteral("assets/legal/fonts-wqy-microhei-copyright.txt")},
        {QStringLiteral("noto"),
         QStringLiteral("Noto Music & Noto Sans Symbols 2 — OFL-1.1 — copyright"),
         QStringLiteral("assets/legal/fonts-noto-core-copyright.txt")},
        {QStringLiteral("dejavu"),
         QStringLiteral("DejaVu Sans Mono — Bitstream Vera — copyright"),
         QStringLiteral("assets/legal/fonts-dejavu-core-copyright.txt")},
        {QStringLiteral("liberation"),
         QStringLiteral("Liberation Sans — OFL-1.1 — copyright"),
         QStringLiteral("assets/legal/fonts-liberation2-copyright.txt")},
        {QStringLiteral("unicode"),
         QStringLiteral("ICU & Unicode Data — Unicode License — copyright"),
         QStringLiteral("assets/legal/icu-unicode-copyright.txt")},
    };
    return licenses;
}

const std::vector<QString>& librarySourceLinks() {
    static const std::vector<QString> links = {
        QStringLiteral("https://github.com/cuthbertLab/music21"),
        QStringLiteral("https://www.brsn.org.uk/tunebook-abc/"),
    };
    return links;
}

const std::vector<QString>& soundfontSourceLinks() {
    static const std::vector<QString> links = {
        QStringLiteral("https://packages.debian.org/bookworm/musescore-general-soundfont-small"),
        QStringLiteral("https://ftp.osuosl.org/pub/musescore/soundfont/MuseScore_General/"),
    };
    return links;
}

}  // namespace reelvane::settings
