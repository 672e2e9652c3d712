/*
 * Keeps three fixed lists for display: the full licence texts, and the source addresses of the
 * tune library and of the SoundFont. Each list is a function-local static, built on the first call
 * and returned by const reference, so callers share one copy that lasts until the program ends.
 */
#include "features/settings/presentation/legal_licenses.h"

namespace reelvane::settings {

// Only the asset key is stored, not the licence text, so each key has to name a packed resource.
// The order here is the order on screen.
const std::vector<LegalLicense>& legalLicenses() {
    // Titles name the component and its licence, as its makers name them; not the package or
    // file the text was taken from.
    static const std::vector<LegalLicense> licenses = {
        {QStringLiteral("tune-corpus"),
         QStringLiteral("O'Neill's and Ryan's ABC (music21 corpus) — corpus licence"),
         QStringLiteral("assets/legal/music21-corpus-license.txt")},
        {QStringLiteral("tunebook"),
         QStringLiteral("Tunebook ABC — GPL-2.0-or-later and CC BY-SA 4.0"),
         QStringLiteral("assets/legal/tunebook-LICENCE.txt")},
        {QStringLiteral("soundfont"),
         QStringLiteral("MuseScore General SoundFont (from FluidR3 GM) — MIT"),
         QStringLiteral("assets/legal/musescore-general-soundfont-copyright.txt")},
        {QStringLiteral("wqy-microhei"),
         QStringLiteral("WenQuanYi Micro Hei — Apache-2.0"),
         QStringLiteral("assets/legal/fonts-wqy-microhei-copyright.txt")},
        {QStringLiteral("noto"),
         QStringLiteral("Noto Music and Noto Sans Symbols 2 — OFL-1.1"),
         QStringLiteral("assets/legal/fonts-noto-core-copyright.txt")},
        {QStringLiteral("dejavu"),
         QStringLiteral("DejaVu Sans Mono — Bitstream Vera licence"),
         QStringLiteral("assets/legal/fonts-dejavu-core-copyright.txt")},
        {QStringLiteral("liberation"),
         QStringLiteral("Liberation Sans — OFL-1.1"),
         QStringLiteral("assets/legal/fonts-liberation2-copyright.txt")},
        {QStringLiteral("bootstrap-icons"),
         QStringLiteral("Bootstrap Icons — MIT"),
         QStringLiteral("assets/legal/bootstrap-icons-copyright.txt")},
        {QStringLiteral("unicode"),
         QStringLiteral("ICU and Unicode Data — Unicode License"),
         QStringLiteral("assets/legal/icu-unicode-copyright.txt")},
    };
    return licenses;
}

// The addresses follow the first two entries of `legalLicenses()`, the corpus and then the
// tunebook. Nothing ties the lists together in code, so exchanging a collection means editing
// both.
const std::vector<QString>& librarySourceLinks() {
    static const std::vector<QString> links = {
        QStringLiteral("https://github.com/cuthbertLab/music21"),
        QStringLiteral("https://www.brsn.org.uk/tunebook-abc/"),
    };
    return links;
}

// These addresses belong to the entry with the id "soundfont" above and have to change along with
// it.
const std::vector<QString>& soundfontSourceLinks() {
    static const std::vector<QString> links = {
        QStringLiteral("https://packages.debian.org/bookworm/musescore-general-soundfont-small"),
        QStringLiteral("https://ftp.osuosl.org/pub/musescore/soundfont/MuseScore_General/"),
    };
    return links;
}

}  // namespace reelvane::settings
