#include "core/state/stored_records.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/state_context.h"

namespace reelvane::state {

namespace keys = config::keys;

namespace {

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool blank(std::string_view text) { return std::all_of(text.begin(), text.end(), jsonSpace); }

/// The pieces of a list text that may each be one record (see `readStoredRecordList`); none
/// when the text does not open a list.
std::optional<std::vector<std::string_view>> recordPieces(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && jsonSpace(text[i])) ++i;
    if (i == text.size() || text[i] != '[') return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = ++i;
    std::string open;  // the brackets open inside the current piece
    bool inString = false;
    char previous = '[';  // the last character outside strings and white space
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (jsonSpace(c)) continue;
        if (c == '"') {
            inString = true;
        } else if (open.empty()) {
            if (c == ',') {
                pieces.push_back(text.substr(start, i - start));
                start = i + 1;
            } else if (c == ']') {
                pieces.push_back(text.substr(start, i - start));
                pieces.push_back(text.substr(i + 1));
                return pieces;
            } else if (c == '{' || c == '[') {
                open.push_back(c);
            }
            // Anything else at this level belongs to a damaged stretch.
        } else if (c == '{' || c == '[') {
            if (open.back() == '{' && (previous == ',' || previous == '{')) {
                // Where a member's name must come, a record begins: the one before was cut.
                pieces.push_back(text.substr(start, i - start));
                start = i;
                open.assign(1, c);
            } else {
                open.push_back(c);
            }
        } else if (c == '}' || c == ']') {
            open.pop_back();
        }
        previous = c;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

/// The pieces of an object text that may each be one member: split at top-level commas up to
/// the closing brace, with what follows it as a last piece; none when the text does not open
/// an object.
std::optional<std::vector<std::string_view>> memberPieces(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && jsonSpace(text[i])) ++i;
    if (i == text.size() || text[i] != '{') return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = ++i;
    std::size_t depth = 0;
    bool inString = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth > 0) {
                --depth;
            } else if (c == '}') {
                pieces.push_back(text.substr(start, i - start));
                pieces.push_back(text.substr(i + 1));
                return pieces;
            }
            // A stray ']' at this level belongs to a damaged stretch.
        } else if (c == ',' && depth == 0) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

/// The most record starts tried after one damaged stretch: the starts inside the rest of a
/// cut record come first, and each try may read up to the end of the list.
constexpr int kMaxResumeTries = 512;

/// The records after a damaged stretch that starts at `from`, when the list reads whole again
/// from one of the record starts that follow (a '{', '[' or '"' right after a comma); none
/// when no such start exists. A record cut off inside a text leaves the piece scanner on the
/// wrong side of every quote that follows, so past such a cut only this finds the records.
std::optional<std::vector<json::Json>> resumeAfterDamage(std::string_view text, std::size_t from) {
    // Each try reads the rest as a list by putting a '[' in place of the comma before it.
    std::string rest(text);
    std::size_t comma = std::string::npos;
    int tries = 0;
    for (std::size_t i = from; i < rest.size() && tries < kMaxResumeTries; ++i) {
        const char c = rest[i];
        if (jsonSpace(c)) continue;
        if (comma != std::string::npos && (c == '{' || c == '[' || c == '"')) {
            ++tries;
            rest[comma] = '[';
            try {
                json::Json list = json::parse(std::string_view(rest).substr(comma));
                std::vector<json::Json> records;
                records.reserve(list.size());
                for (json::Json& record : list) records.push_back(std::move(record));
                return records;
            } catch (const ReelVaneError&) {
            }
            rest[comma] = ',';
        }
        comma = c == ',' ? i : std::string::npos;
    }
    return std::nullopt;
}

}  // namespace

