// Who published a tune (and a version), and the tune's Lq reference numbers.
#pragma once

#include "features/library/data/catalogue/lq_reference_links.h"
#include "features/library/data/catalogue/thesession_publisher.h"

#include <QFuture>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace reelvane::library {

/// "tune publisher: <name> · ID: <member id>"; a missing or empty name and a missing id read
/// "…" while loading, "unknown" otherwise.
QString publisherLineText(const std::optional<TheSessionPublisher>& publisher, bool loading);

/// "Lq ID: " and the numbers joined with "/"; empty for no numbers.
QString lqReferenceText(const std::vector<LqReferenceLink>& links);

/// The summary: a sideways-scrolling row of publisher lines, and under it the Lq line
/// ("tune-lq-reference-row"), absent while its text is empty. The owner fills both as its
/// lookups complete.
class PublisherSummary : public QWidget {
    Q_OBJECT

public:
    explicit PublisherSummary(QWidget* parent = nullptr);

    void setPublisherLines(const QStringList& lines);
    void setLqLine(const QString& text);

    QStringList publisherLines() const;
    /// The Lq line's text; empty while it is absent.
    QString lqLine() const;

private:
    QWidget* lineBox_ = nullptr;
    std::vector<QLabel*> lines_;
    QLabel* lq_ = nullptr;
    QWidget* lqRow_ = nullptr;
};

/// A publisher tile of the version-information form: a compact row whose title is `label`,
/// ": " and the publisher's name, and whose subtitle is "ID: ", the member id, a blank and the
/// site's host name in parentheses; "…" stands for what is missing while loading, then
/// "unknown".
class PublisherTile : public QWidget {
    Q_OBJECT

public:
    explicit PublisherTile(QString label, QWidget* parent = nullptr);

    void show(const std::optional<TheSessionPublisher>& publisher, bool loading);

    QString title() const;
    QString subtitle() const;

private:
    QString label_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
};

}  // namespace reelvane::library
