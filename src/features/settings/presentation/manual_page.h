// The built-in manual: an introduction and fourteen sections, each text from the manual table
// in the reader's language.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTextFormat>
#include <QWidget>

#include <vector>

#include "core/theme/app_icons.h"

class QTextBrowser;

namespace reelvane::settings {

/// One section: its title (looked up), the key of its body in the manual table, its icon.
struct ManualSection {
    QString title;
    QString bodyKey;
    theme::AppIcon icon;
};

/// Heading "使用说明", the introduction, then the sections with thin dividers between them,
/// each its icon beside the title over the body. The whole manual is one read-only document
/// ("built-in-manual"): it is laid out once for the page's width, so the page opens quickly in
/// every language, and it scrolls and selects as one text.
class ManualPage : public QWidget {
    Q_OBJECT

public:
    /// The introduction's key.
    static constexpr const char16_t* kIntroductionKey = u"说明书·简介";
    /// The block property naming the part a paragraph belongs to: "manual-intro",
    /// "manual-section-title", "manual-section-body" or "manual-divider".
    static constexpr int kPartProperty = QTextFormat::UserProperty + 1;
    /// The fourteen sections in order.
    static const std::vector<ManualSection>& sections();

    explicit ManualPage(QWidget* parent = nullptr);

    /// The shown texts of one part ("manual-intro", "manual-section-title" or
    /// "manual-section-body") in order: one entry per introduction, title or body, its
    /// paragraphs joined by line breaks; a title without its icon.
    QStringList partTexts(const QString& part) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void colourDividers();
    /// Draws the section icons into the document's pictures in the theme's colour.
    void paintIcons();

    QTextBrowser* text_ = nullptr;
    QColor iconInk_;
};

/// Opens the manual as a settings sub-page over `context`'s window.
void openManualPage(QWidget* context);

}  // namespace reelvane::settings
