/*
 * Writes the optional tempo and instrumentation as JSON and reads them back.
 */
#include "features/feedback/domain/musical_settings.h"

namespace reelvane::feedback {

json::Json MusicalSettings::toJson() const {
    json::Json object = json::Json::object();
    // An absent value is written as null, so both keys are present whichever values are set.
    object["bpm"] = bpm ? json::Json(*bpm) : json::Json(nullptr);
    object["instrumentation"] =
        instrumentation ? json::Json(instrumentation->toStdString()) : json::Json(nullptr);
    return object;
}

MusicalSettings MusicalSettings::fromJson(const json::Json& object) {
    json::asObject(object, "musical settings");
    return {json::optInt(object, "bpm"), json::optText(object, "instrumentation")};
}

}  // namespace reelvane::feedback
