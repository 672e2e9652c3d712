// Test helper: packs text the way the catalogue build packs its data sets (gzip, RFC 1952).
#pragma once

#include "features/library/data/catalogue/packed_json_asset.h"

#include <QByteArray>

#include <string_view>

namespace reelvane::library::testing {

inline QByteArray gzip(std::string_view raw) {
    return PackedJsonAsset::gzip(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
}

}  // namespace reelvane::library::testing
