#include "core/config/json_preference_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtGlobal>
#include <cerrno>
#include <cmath>
#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/foundation/atomic_file.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"

namespace reelvane::config {

namespace {

/// The stored value of a list member: a list of texts, or, when it holds anything else, its
/// JSON text, which its reader takes apart item by item.
PreferenceValue listValue(const json::Json& list) {
    const bool texts = std::all_of(list.begin(), list.end(),
                                   [](const json::Json& item) { return item.is_string(); });
    if (!texts) return QString::fromStdString(json::dumpCompact(list));
    QStringList values;
    values.reserve(static_cast<qsizetype>(list.size()));
    for (const json::Json& item : list) values.append(json::asText(item));
    return values;
}

/// Reads a damaged preference file as far as it goes: every top-level member whose value was
/// read whole before the first fault and is of a stored kind (a list as `listValue` stores
/// it). Nested objects, nulls and lists holding lists or objects are passed over, as is a list
/// the fault cut short.
class RecoveringReader : public nlohmann::json_sax<nlohmann::json> {
public:
    QMap<QString, PreferenceValue> values;

    bool null() override {
        if (inList()) return item(json::Json(nullptr));
        return scalar(std::nullopt);
    }
    bool boolean(bool value) override {
        if (inList()) return item(json::Json(value));
        return scalar(PreferenceValue(value));
    }
    bool number_integer(number_integer_t value) override {
        if (inList()) return item(json::Json(value));
        return scalar(PreferenceValue(static_cast<std::int64_t>(value)));
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (inList()) return item(json::Json(value));
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return scalar(std::nullopt);
        }
        return scalar(PreferenceValue(static_cast<std::int64_t>(value)));
    }
    bool number_float(number_float_t value, const string_t&) override {
        if (inList()) return item(json::Json(value));
        return scalar(PreferenceValue(static_cast<double>(value)));
    }
    bool binary(binary_t&) override { return scalar(std::nullopt); }
    bool string(string_t& value) override {
        if (inList()) return item(json::Json(value));
        return scalar(PreferenceValue(
            QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))));
    }
    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool key(string_t& value) override {
        if (depth_ == 1) key_ = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool inList() const { return depth_ == 2 && list_.has_value(); }
    bool item(json::Json value) {
        list_->push_back(std::move(value));
        return true;
    }
    /// A value outside any list of a member: the member's value when directly under the top
    /// object; inside a member's list a value of no stored kind spoils the list.
    bool scalar(std::optional<PreferenceValue> value) {
        if (depth_ == 1 && value) values.insert(key_, std::move(*value));
        if (depth_ == 2) list_.reset();
        return true;
    }
    bool open(bool array) {
        ++depth_;
        if (depth_ == 1 && array) return false;  // the file is a list, not an object
        if (depth_ == 2) {
            list_.reset();
            if (array) list_.emplace(json::Json::array());
        } else if (depth_ == 3) {
            list_.reset();
        }
        return true;
    }
    bool close() {
        if (depth_ == 2 && list_) {
            values.insert(key_, listValue(*std::exchange(list_, std::nullopt)));
        }
        --depth_;
        return true;
    }

    int depth_ = 0;
    QString key_;
    std::optional<json::Json> list_;
};

QString stamp() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
}

}  // namespace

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
            // A list with something besides texts does not cost the file's other values.
            values.insert(name, listValue(value));
        } else {
            throw FormatException("Preference " + key + " has an unsupported kind");
        }
    }
    return values;
}

QMap<QString, PreferenceValue> recoverPreferences(const QByteArray& bytes) {
    RecoveringReader reader;
    nlohmann::json::sax_parse(bytes.constBegin(), bytes.constEnd(), &reader,
                              nlohmann::json::input_format_t::json, true, false);
    return std::move(reader.values);
}

}  // namespace detail

JsonPreferenceStore::JsonPreferenceStore(QString filePath, FileWriter writer)
    : filePath_(std::move(filePath)), writer_(std::move(writer)) {
    load();
}

JsonPreferenceStore::FileWriter JsonPreferenceStore::atomicFileWriter() {
    return [](const QString& path, const QByteArray& bytes, QString& error) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return files::writeAtomically(path, bytes, &error);
    };
}

QString JsonPreferenceStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/reelvane_preferences.json");
}

QMap<QString, PreferenceValue> JsonPreferenceStore::peek(const QString& filePath) {
    QFile file(filePath);
    if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.read(file.size() + 1);
    try {
        return detail::decodePreferences(bytes);
    } catch (const ReelVaneError&) {
        return detail::recoverPreferences(bytes);
    }
}

