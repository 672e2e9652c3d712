// The licences this build carries in full, and the source addresses the licences page shows.
#pragma once

#include <QString>

#include <vector>

namespace reelvane::settings {

/// One licence that can be read in full: its identifier, its title (shown as it is, never
/// translated) and the key of its text in the resource archive.
struct LegalLicense {
    QString id;
    QString title;
    QString assetKey;

    bool operator==(const LegalLicense&) const = default;
};

/// What the build packs, in the order the licences page lists them: the tune collections'
/// licences, the SoundFont's copyright file, the licence of each packed font and of the icon
/// set, and the Unicode licence.
const std::vector<LegalLicense>& legalLicenses();

/// The source addresses of the built-in tune library.
const std::vector<QString>& librarySourceLinks();
/// The source addresses of the built-in SoundFont.
const std::vector<QString>& soundfontSourceLinks();

}  // namespace reelvane::settings
