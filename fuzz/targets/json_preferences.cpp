// The JSON helpers (ordered and sorted parse, dump) and the preference store's load of a file
// holding the input: an unreadable file is moved aside and the store starts with the members
// that still read.
#include "core/config/json_preference_store.h"
#include "core/foundation/json.h"
#include "fuzz_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace reelvane;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto previous = qInstallMessageHandler(quiet);
    (void)previous;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz::refusedCleanly([&] { json::parse(json::dump(json::parse(text))); });
    fuzz::refusedCleanly(
        [&] { json::parseUnordered(json::dumpCompact(json::parseUnordered(text))); });

    static QTemporaryDir folder;
    QDir(folder.path()).removeRecursively();
    QDir().mkpath(folder.path());
    const QString path = folder.filePath(QStringLiteral("reelvane_preferences.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    const config::JsonPreferenceStore store(
        path, [](const QString&, const QByteArray&, QString&) { return true; });
    // Whether read whole or recovered, the values write back and read the same.
    QMap<QString, config::PreferenceValue> values;
    for (const QString& key : store.keys()) values.insert(key, *store.get(key));
    if (config::detail::decodePreferences(config::detail::encodePreferences(values)) != values) {
        __builtin_trap();
    }
    return 0;
}
