// ABC text from a user, a share package or a backup to its checked header, or a refusal.
#pragma once

#include "features/library/data/user_abc_draft.h"

#include <QString>

namespace reelvane::library {

/// The input check run before any outside ABC is compiled or stored. Every refusal is a
/// FormatException with a fixed Chinese message that the import editor shows as it is.
class AbcInputCheck {
public:
    AbcInputCheck() = delete;

    /// Checks, in order: text present, one tune only, quotes and braces paired, title, meter
    /// and key present (the meter readable), and at least one note or rest in the body.
    static UserAbcDraft inspect(const QString& text);

    /// How often `character` occurs in `text`.
    static qsizetype count(const QString& text, QChar character);
};

}  // namespace reelvane::library
