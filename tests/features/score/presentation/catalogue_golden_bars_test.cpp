// Single bars of catalogue tunes as the practice page draws them at 1280 pixels, with their
// chord names, against golden pictures: a change of key where the next part's pickup joins the
// closing bar and a bar of a long meter. The pictures are cut from the whole painted score
// around the bar (from the bar line before it to the one after), so that a reader can compare
// them with the engraving of the same bars. REELVANE_UPDATE_GOLDEN=1 writes them anew.
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/data/playback_map.h"
#include "features/score/data/score_source.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/score/presentation/following_score_view/score_painter.h"
#include "features/score/services/score_document_loader.h"
#include "features/set_builder/domain/trad_set.h"
#include "reelvane_test_paths.h"
#include "support/score_test_fonts.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace reelvane::score::catalogue_golden_bars_tests {
namespace {

constexpr double kWidth = 1280;

/// The catalogue tune of a title and its compiled map; none where this build has no catalogue.
std::optional<std::pair<library::Tune, ScoreSource>> catalogueTune(const QString& title) {
    const QString database =
        QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/reelvane_library.db");
    if (!QFile::exists(database)) return std::nullopt;
    for (const library::Tune& tune : library::TuneCatalogDatabase::readTunes(database)) {
        if (tune.title() != title) continue;
        const std::optional<QString> key = precompiledScoreKey(tune.assetPath());
        if (!key) continue;
        QFile file(QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/../") +
                   key->mid(QStringLiteral("assets/").size()));
        if (!file.open(QIODevice::ReadOnly)) continue;
        nlohmann::ordered_json map = library::PackedJsonAsset::decode(file.readAll());
        library::PlaybackMap::unifyGuitarMaps(map);
        return std::pair{tune, std::make_shared<const nlohmann::ordered_json>(std::move(map))};
    }
    return std::nullopt;
}

/// The picture of bar `number` of the tune's first playing, in the staff view with chord
/// names, from a little before its bar line to a little after the next; null where the tune or
/// the bar is missing.
QImage barPicture(const QString& title, int number, ScoreNotationMode mode) {
    const auto found = catalogueTune(title);
    if (!found) return {};
    ScoreSourcesByPath maps;
    maps.set(found->first.assetPath(), found->second);
    const set_builder::TradSet set(set_builder::TradSet::Fields{
        .storedName = title,
        .entries = {set_builder::SetEntry(set_builder::SetEntry::Fields{
            .tune = found->first, .repeats = 1, .numberedBasis = QStringLiteral("auto")})}});
    const SharedScoreDocument document = ScoreDocumentLoader::fromPcSources(set, maps);
    if (!document) return {};
    ScorePainterInputs inputs;
    inputs.layout = std::make_shared<const ScoreLayout>(
        ScoreLayout::build(*document, mode, std::nullopt, false, kWidth, 800));
    inputs.document = document;
    inputs.mode = mode;
    inputs.layoutWidth = kWidth;
    inputs.showChords = true;
    std::optional<QRectF> bar;
    for (const SystemLayout& system : inputs.layout->systems) {
        if (system.sectionIndex != 0 || bar) continue;
        for (const MeasureLayout& measure : system.measures)
            if (measure.number == number && !bar) bar = measure.box;
    }
    if (!bar) return {};
    QImage whole(static_cast<int>(kWidth), static_cast<int>(std::ceil(inputs.layout->height)),
                 QImage::Format_ARGB32);
    {
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::Antialiasing);
        ScorePainter(inputs).paint(painter, QSizeF(whole.width(), whole.height()));
    }
    // The chord names above the system and the notes below it.
    return whole.copy(bar->adjusted(-12, -30, 12, 0).toAlignedRect().intersected(whole.rect()));
}

/// Pixels differing by more than 64 in some channel.
int pixelsOff(const QImage& a, const QImage& b) {
    int off = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            off += std::abs(qRed(p) - qRed(q)) > 64 || std::abs(qGreen(p) - qGreen(q)) > 64 ||
                   std::abs(qBlue(p) - qBlue(q)) > 64;
        }
    }
    return off;
}

TEST(CatalogueGoldenBars, MatchTheGoldenPictures) {
    testing::registerScoreFonts(REELVANE_MUSIC_FONT, REELVANE_MONO_FONT, REELVANE_TEXT_FONT);
    struct Case {
        const char* title;
        int bar;
        const char* name;
        ScoreNotationMode mode = ScoreNotationMode::staff;
    };
    // A change of key at the next part's pickup, beamed in the source and drawn out of the
    // beam behind its own double bar; a 9/8 bar whose quarter and eighth stood at one x.
    const Case cases[] = {{"Empress", 16, "empress_bar16"},
                          {"Neumedia", 16, "neumedia_bar16"},
                          {"The Humors of Carrickmacross", 4, "carrickmacross_bar4"}};
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = barPicture(QString::fromUtf8(c.title), c.bar, c.mode);
        if (picture.isNull()) continue;
        ++checked;
        const QString golden =
            QStringLiteral(REELVANE_TEST_DATA_DIR "/score/golden_%1.png").arg(QLatin1String(c.name));
        if (qEnvironmentVariableIsSet("REELVANE_UPDATE_GOLDEN")) {
            ASSERT_TRUE(picture.save(golden));
        }
        const QImage expected = QImage(golden).convertToFormat(QImage::Format_ARGB32);
        const bool sameSize = !expected.isNull() && expected.size() == picture.size();
        const int off = sameSize ? pixelsOff(expected, picture) : -1;
        const int allowed = picture.width() * picture.height() / 200;
        if (!sameSize || off > allowed) {
            const QString actual =
                QDir::current().filePath(QStringLiteral("golden_%1_actual.png").arg(QLatin1String(c.name)));
            picture.save(actual);
            ADD_FAILURE() << "picture differs from " << golden.toStdString() << " (" << off << " pixels off, "
                          << allowed << " allowed); actual picture written to " << actual.toStdString();
        }
    }
    if (checked == 0) GTEST_SKIP() << "this build has no catalogue";
}

}  // namespace
}  // namespace reelvane::score::catalogue_golden_bars_tests
