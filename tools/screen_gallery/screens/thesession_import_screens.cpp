// The member import page: before a member is named, with a member, while reading, with a result
// and its unmatched items, and after a read the site answered with a broken page. The site is played by canned pages in memory: nothing leaves the
// machine.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

#include "core/state/app_state.h"
#include "core/widgets/routes/editor_sheet.h"
#include "features/thesession_import/domain/thesession_member_data.h"
#include "features/thesession_import/presentation/thesession_import_page.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

using thesession_import::boundedMemberName;
using thesession_import::TheSessionImportDestination;
using thesession_import::TheSessionImportPage;
using thesession_import::TheSessionMemberService;

/// A reply of status 200 with `body`, delivered from the event loop; or, with no body, one
/// that never answers.
class CannedReply : public QNetworkReply {
public:
    CannedReply(const QNetworkRequest& request, std::optional<QByteArray> body, QObject* parent)
        : QNetworkReply(parent), body_(body.value_or(QByteArray())) {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (!body) return;
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        QTimer::singleShot(0, this, [this] {
            emit metaDataChanged();
            emit readyRead();
            setFinished(true);
            emit finished();
        });
    }
    void abort() override {}
    qint64 bytesAvailable() const override {
        return body_.size() - at_ + QNetworkReply::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 count = std::min<qint64>(maxSize, body_.size() - at_);
        if (count <= 0) return at_ >= body_.size() && isFinished() ? -1 : 0;
        std::memcpy(data, body_.constData() + at_, static_cast<size_t>(count));
        at_ += count;
        return count;
    }

private:
    QByteArray body_;
    qint64 at_ = 0;
};

/// Answers each path (without its query) with its page; any other path never answers.
class CannedSite : public QNetworkAccessManager {
public:
    explicit CannedSite(std::map<QString, QByteArray> pages) : pages_(std::move(pages)) {}

protected:
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override {
        const auto page = pages_.find(request.url().path());
        return new CannedReply(request,
                               page == pages_.end() ? std::nullopt : std::optional(page->second), this);
    }

private:
    std::map<QString, QByteArray> pages_;
};

