// Steps the journeys share for making a set the way a user does: the library's search, a tune
// added from its preview to the set being edited, and a new set begun from the collections tab.
#pragma once

#include <QLabel>
#include <QLineEdit>

#include <utility>

#include "features/library/presentation/library_page/library_groups_model.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "journeys/journey_program.h"

namespace reelvane::journeys {

class SetJourneySteps : public JourneyTest {
protected:
    /// On the library page: searches for `title` and answers the list with the title's row
    /// (null and -1 when it does not show).
    std::pair<library::LibraryRowsView*, int> search(const QString& title) {
        if (!click(QStringLiteral("library-search-control"))) return {nullptr, -1};
        auto* field = waitForWidget<QLineEdit>(QStringLiteral("library-search-field"));
        if (field == nullptr) return {nullptr, -1};
        field->selectAll();
        type(title, field);
        if (!click(QStringLiteral("library-search-submit"))) return {nullptr, -1};
        auto* list =
            waitForWidget<library::LibraryRowsView>(QStringLiteral("library-scroll-touch-layer"));
        int row = -1;
        const auto found = [&] {
            auto* groups = static_cast<library::LibraryGroupsModel*>(list->model());
            for (int at = 0; at < groups->rowCount(); ++at) {
                if (groups->content(at).title == title) row = at;
            }
            return row >= 0;
        };
        if (list == nullptr || !waitFor(found)) {
            ADD_FAILURE() << "no row " << title.toStdString();
            return {nullptr, -1};
        }
        return {list, row};
    }

    /// On the library page: searches for `title`, opens its row (and its first version when it
    /// has several) and adds the tune to the set being edited from the preview.
    bool addFromLibrary(const QString& title) {
        const auto [list, row] = search(title);
        if (list == nullptr) return false;
        clickRow(list, row);
        // A tune of several versions lists them first: the first one.
        waitFor([] {
            return findWidget(QStringLiteral("tune-versions-sheet")) != nullptr ||
                   findWidget(QStringLiteral("preview-sheet")) != nullptr;
        });
        if (findWidget(QStringLiteral("tune-versions-sheet")) != nullptr) {
            auto versions = findWidgets<library::LibraryRowsView>(QStringLiteral("version-rows-"));
            if (versions.empty()) return false;
            clickRow(versions.front(), 0);
        }
        if (waitForWidget(QStringLiteral("preview-sheet")) == nullptr) return false;
        // With a set being edited, the preview's action adds the tune to it.
        if (!click(QStringLiteral("preview-start-practice"))) return false;
        if (!waitGone(QStringLiteral("preview-sheet"))) return false;
        if (findWidget(QStringLiteral("tune-versions-sheet")) != nullptr) {
            press(Qt::Key_Escape);
            if (!waitGone(QStringLiteral("tune-versions-sheet"))) return false;
        }
        return true;
    }

    /// From the collections tab: a new set called `name`, the tunes `titles` added from the
    /// library with "+ Tunes", and back in its editor (not yet saved).
    bool beginSet(const QString& name, const QStringList& titles) {
        if (!openTab(1) || !click(QStringLiteral("collection-tab-set")) ||
            !click(QStringLiteral("collection-create-button")))
            return false;
        auto* field = waitForWidget<QLineEdit>(QStringLiteral("set-name-field"));
        if (field == nullptr) return false;
        field->selectAll();
        type(name, field);
        if (!click(QStringLiteral("set-editor-add")) || !waitGone(QStringLiteral("set-editor")))
            return false;
        for (const QString& title : titles) {
            if (!addFromLibrary(title)) return false;
        }
        if (!click(QStringLiteral("resume-set-editor"))) return false;
        return waitForWidget(QStringLiteral("set-editor-entry-%1").arg(titles.size() - 1)) !=
               nullptr;
    }

    /// In the set editor: entry `entry` transposed to the tonic `tonic`.
    bool transposeEntry(int entry, const QString& tonic) {
        if (!click(QStringLiteral("set-entry-actions-%1").arg(entry)) ||
            !click(QStringLiteral("set-entry-action-transpose")) ||
            waitForWidget(QStringLiteral("set-transpose-body")) == nullptr ||
            !click(QStringLiteral("set-transpose-target")))
            return false;
        auto* interval = findWidget<QLabel>(QStringLiteral("set-transpose-interval"));
        if (interval == nullptr) return false;
        const QString before = interval->text();
        if (!click(QStringLiteral("set-transpose-choice-") + tonic)) return false;
        // The dialog takes the choice once its menu has closed: the user reads the new interval.
        if (!waitFor([&] { return interval->text() != before; })) return false;
        return click(QStringLiteral("set-transpose-apply")) &&
               waitGone(QStringLiteral("set-transpose-body"));
    }

    /// In the set editor: saves the set and waits for its row in the collections' set list.
    bool saveSet(const QString& name) {
        if (!click(QStringLiteral("set-editor-save")) || !waitGone(QStringLiteral("set-editor")))
            return false;
        auto* sets = waitForWidget<QAbstractItemView>(QStringLiteral("collection-list-set"));
        return sets != nullptr && waitFor([&] { return rowWhere(sets, name) >= 0; });
    }
};

}  // namespace reelvane::journeys
