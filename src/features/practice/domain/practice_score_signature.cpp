// Signature of a practice score over the take's sources.
#include "features/practice/domain/practice_score_signature.h"

#include "features/score/data/score_source.h"
#include "features/set_builder/domain/trad_set.h"

#include <QStringList>

#include <nlohmann/json.hpp>

namespace reelvane::practice {
namespace {

using Json = nlohmann::ordered_json;

// A string skips dump(), which would add quotes and escapes. The null pointer is accepted because
// a lookup through member() may end in nothing.
QString textOf(const Json* value) {
    if (value == nullptr || value->is_null()) return QStringLiteral("null");
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

// Takes null and non-objects so that calls can be nested: a level that is missing passes null on
// to the end. The result points into `object`.
const Json* member(const Json* object, const char* key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

}  // namespace

QString practiceScoreSignature(const set_builder::TradSet& set,
                               const score::ScoreSourcesByPath& sources) {
    QStringList entries;
    for (const set_builder::SetEntry& entry : set.entries()) {
        const QString& path = entry.tune().assetPath();
        // Kept in a local because map and planId are raw pointers used until the end of the pass.
        const score::ScoreSource source = sources.find(path);
        const Json* map = source.get();
        const Json* planId = member(member(member(map, "runtime"), "harmony"), "planId");
        // A path "a" with 3 repeats, basis "b" and no map gives "a:3:b:null:null". A set without
        // entries gives an empty text.
        entries.append(QStringList{path, QString::number(entry.repeats()), entry.numberedBasis(),
                                   textOf(planId), textOf(member(map, "abc_repairs"))}
                           .join(u':'));
    }
    return entries.join(QStringLiteral("::"));
}

}  // namespace reelvane::practice
