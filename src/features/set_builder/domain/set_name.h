// The shown name of a set: placeholder names, automatic names from the tune titles, and the
// random-set names of earlier releases brought up to date.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace reelvane::set_builder {

/// Rules for a set's name. A set saved without a name of its own shows its tune titles, so
/// the name follows the set as tunes are added, removed or reordered. Never fails: any text
/// is a valid stored name.
class SetName {
public:
    SetName() = delete;

    /// The name shown for a set without a stored name or tune titles.
    static constexpr QStringView fallbackName = u"未命名组曲";

    /// The shown name of a stored name over the set's tune titles (in entry order):
    /// - the automatic name is the trimmed, non-empty titles joined by ", ";
    /// - a random-set name of an earlier release ("Random jig-3", "随机的reel-12") keeps its
    ///   word for random ("随机的" and "隨機的" lose their "的") and its dance kind and takes
    ///   the automatic name as its serial ("Random jig-A, B"), when there is one;
    /// - any other stored name that is not automatic is returned as it stands, blanks kept;
    /// - an automatic stored name gives the automatic name; without titles, an empty name
    ///   gives "未命名组曲" and a placeholder stays as it is (the language it was saved in).
    static QString resolve(const QString& storedName, const std::vector<QString>& titles);

    /// The longest name of a set or a play list, in UTF-16 code units: the limit of a share
    /// file, kept as well for what a backup or a stored row brings.
    static constexpr qsizetype maxLength = 256;

    /// `name` cut to `length` code units, never inside a surrogate pair.
    static QString cut(const QString& name, qsizetype length = maxLength);

    /// `name` followed by `suffix` (" (Imported 2)"), the name cut so that both fit `maxLength`.
    static QString withSuffix(const QString& name, const QString& suffix);

    /// True when the trimmed name is one of the five placeholder names, case included.
    static bool isPlaceholder(QStringView name);

    /// True when the trimmed name is empty or a placeholder.
    static bool isAutomatic(QStringView name);
};

}  // namespace reelvane::set_builder
