/*
 * Copies a draft with some fields replaced, and carries its five texts to and from an ordered JSON
 * object; the notice follows a copy but not the JSON form.
 */
#include "features/library/data/user_abc_draft.h"

#include "core/foundation/json.h"

namespace reelvane::library {

UserAbcDraft UserAbcDraft::copyWith(const Changes& changes) const {
    Fields f = f_;
    // An absent change keeps the old value, while a present but empty text replaces it.
    if (changes.abc) f.abc = *changes.abc;
    if (changes.title) f.title = *changes.title;
    if (changes.rhythm) f.rhythm = *changes.rhythm;
    if (changes.meter) f.meter = *changes.meter;
    if (changes.key) f.key = *changes.key;
    UserAbcDraft copy(std::move(f));
    // The constructor takes the fields alone, so without this line the copy would lose its notice.
    copy.notice_ = notice_;
    return copy;
}

nlohmann::ordered_json UserAbcDraft::toJson() const {
    nlohmann::ordered_json out;
    out["abc"] = f_.abc.toStdString();
    out["title"] = f_.title.toStdString();
    out["rhythm"] = f_.rhythm.toStdString();
    out["meter"] = f_.meter.toStdString();
    out["key"] = f_.key.toStdString();
    return out;
}

UserAbcDraft UserAbcDraft::fromJson(const nlohmann::ordered_json& object) {
    return UserAbcDraft({json::getText(object, "abc"), json::getText(object, "title"),
                         json::getText(object, "rhythm"), json::getText(object, "meter"),
                         json::getText(object, "key")});
}

}  // namespace reelvane::library
