/*
 * Turns ABC text and form values into a tune record and its playback map. A request passes through
 * `prepare`, which checks and normalises the values, rewrites the headers and builds the tune, and
 * then through one of two score compilers. Stored records become requests and take the same road;
 * catalogue text is corrected first and skips the input check. No state is kept between calls, and
 * failures leave as exceptions before a result exists.
 */
#include "features/library/data/user_abc_import.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/foundation/text.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/abc/abc_input_check.h"
#include "features/library/data/abc/abc_repaired_compiler.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/abc/bundled_transcription_fixes.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/domain/abc_field_text.h"
#include "features/library/domain/tune.h"

#include <nlohmann/json.hpp>

namespace reelvane::library {
namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// `storedRequest` reads these keys back, except abc_hash, so a key renamed here must be renamed
// there too.
nlohmann::ordered_json UserAbcImport::storedRecord(const Tune& tune) {
    nlohmann::ordered_json out;
    out["asset_path"] = utf8(tune.assetPath());
    out["abc"] = utf8(tune.abc());
    out["title"] = utf8(tune.title());
    out["rhythm"] = utf8(tune.rhythm());
    out["meter"] = utf8(tune.meter());
    out["key"] = utf8(tune.key());
    out["abc_hash"] = utf8(tune.abcHash());
    out["reference_number"] = utf8(tune.referenceNumber());
    return out;
}

CompiledUserAbc UserAbcImport::compile(const UserAbcCompileRequest& request) {
    return compile(request, true);
}

UserAbcImport::Prepared UserAbcImport::prepare(const UserAbcCompileRequest& request,
                                               bool inspectSource) {
    if (inspectSource) {
        // The returned draft is dropped: the call is made for its exception, and the form values
        // of the request are used instead of the inspected header.
        inspect(request.source);
        if (request.playsAsWritten) AbcInputCheck::checkNotation(request.source);
    }
    const QString title = text::trim(request.title);
    const QString trimmedRhythm = text::trim(request.rhythm);
    // A blank rhythm becomes "Unknown" here, so the emptiness check below can fire only when
    // `canonicalTuneRhythm` itself returns empty text.
    const QString rhythm =
        trimmedRhythm.isEmpty() ? QStringLiteral("Unknown") : canonicalTuneRhythm(trimmedRhythm);
    // A comment written after a field's value is no part of it.
    const QString meter = AbcFieldText::withoutComment(request.meter);
    const QString key = AbcFieldText::withoutComment(request.key);
    if (title.isEmpty()) throw FormatException("曲名不能为空。");
    if (rhythm.isEmpty()) throw FormatException("舞曲类型不能为空。");
    const audio::Meter pair = AbcTextPreparation::parseMeter(meter);
    // A tonic letter, or one of the keys ABC names without one ("none", the pipe keys).
    if (!audio::HarmonyKey::readsAsAbcKey(key)) throw FormatException("调号必须以 A–G 开头。");

    // The headers are rewritten from the cleaned values, so text and tune fields agree. The length
    // is measured afterwards because this rewriting can change it.
    const QString abc =
        AbcTextPreparation::replaceHeaders(request.source, key, meter, rhythm, title);
    // Backups and share files refuse longer text: a tune let in here could never leave again.
    if (!request.alreadyStored && abc.size() > AbcCompileLimits::maxStoredAbcLength) {
        throw FormatException(AbcCompileLimits::textTooLongMessage);
    }
    // The stored reference wins, then the X: header, then "1": a stored "12" beats X:7, and even a
    // present but empty stored text wins.
    QString reference = QStringLiteral("1");
    if (request.storedReference) {
        reference = *request.storedReference;
    } else if (const AbcHeaderMap headers = AbcTextPreparation::headersBeforeBody(abc);
               headers.count(u'X') != 0) {
        reference = headers.at(u'X');
    }
    Tune::Fields f;
    f.assetPath = request.assetPath;
    f.abc = abc;
    f.title = title;
    f.rhythm = rhythm;
    f.meter = meter;
    f.key = key;
    f.abcIndex = 0;
    f.referenceNumber = reference;
    f.playbackPath = request.assetPath + QStringLiteral(".playback");
    f.source = QStringLiteral("用户导入");
    return {Tune(f), pair};
}

CompiledUserAbc UserAbcImport::compile(const UserAbcCompileRequest& request, bool inspectSource) {
    Prepared prepared = prepare(request, inspectSource);
    const Tune& tune = prepared.tune;
    const audio::Meter pair = prepared.meter;
    nlohmann::ordered_json playback =
        request.autoRepair
            ? AbcRepairedCompiler::compileRepairedScore(tune, pair.numerator, pair.denominator)
            : AbcScoreCompiler::compileScore(tune, pair.numerator, pair.denominator);
    // `tune` refers into `prepared`, so the move has to wait until the compiler has finished
    // reading it.
    return CompiledUserAbc(std::move(prepared.tune), std::move(playback));
}

namespace {

// `autoRepair` and `playsAsWritten` keep their false defaults, so a stored tune goes to the plain
// score compiler without the notation check. `alreadyStored` lifts the length limit.
UserAbcCompileRequest storedRequest(const nlohmann::ordered_json& object) {
    return UserAbcCompileRequest{
        .assetPath = json::getText(object, "asset_path"),
        .source = json::getText(object, "abc"),
        .title = json::getText(object, "title"),
        .rhythm = json::getText(object, "rhythm"),
        .meter = json::getText(object, "meter"),
        .key = json::getText(object, "key"),
        .storedReference = json::optText(object, "reference_number"),
        .alreadyStored = true,
    };
}

}  // namespace

CompiledUserAbc UserAbcImport::compileStoredRecord(const nlohmann::ordered_json& object) {
    return compile(storedRequest(object));
}

Tune UserAbcImport::storedTune(const nlohmann::ordered_json& object) {
    return prepare(storedRequest(object), true).tune;
}

CompiledUserAbc UserAbcImport::compileBundledDatabase(const UserAbcCompileRequest& request) {
    // The request is const, so the correction goes into a copy; its other settings, such as
    // `autoRepair`, stay in force.
    UserAbcCompileRequest corrected = request;
    corrected.source = detail::correctBundledTranscription(request.assetPath, request.source);
    // False skips both `inspect` and `checkNotation`, even when `playsAsWritten` is set; the form
    // value checks and the length limit in `prepare` still apply.
    return compile(corrected, false);
}

UserAbcDraft UserAbcImport::inspect(const QString& text) { return AbcInputCheck::inspect(text); }

// Trimming a view avoids copying a huge paste. With a limit of 100, 99 trimmed UTF-16 units pass
// (99 + 1 = 100) and 100 are refused.
void UserAbcImport::checkTextLength(const QString& text) {
    // Stored trimmed and ended by one line break.
    if (QStringView(text).trimmed().size() + 1 > AbcCompileLimits::maxStoredAbcLength) {
        throw FormatException(AbcCompileLimits::textTooLongMessage);
    }
}

// Uses the same correction, chosen by asset path, as `compileBundledDatabase`, so transposing and
// compiling start from the same fixes.
QString UserAbcImport::sourceForSetTransposition(const Tune& tune) {
    return detail::correctBundledTranscription(tune.assetPath(), tune.abc());
}

}  // namespace reelvane::library