namespace {

/// Makes `path`, which must not exist yet, as an empty file with the permissions of `source`
/// (a preference file the user made 0600 gives its copies 0600), so that the writer, which
/// keeps the permissions of the file it replaces, writes it with them. True when it made the
/// file; the caller removes it again should the write fail.
bool createWithModeOf(const QString& path, const QString& source) {
    struct stat status {};
    if (source.isEmpty() || ::stat(QFile::encodeName(source).constData(), &status) != 0)
        return false;
    const int made = ::open(QFile::encodeName(path).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            status.st_mode & 0600);
    if (made < 0) return false;
    // The umask may have taken more; the source's own bits, never more than its owner's.
    const int kept = ::fchmod(made, status.st_mode & 0777);
    static_cast<void>(kept);
    ::close(made);
    return true;
}

/// How many names a side file tries: the stamped one, then it with "-1", "-2" …
constexpr int kSideFileNameAttempts = 64;

/// The permission bits of `source`; 0600 when it cannot be read.
unsigned modeOf(const QString& source) {
    struct stat status {};
    if (source.isEmpty() || ::stat(QFile::encodeName(source).constData(), &status) != 0) {
        return 0600;
    }
    return status.st_mode & 0777;
}

}  // namespace

QString JsonPreferenceStore::modeSource() const {
    if (QFileInfo::exists(filePath_)) return filePath_;
    return movedAsidePath_;
}

void JsonPreferenceStore::removeStrayTemporaries() const {
    // The atomic writer's temporary file is "<file>.XXXXXX"; a write killed before its rename
    // leaves it behind.
    const QFileInfo info(filePath_);
    const QRegularExpression temporary(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$")
                                           .arg(QRegularExpression::escape(info.fileName())));
    const QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList({info.fileName() + QStringLiteral(".??????")},
                                                QDir::Files | QDir::Hidden)) {
        if (!temporary.match(name).hasMatch()) continue;
        if (QFile::remove(folder.filePath(name))) {
            qInfo().noquote() << "ReelVane preferences: removed the unfinished write"
                              << folder.filePath(name);
        }
    }
}

void JsonPreferenceStore::load() {
    removeStrayTemporaries();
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
        setAside(QString::fromUtf8(e.what()));
        values_ = detail::recoverPreferences(bytes);
        // What was recovered goes to a new file at once, so the next start reads it even when
        // nothing changes before then.
        if (!values_.isEmpty() && !movedAsidePath_.isEmpty()) write(values_);
    }
}

void JsonPreferenceStore::setAside(const QString& reason) {
    // Never over a name that is taken (a link planted there is neither followed nor replaced).
    const QString stamped = filePath_ + QStringLiteral(".corrupt-") + stamp();
    QString aside;
    for (int attempt = 0; attempt < kSideFileNameAttempts && aside.isEmpty(); ++attempt) {
        const QString candidate =
            attempt == 0 ? stamped : stamped + u'-' + QString::number(attempt);
        int errorNumber = 0;
        if (files::renameWithoutReplacing(filePath_, candidate, &errorNumber)) aside = candidate;
        if (errorNumber != EEXIST) break;
    }
    if (!aside.isEmpty()) {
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
    // The file that takes the place of one moved aside is made with that one's permissions.
    const bool made = !QFileInfo::exists(filePath_) && createWithModeOf(filePath_, modeSource());
    if (writer_(filePath_, detail::encodePreferences(values), error)) return true;
    if (made) QFile::remove(filePath_);
    qWarning().noquote() << "ReelVane preferences failed:" << error;
    return false;
}

std::optional<QString> JsonPreferenceStore::keptAsidePath() const {
    if (movedAsidePath_.isEmpty()) return std::nullopt;
    return movedAsidePath_;
}

std::optional<QString> JsonPreferenceStore::keepAside(const QString& key, const QString& text) {
    // Only the key's plain characters reach the file name.
    QString name = key;
    for (QChar& c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'_') c = u'_';
    }
    const QString prefix = filePath_ + u'.' + name + QStringLiteral(".corrupt-");
    const QByteArray bytes = text.toUtf8();
    // The same text read again at a later start is kept once (in a file of its own: a link
    // there is no side file).
    const QFileInfo file(filePath_);
    for (const QFileInfo& kept :
         file.dir().entryInfoList({file.fileName() + u'.' + name + QStringLiteral(".corrupt-*")},
                                  QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        if (kept.size() != bytes.size()) continue;
        QFile existing(kept.filePath());
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) {
            return kept.filePath();
        }
    }
    // A copy of the file's text is as private as the file. It is written only through the
    // descriptor that made it: a name taken meanwhile (a link planted there included) is left
    // as it is, and the next free name is used.
    const QString stamped = prefix + stamp();
    const unsigned mode = modeOf(modeSource());
    QString error;
    for (int attempt = 0; attempt < kSideFileNameAttempts; ++attempt) {
        const QString path =
            attempt == 0 ? stamped : stamped + u'-' + QString::number(attempt);
        int errorNumber = 0;
        if (files::writeNewFile(path, bytes, mode, &error, &errorNumber)) return path;
        if (errorNumber != EEXIST) break;
    }
    qWarning().noquote() << "ReelVane preferences failed: cannot keep the unreadable" << key
                         << "at" << stamped + ":" << error;
    return std::nullopt;
}

// Values change under `reading_` only, so readers never wait for a file write; file writes
// run one at a time under `writing_`.

