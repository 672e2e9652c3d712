// The release check's readers of outside input: the manifest body as the site sends it (strict
// UTF-8, then the manifest's JSON) and the release texts read from the preferences.
#include <QByteArray>
#include <QRegularExpression>

#include "core/platform/http_request.h"
#include "features/updates/services/app_updates.h"
#include "fuzz_support.h"
#include "fuzz_text.h"

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const updates::AppRelease installed(1, 0, 4, 270);
    if (data[0] % 2 == 0) {
        fuzz::refusedCleanly([&] {
            const QString text = platform::decodeUtf8Strictly(rest);
            const auto offer = updates::AppUpdates::decodeManifest(
                text, installed, QStringLiteral("corvan.example"));
            // An offer is always newer, on the site, over https.
            if (offer && (offer->release <= installed ||
                          offer->downloadPage.scheme() != QLatin1String("https") ||
                          !offer->downloadPage.host().endsWith(QLatin1String("corvan.example"))))
                __builtin_trap();
        });
    } else {
        const QString text = fuzz::utf8Text(data + 1, size - 1);
        if (const auto release = updates::AppRelease::parse(text)) {
            // What parses is written back the same, but for the leading zeros a reader forgives.
            QString canonical = text;
            canonical.replace(QRegularExpression(QStringLiteral("(^|[.+])0+(?=[0-9])")),
                              QStringLiteral("\\1"));
            if (release->storage() != canonical ||
                updates::AppRelease::parse(release->storage()) != release)
                __builtin_trap();
        }
        const auto [version, build] = fuzz::firstLineAndRest(text);
        if (const auto release = updates::AppRelease::installed(version, build)) {
            if (release->build() < 0 || !updates::AppRelease::parse(release->storage()))
                __builtin_trap();
        }
    }
    return 0;
}
