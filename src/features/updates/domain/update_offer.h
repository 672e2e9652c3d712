// What a release check found: a newer release and the page it is downloaded from.
#pragma once

#include <QUrl>

#include "features/updates/domain/app_release.h"

namespace reelvane::updates {

struct UpdateOffer {
    /// An https page on the maker's site, opened in the browser.
    QUrl downloadPage;
    AppRelease release;

    bool operator==(const UpdateOffer&) const = default;
};

}  // namespace reelvane::updates
