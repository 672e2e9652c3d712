// Reads the small tunes in tests/data/arrangement and compiles them into playback maps.
#pragma once

#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/domain/tune.h"
#include "reelvane_test_paths.h"

#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace reelvane::arrangement::testing {

/// The tune record of a fixture file, its title, rhythm, meter and key from the header.
inline library::Tune fixtureTune(const QString& name) {
    QFile file(QStringLiteral(REELVANE_TEST_DATA_DIR "/arrangement/") + name);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture");
    const QString abc = QString::fromUtf8(file.readAll());
    const auto header = [&](const char* field) {
        const QRegularExpression line(QStringLiteral("^%1:(.*)$").arg(QLatin1String(field)),
                                      QRegularExpression::MultilineOption);
        return line.match(abc).captured(1).trimmed();
    };
    library::Tune::Fields f;
    f.assetPath = "user-abc/" + name;
    f.abc = abc;
    f.title = header("T");
    f.rhythm = header("R");
    f.meter = header("M");
    f.key = header("K");
    return library::Tune(f);
}

/// The tune's playback map.
inline nlohmann::ordered_json compiledMap(const library::Tune& tune) {
    const audio::Meter meter = library::AbcTextPreparation::parseMeter(tune.meter());
    return library::AbcScoreCompiler::compileScore(tune, meter.numerator, meter.denominator);
}

}  // namespace reelvane::arrangement::testing
