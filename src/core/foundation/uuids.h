// Identifiers: random (version 4) and name-based (version 5, URL namespace) UUIDs as 32 hex digits.
#pragma once

#include <QString>
#include <QStringView>

namespace reelvane::uuids {

/// A random version-4 UUID from the system's secure source, as 32 lower-case hexadecimal
/// digits without dashes.
QString v4();

/// The name-based version-5 UUID of the name's UTF-8 bytes in the RFC 4122 URL namespace,
/// as 32 lower-case hexadecimal digits without dashes.
QString v5Url(QStringView name);

}  // namespace reelvane::uuids
