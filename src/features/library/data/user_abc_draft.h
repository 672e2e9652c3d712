// The checked header of a pasted ABC tune, ready to fill the import form.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

namespace reelvane::library {

/// What `UserAbcImport::inspect` reads from ABC text that passed the input check.
class UserAbcDraft {
public:
    struct Fields {
        QString abc;  ///< the whole checked text, trimmed, plus "\n"
        QString title;
        QString rhythm;
        QString meter;
        QString key;
        bool operator==(const Fields&) const = default;
    };
    struct Changes {
        std::optional<QString> abc = std::nullopt;
        std::optional<QString> title = std::nullopt;
        std::optional<QString> rhythm = std::nullopt;
        std::optional<QString> meter = std::nullopt;
        std::optional<QString> key = std::nullopt;
    };

    explicit UserAbcDraft(Fields fields) : f_(std::move(fields)) {}

    const QString& abc() const { return f_.abc; }
    const QString& title() const { return f_.title; }
    const QString& rhythm() const { return f_.rhythm; }
    const QString& meter() const { return f_.meter; }
    const QString& key() const { return f_.key; }

    /// What the check says about the text beside its fields, as a message of the text
    /// lookup's runtime templates: for a tune of several voices, which voice the import plays
    /// and that the others are left out. Absent when there is nothing to say; not part of the
    /// JSON form, the fields or equality.
    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(std::optional<QString> notice) { notice_ = std::move(notice); }

    UserAbcDraft copyWith(const Changes& changes) const;

    /// {"abc", "title", "rhythm", "meter", "key"}, all texts.
    nlohmann::ordered_json toJson() const;
    /// Reads the form of `toJson`; TypeError when a key is missing or not text.
    static UserAbcDraft fromJson(const nlohmann::ordered_json& object);

    bool operator==(const UserAbcDraft& other) const { return f_ == other.f_; }

private:
    Fields f_;
    std::optional<QString> notice_;
};

}  // namespace reelvane::library