std::optional<PreferenceValue> JsonPreferenceStore::get(const QString& key) const {
    std::lock_guard lock(reading_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

bool JsonPreferenceStore::contains(const QString& key) const {
    std::lock_guard lock(reading_);
    return values_.contains(key);
}

QStringList JsonPreferenceStore::keys() const {
    std::lock_guard lock(reading_);
    return values_.keys();
}

void JsonPreferenceStore::writeBehind(WriteBehind behind) {
    std::lock_guard lock(reading_);
    behind_ = std::move(behind);
}

bool JsonPreferenceStore::set(const QString& key, const PreferenceValue& value) {
    if (const double* real = std::get_if<double>(&value); real && !std::isfinite(*real)) {
        return false;
    }
    return changeBehind({{key, value}});
}

bool JsonPreferenceStore::remove(const QString& key) {
    if (!contains(key)) return true;
    return changeBehind({{key, std::nullopt}});
}

bool JsonPreferenceStore::commitBehind(const std::vector<PreferenceChange>& changes) {
    return changeBehind(changes);
}

bool JsonPreferenceStore::changeBehind(const std::vector<PreferenceChange>& changes) {
    if (!keepUnreadBefore(changes)) return false;
    std::function<void(std::function<void()>)> post;
    bool behind = false;
    {
        std::lock_guard lock(reading_);
        behind = static_cast<bool>(behind_.post);
        if (behind) {
            if (!writable_ || changes.empty()) return writable_;
            std::optional<QMap<QString, PreferenceValue>> next =
                detail::applyChanges(values_, changes);
            if (!next) return false;
            // Values stored again as they are leave the file as it is: the start-up load
            // restates a few flags, and the file of a large library takes a while to write.
            const bool restated = std::all_of(
                changes.begin(), changes.end(), [this](const PreferenceChange& change) {
                    const auto held = values_.constFind(change.first);
                    if (!change.second) return held == values_.constEnd();
                    return held != values_.constEnd() && *held == *change.second;
                });
            const bool fileCurrent = written_ == revision_ && !writeQueued_ && committing_ == 0;
            values_ = std::move(*next);
            ++revision_;
            for (const PreferenceChange& change : changes) changedAt_.insert(change.first, revision_);
            if (restated && fileCurrent) {
                written_ = revision_;
                return true;
            }
            if (firstUnwritten_.isEmpty()) firstUnwritten_ = changes.front().first;
            if (!std::exchange(writeQueued_, true)) post = behind_.post;
        }
    }
    if (!behind) return commit(changes);
    // Posted outside the lock: a write thread that runs tasks at once takes it again. A write
    // already queued takes these changes too.
    if (post) post([this] { writePending(); });
    return true;
}

void JsonPreferenceStore::writePending() {
    std::lock_guard writing(writing_);
    QMap<QString, PreferenceValue> values;
    std::uint64_t revision = 0;
    QString key;
    std::function<void(const QString&)> failed;
    {
        std::lock_guard lock(reading_);
        writeQueued_ = false;
        if (written_ == revision_) return;
        values = values_;
        revision = revision_;
        key = firstUnwritten_;
        failed = behind_.failed;
    }
    if (write(values)) {
        std::lock_guard lock(reading_);
        written_ = std::max(written_, revision);
        if (written_ == revision_) firstUnwritten_.clear();
        return;
    }
    if (failed) failed(key);
}

std::uint64_t JsonPreferenceStore::revision() const {
    std::lock_guard lock(reading_);
    return revision_;
}

bool JsonPreferenceStore::commit(const std::vector<PreferenceChange>& changes) {
    return commitAsOf(changes, std::numeric_limits<std::uint64_t>::max());
}

bool JsonPreferenceStore::commitAsOf(const std::vector<PreferenceChange>& changes,
                                     std::uint64_t asOf) {
    if (!keepUnreadBefore(changes)) return false;
    std::lock_guard writing(writing_);
    QMap<QString, PreferenceValue> current;
    std::uint64_t revision = 0;
    std::vector<PreferenceChange> kept;
    // While this write runs, a value stored again as it is still queues a write of its own:
    // the file may end up holding this write's value in its place.
    struct Committing {
        JsonPreferenceStore& store;
        ~Committing() {
            std::lock_guard lock(store.reading_);
            --store.committing_;
        }
    };
    {
        std::lock_guard lock(reading_);
        ++committing_;
        current = values_;
        revision = revision_;
        // A key changed behind the file after these changes were copied keeps that change.
        for (const PreferenceChange& change : changes) {
            if (changedAt_.value(change.first, 0) <= asOf) kept.push_back(change);
        }
    }
    const Committing committing{*this};
    std::optional<QMap<QString, PreferenceValue>> next = detail::applyChanges(current, kept);
    if (!next || !write(*next)) return false;
    std::lock_guard lock(reading_);
    // So does a key changed while this write ran; the write queued by that change stores it.
    for (const PreferenceChange& change : kept) {
        if (changedAt_.value(change.first, 0) > revision) continue;
        const auto it = next->constFind(change.first);
        if (it != next->constEnd()) {
            values_.insert(change.first, *it);
        } else {
            values_.remove(change.first);
        }
    }
    if (revision_ == revision) {
        // The file holds every value: those changed behind it before this write too.
        written_ = revision_;
        firstUnwritten_.clear();
    }
    return true;
}

}  // namespace reelvane::config