StoredMemberObject readStoredMemberObject(std::string_view text) {
    StoredMemberObject read;
    if (blank(text)) return read;
    try {
        json::Json whole = json::parse(text);
        if (!whole.is_object()) {
            read.unreadable = 1;
            return read;
        }
        read.members.reserve(whole.size());
        for (auto& [name, value] : whole.items()) read.members.emplace_back(name, std::move(value));
        return read;
    } catch (const ReelVaneError&) {
    }
    const std::optional<std::vector<std::string_view>> pieces = memberPieces(text);
    if (!pieces) {
        read.unreadable = 1;
        return read;
    }
    bool inDamage = false;
    for (const std::string_view piece : *pieces) {
        if (blank(piece)) continue;
        std::string member;
        member.reserve(piece.size() + 2);
        member.append(1, '{').append(piece).append(1, '}');
        try {
            json::Json parsed = json::parse(member);
            // Only "name": value parses inside braces; a piece with two members lost its comma.
            if (parsed.size() != 1) throw FormatException("not one member");
            auto only = parsed.items().begin();
            read.members.emplace_back(only.key(), std::move(only.value()));
            inDamage = false;
        } catch (const ReelVaneError&) {
            if (!inDamage) ++read.unreadable;
            inDamage = true;
        }
    }
    return read;
}