const std::map<QString, QByteArray>& sitePages() {
    static const std::map<QString, QByteArray> pages = {
        {QStringLiteral("/members/24601"), R"({"id":24601,"name":"Nóra Ní Bhriain"})"},
        {QStringLiteral("/members/24601/bookmarks"),
         R"({"pages":1,"items":[)"
         R"({"object":{"objectType":"setting","url":"https://thesession.org/tunes/990001#setting990011","displayName":"The Lark in the Morning"}},)"
         R"({"object":{"objectType":"setting","url":"https://thesession.org/tunes/990002#setting990012","displayName":""}},)"
         R"({"object":{"objectType":"setting","url":"https://thesession.org/tunes/990003#setting990013","displayName":"<b>Drowsy Maggie</b>"}}]})"},
        {QStringLiteral("/members/24601/sets"),
         R"({"pages":1,"sets":[{"id":"77001","name":"Friday session","settings":[{"url":"/tunes/990001#setting990011"}]},)"
         R"({"id":"77002","name":"","settings":[]}]})"},
    };
    return pages;
}

/// How the canned site answers: in full, never answering for the sets, or with a broken
/// bookmarks page.
enum class Site { answers, hangs, breaks };

TheSessionMemberService cannedService(Site site) {
    return TheSessionMemberService([site]() -> std::unique_ptr<QNetworkAccessManager> {
        std::map<QString, QByteArray> pages = sitePages();
        if (site == Site::hangs) pages.erase(QStringLiteral("/members/24601/sets"));
        if (site == Site::breaks)
            pages[QStringLiteral("/members/24601/bookmarks")] = QByteArray(R"({"pages":1,"items":[{)");
        return std::make_unique<CannedSite>(std::move(pages));
    });
}

/// The page as the settings sheet opens it; the member id and name the state holds are put
/// back after the screen is drawn.
TheSessionImportPage* openPage(GalleryContext& context, QWidget* window, Site site) {
    state::SavedCollections& collections = context.state().collections();
    const auto memberId = collections.memberId;
    const auto memberName = collections.memberName;
    context.afterRender([&collections, memberId, memberName] {
        collections.memberId = memberId;
        collections.memberName = memberName;
    });
    TheSessionImportPage* page = nullptr;
    widgets::showSettingsSheet<TheSessionImportDestination>(
        window, std::function<QWidget*(widgets::RouteHandle<TheSessionImportDestination>)>(
                    [&context, &page, site](widgets::RouteHandle<TheSessionImportDestination> handle)
                        -> QWidget* {
                        page = new TheSessionImportPage(context.state(), std::move(handle),
                                                        cannedService(site));
                        return page;
                    }));
    return page;
}

/// Lets the page's check or import run to its end (the canned site answers at once).
void untilIdle(TheSessionImportPage* page) {
    QPointer<TheSessionImportPage> shown(page);
    QElapsedTimer waited;
    waited.start();
    while (shown && shown->busy() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void withMember(GalleryContext& context) {
    context.state().collections().memberId = QStringLiteral("24601");
    context.state().collections().memberName = QStringLiteral("Nóra Ní Bhriain");
}

/// A member whose profile name is as long as the site's page allows: the page keeps what the
/// name's bound keeps and shows it on one line, elided.
void longName(GalleryContext& context, QWidget* window) {
    context.state().collections().memberId = QStringLiteral("24601");
    context.state().collections().memberName =
        boundedMemberName(QString(20000, u'W') + QStringLiteral(" Ní Bhriain"));
    openPage(context, window, Site::answers);
}

void noMember(GalleryContext& context, QWidget* window) {
    context.state().collections().memberId.reset();
    context.state().collections().memberName.reset();
    openPage(context, window, Site::answers);
}

void member(GalleryContext& context, QWidget* window) {
    context.state().collections().memberId.reset();
    context.state().collections().memberName.reset();
    TheSessionImportPage* page = openPage(context, window, Site::answers);
    page->findChild<QLineEdit*>(QStringLiteral("thesession-member-id"))
        ->setText(QStringLiteral("https://thesession.org/members/24601"));
    page->checkMember();
    untilIdle(page);
}

void busy(GalleryContext& context, QWidget* window) {
    withMember(context);
    TheSessionImportPage* page = openPage(context, window, Site::hangs);
    page->import();
}

TheSessionImportPage* result(GalleryContext& context, QWidget* window) {
    withMember(context);
    // The canned tunes match nothing in the catalogue: the state's favourites and sets stay.
    TheSessionImportPage* page = openPage(context, window, Site::answers);
    page->import();
    untilIdle(page);
    return page;
}

/// While it lives, drops the warnings a failed read logs on purpose (the refused page and the
/// failure), and passes every other message on.
class ExpectedFailureLog {
public:
    ExpectedFailureLog() { previous_ = qInstallMessageHandler(&ExpectedFailureLog::handle); }
    ~ExpectedFailureLog() { qInstallMessageHandler(previous_); }
    ExpectedFailureLog(const ExpectedFailureLog&) = delete;
    ExpectedFailureLog& operator=(const ExpectedFailureLog&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.startsWith(QLatin1String("ReelVane page of The Session refused")) ||
            text.startsWith(QLatin1String("ReelVane member import failed")))
            return;
        if (previous_ != nullptr) previous_(type, context, text);
    }
    static inline QtMessageHandler previous_ = nullptr;
};

void failed(GalleryContext& context, QWidget* window) {
    const ExpectedFailureLog expected;
    withMember(context);
    TheSessionImportPage* page = openPage(context, window, Site::breaks);
    page->import();
    untilIdle(page);
}

void unmatched(GalleryContext& context, QWidget* window) {
    TheSessionImportPage* page = result(context, window);
    page->showUnmatched();
}

}  // namespace

void addTheSessionImportScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("no_member"), noMember},
        {{}, QStringLiteral("member"), member},
        {{}, QStringLiteral("long_name"), longName},
        {{}, QStringLiteral("busy"), busy},
        {{}, QStringLiteral("result"), [](GalleryContext& c, QWidget* w) { result(c, w); }},
        {{}, QStringLiteral("unmatched"), unmatched},
        {{}, QStringLiteral("failed"), failed},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("thesession_import");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
