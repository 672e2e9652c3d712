#include "core/config/json_preference_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGlobal>
#include <cmath>
#include <utility>

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

namespace reelvane::config {

namespace detail {

QByteArray encodePreferences(const QMap<QString, PreferenceValue>& values) {
    json::Json document = json::Json::object();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const std::string key = it.key().toStdString();
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, QString>) {
                    document[key] = v.toStdString();
                } else if constexpr (std::is_same_v<T, QStringList>) {
                    json::Json list = json::Json::array();
                    for (const QString& item : v) list.push_back(item.toStdString());
                    document[key] = std::move(list);
                } else {
                    document[key] = v;
                }
            },
            it.value());
    }
    const std::string text = json::dump(document);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QMap<QString, PreferenceValue> decodePreferences(const QByteArray& bytes) {
    const json::Json document =
        json::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!document.is_object()) throw FormatException("Preference file is not a JSON object");
    QMap<QString, PreferenceValue> values;
    for (const auto& [key, value] : document.items()) {
        const QString name = QString::fromStdString(key);
        if (value.is_string()) {
            values.insert(name, json::asText(value));
        } else if (value.is_boolean()) {
            values.insert(name, value.get<bool>());
        } else if (value.is_number_integer()) {
            values.insert(name, json::asInt(value, key));
        } else if (value.is_number_float()) {
            values.insert(name, value.get<double>());
        } else if (value.is_array()) {
            QStringList list;
            for (const auto& item : value) list.append(json::asText(item, key));
            values.insert(name, list);
        } else {
            throw FormatException("Preference " + key + " has an unsupported kind");
        }
    }
    return values;
}

}  // namespace detail

JsonPreferenceStore::JsonPreferenceStore(QString filePath, FileWriter writer)
    : filePath_(std::move(filePath)), writer_(std::move(writer)) {
    load();
}

JsonPreferenceStore::FileWriter JsonPreferenceStore::atomicFileWriter() {
    return [](const QString& path, const QByteArray& bytes, QString& error) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            error = file.errorString();
            return false;
        }
        return true;
    };
}

QString JsonPreferenceStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/reelvane_preferences.json");
}

void JsonPreferenceStore::load() {
    QFile file(filePath_);
    if (!file.exists()) return;
    if (file.size() > kMaxFileBytes) {
        setAside(QStringLiteral("file larger than %1 bytes").arg(kMaxFileBytes));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setAside(file.errorString());
        return;
    }
    // The file's own length (at most the cap, checked above): reading the cap would reserve
    // 64 MB at every start for a file of a few hundred bytes.
    const QByteArray bytes = file.read(file.size() + 1);
    file.close();
    try {
        values_ = detail::decodePreferences(bytes);
    } catch (const ReelVaneError& e) {
        values_.clear();
        setAside(QString::fromUtf8(e.what()));
    }
}

void JsonPreferenceStore::setAside(const QString& reason) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    const QString aside = filePath_ + QStringLiteral(".corrupt-") + stamp;
    if (QFile::rename(filePath_, aside)) {
        movedAsidePath_ = aside;
        qWarning().noquote() << "ReelVane preferences failed: unreadable preference file"
                             << filePath_ << "(" + reason + ") moved to" << aside;
    } else {
        writable_ = false;
        qWarning().noquote() << "ReelVane preferences failed: unreadable preference file"
                             << filePath_ << "(" + reason
                             << ") could not be moved aside; preferences stay unsaved";
    }
}

bool JsonPreferenceStore::write(const QMap<QString, PreferenceValue>& values) {
    if (!writable_) return false;
    QString error;
    if (writer_(filePath_, detail::encodePreferences(values), error)) return true;
    qWarning().noquote() << "ReelVane preferences failed:" << error;
    return false;
}

std::optional<PreferenceValue> JsonPreferenceStore::get(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

bool JsonPreferenceStore::set(const QString& key, const PreferenceValue& value) {
    if (const double* real = std::get_if<double>(&value); real && !std::isfinite(*real)) {
        return false;
    }
    QMap<QString, PreferenceValue> next = values_;
    next.insert(key, value);
    if (!write(next)) return false;
    values_ = std::move(next);
    return true;
}

bool JsonPreferenceStore::commit(const std::vector<PreferenceChange>& changes) {
    std::optional<QMap<QString, PreferenceValue>> next = detail::applyChanges(values_, changes);
    if (!next || !write(*next)) return false;
    values_ = std::move(*next);
    return true;
}

bool JsonPreferenceStore::remove(const QString& key) {
    if (!values_.contains(key)) return true;
    QMap<QString, PreferenceValue> next = values_;
    next.remove(key);
    if (!write(next)) return false;
    values_ = std::move(next);
    return true;
}

}  // namespace reelvane::config
