/*
 * Builds the details line of a section in two steps: it gathers the items that have text in a
 * fixed order, then joins them with separators. Runs without a colour are left to the base style;
 * only a repaired meter and a transposed key bring their own.
 */
#include "features/score/presentation/following_score_view/section_details.h"

#include "core/l10n/app_localizations.h"
#include "core/theme/transposed_tune_style.h"
#include "features/library/domain/tune.h"
#include "features/score/domain/score_section.h"
#include "features/score/presentation/following_score_view/score_palette.h"

namespace reelvane::score {

theme::StyledText sectionDetailsRuns(const l10n::AppLocalizations& localizations,
                                     const ScoreSection& section, theme::Brightness brightness,
                                     const std::optional<QString>& extra) {
    static const QString separator = QStringLiteral(" · ");
    // Each item is itself a list of runs, so that separators fall between items and not inside one
    // made of several runs.
    std::vector<theme::StyledText> items;
    auto addPlain = [&items](const QString& text) {
        if (!text.isEmpty()) items.push_back({{text, std::nullopt}});
    };

    // A section from the catalogue without an ID gets neither the ID nor the import label.
    if (section.sourceTuneId && !section.sourceTuneId->isEmpty()) {
        addPlain(QStringLiteral("ID:") + *section.sourceTuneId);
    } else if (!section.fromCatalogue) {
        addPlain(localizations.text(u"导入曲目"));
    }
    addPlain(localizations.repeatProgress(section.repeatIndex, section.repeatCount));
    if (!section.rhythm.isEmpty()) addPlain(localizations.text(section.rhythm));
    if (!section.meter.isEmpty()) {
        if (section.meterRepaired) {
            items.push_back({{section.meter, scoreInk(brightness).repaired}});
        } else {
            addPlain(section.meter);
        }
    }
    // Compacted before the empty test, so a key that compacts to nothing adds no item.
    const QString key = library::compactTuneKey(section.key);
    if (!key.isEmpty()) {
        if (section.transposed) {
            items.push_back(theme::TransposedTuneStyle::metadataSpan(brightness, {key}, key));
        } else {
            addPlain(key);
        }
    }
    // The prefix makes this item non-empty in every case, so `extra` below can start with a
    // separator unconditionally.
    addPlain(QStringLiteral("1=") + section.numberedBasis);

    theme::StyledText line;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) line.push_back({separator, std::nullopt});
        line.insert(line.end(), items[i].begin(), items[i].end());
    }
    if (extra) {
        line.push_back({separator, std::nullopt});
        line.push_back({*extra, std::nullopt});
    }
    return line;
}

}  // namespace reelvane::score