StoredMemberObject readStoredMemberObject(const config::PreferenceStore& store, const char* key) {
    const std::optional<config::PreferenceValue> value = store.get(QString::fromLatin1(key));
    if (!value) return {};
    if (const QString* text = std::get_if<QString>(&*value)) {
        const QByteArray utf8 = text->toUtf8();
        return readStoredMemberObject(
            std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }
    return StoredMemberObject{.members = {}, .unreadable = 1};
}

StoredRecordList readStoredRecordList(std::string_view text) {
    StoredRecordList read;
    if (blank(text)) return read;
    try {
        json::Json whole = json::parse(text);
        if (!whole.is_array()) {
            read.unreadable = 1;
            return read;
        }
        read.records.reserve(whole.size());
        for (json::Json& record : whole) read.records.push_back(std::move(record));
        return read;
    } catch (const ReelVaneError&) {
    }
    const std::optional<std::vector<std::string_view>> pieces = recordPieces(text);
    if (!pieces) {
        read.unreadable = 1;
        return read;
    }
    bool inDamage = false;
    for (const std::string_view piece : *pieces) {
        if (blank(piece)) continue;
        try {
            read.records.push_back(json::parse(piece));
            inDamage = false;
        } catch (const ReelVaneError&) {
            if (inDamage) continue;
            ++read.unreadable;
            inDamage = true;
            // Where the rest of the list reads whole from a record start after the damage,
            // the damage ends there: this stretch was one record cut short.
            const auto from = static_cast<std::size_t>(piece.data() - text.data());
            if (auto rest = resumeAfterDamage(text, from)) {
                for (json::Json& record : *rest) read.records.push_back(std::move(record));
                return read;
            }
        }
    }
    return read;
}

StoredRecordList readStoredRecordList(const std::optional<QString>& text) {
    if (!text) return {};
    const QByteArray utf8 = text->toUtf8();
    return readStoredRecordList(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::optional<QString> storedText(const config::PreferenceStore& store, const char* key) {
    const QString name = QString::fromLatin1(key);
    const std::optional<config::PreferenceValue> value = store.get(name);
    if (!value) return std::nullopt;
    if (const QString* text = std::get_if<QString>(&*value)) return *text;
    return QString::fromUtf8(config::detail::encodePreferences({{name, *value}}));
}

StoredRecordList readStoredRecordList(const config::PreferenceStore& store, const char* key) {
    const std::optional<config::PreferenceValue> value = store.get(QString::fromLatin1(key));
    if (!value) return {};
    if (const QString* text = std::get_if<QString>(&*value)) return readStoredRecordList(*text);
    return StoredRecordList{.records = {}, .unreadable = 1};
}

QString UnreadRecords::warning(const char* key, int count, const std::optional<QString>& path) {
    if (!path) return QString::fromUtf16(notKeptWarning).arg(count);
    static const struct {
        const char* key;
        const char16_t* text;
    } kWarnings[] = {
        {keys::userAbc, u"有 %1 首导入曲谱无法读取，原始记录已保存到 %2。"},
        {keys::missingCatalog, u"有 %1 条共享曲目引用无法读取，原始记录已保存到 %2。"},
        {keys::savedSets, u"有 %1 个组曲无法读取，原始记录已保存到 %2。"},
        {keys::savedLists, u"有 %1 个播单无法读取，原始记录已保存到 %2。"},
        {keys::profiles, u"有 %1 个共享方案无法读取，原始记录已保存到 %2。"},
        {keys::playerQueue, u"播放队列中有 %1 项无法读取，原始记录已保存到 %2。"},
        {keys::ratingOverrides, u"有 %1 条曲目评分无法读取，原始记录已保存到 %2。"},
        {keys::favorites, u"有 %1 条收藏记录无法读取，原始记录已保存到 %2。"},
        {keys::favoriteLearningLevels, u"有 %1 条学习等级无法读取，原始记录已保存到 %2。"},
        {keys::practiceWorkspace, u"练习队列中有 %1 项无法读取，原始记录已保存到 %2。"},
        {keys::setDraft, u"有 %1 份组曲编辑草稿无法读取，原始记录已保存到 %2。"},
        {keys::activeSetEditing, u"有 %1 份组曲编辑草稿无法读取，原始记录已保存到 %2。"},
        {keys::listDraft, u"有 %1 份播单编辑草稿无法读取，原始记录已保存到 %2。"},
        {keys::danceDefaultBpms, u"有 %1 项默认 BPM 无法读取，原始记录已保存到 %2。"},
        {keys::toneBalance, u"有 %1 项均衡器设置无法读取，原始记录已保存到 %2。"},
    };
    const char16_t* text = u"有 %1 条已保存的记录无法读取，原始记录已保存到 %2。";
    for (const auto& known : kWarnings) {
        if (std::strcmp(known.key, key) == 0) text = known.text;
    }
    return QString::fromUtf16(text).arg(count).arg(*path);
}

QString UnreadRecords::copyNotMergedWarning(const char* key, const QString& path) {
    static const struct {
        const char* key;
        const char16_t* text;
    } kWarnings[] = {
        {keys::savedSets, u"数据库已恢复，但数据库不可用期间保存的组曲中有无法读取的记录，未能并入数据库；原始记录保存在 %1。"},
        {keys::savedLists, u"数据库已恢复，但数据库不可用期间保存的播单中有无法读取的记录，未能并入数据库；原始记录保存在 %1。"},
        {keys::profiles, u"数据库已恢复，但数据库不可用期间保存的共享方案中有无法读取的记录，未能并入数据库；原始记录保存在 %1。"},
        {keys::favorites, u"数据库已恢复，但数据库不可用期间保存的收藏中有无法读取的记录，未能并入数据库；原始记录保存在 %1。"},
    };
    for (const auto& known : kWarnings) {
        if (std::strcmp(known.key, key) == 0) return QString::fromUtf16(known.text).arg(path);
    }
    return warning(key, 1, path);
}

namespace {

/// Notes where a collection copy was kept aside (see `keys::copiesKeptAside`).
void noteCopyKeptAside(config::PreferenceStore& store, const char* key, const QString& path) {
    static constexpr const char* kCopies[] = {keys::savedSets, keys::savedLists, keys::profiles,
                                              keys::favorites};
    if (std::none_of(std::begin(kCopies), std::end(kCopies),
                     [key](const char* copy) { return std::strcmp(copy, key) == 0; })) {
        return;
    }
    const QString name = QString::fromLatin1(keys::copiesKeptAside);
    QStringList noted;
    if (const std::optional<config::PreferenceValue> value = store.get(name)) {
        if (const QStringList* list = std::get_if<QStringList>(&*value)) noted = *list;
    }
    const QString entry = QString::fromLatin1(key) + u'\t' + path;
    if (noted.contains(entry)) return;
    noted << entry;
    if (!store.set(name, noted)) {
        qWarning().noquote() << "ReelVane restore failed: could not note the kept copy" << path;
    }
}

}  // namespace

void UnreadRecords::report(StateContext& context) const {
    config::PreferenceStore* store = context.preferences();
    if (count_ == 0 || store == nullptr || !text_) return;
    const QString key = QString::fromLatin1(key_);
    const std::optional<QString> path = store->keepUnread(key, *text_);
    qWarning().noquote() << QStringLiteral("ReelVane restore failed: %1 unreadable record(s) of %2 ")
                                    .arg(count_)
                                    .arg(key) +
                                (path ? QStringLiteral("kept at ") + *path
                                      : QStringLiteral("could not be kept aside; left in place"));
    context.warn(warning(key_, count_, path));
    if (path) noteCopyKeptAside(*store, key_, *path);
}

}  // namespace reelvane::state
