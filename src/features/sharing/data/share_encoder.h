// Writes a set, or a play list of sets, with every tune they use as a share file's text.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "features/library/domain/tune.h"

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::sharing {

/// Writes share files. Catalogue tunes travel as references, any other tune as its ABC text
/// with a hash; each tune is written once, in the order of first use. Holds no state.
///
/// An entry whose score is missing (a placeholder that is no catalogue reference) has no ABC to
/// carry: it is left out of the file and its tune reported, and the set travels with the rest.
/// A set or list name longer than a share file takes raises StateError naming it (see
/// `nameTooLongError`); a set whose every score is missing raises `noScoresError`.
///
/// Every text is decoded again before it is returned: a file the decoder would still refuse
/// (an ABC too long, too many entries or sets, a file over the size limit) raises StateError
/// with the decoder's message instead of being shared.
class ReelVaneShareEncoder {
public:
    ReelVaneShareEncoder() = delete;

    /// The tunes left out of a file because their score is missing, each once, in order.
    using LeftOut = std::vector<library::Tune>;

    /// The file of kind set, named after the set. Throws StateError "不能分享没有曲目的组曲。"
    /// for a set without entries, or with the decoder's message for a file it would refuse.
    static std::string encodeSet(const set_builder::TradSet& set, int buildNumber,
                                 const QString& version, LeftOut* leftOut = nullptr);

    /// The file of kind list. Throws StateError "不能分享没有组曲的播单。" without sets,
    /// "不能分享没有曲目的组曲。" when any set has no entries, or with the decoder's message.
    static std::string encodeList(const QString& name,
                                  const std::vector<set_builder::TradSet>& sets, int buildNumber,
                                  const QString& version, LeftOut* leftOut = nullptr);

    /// The error for a name over the share file's limit; %1 is the name, shortened.
    static QString nameTooLongError(const QString& name);
    /// The error for a set whose every score is missing; %1 is the set's name, shortened.
    static QString noScoresError(const QString& name);
};

}  // namespace reelvane::sharing
