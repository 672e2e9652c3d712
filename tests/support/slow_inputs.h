// Large inputs that take the program a while to read: share files and backups of long tunes,
// for the checks that such work keeps off the UI thread, and a measure of how long the UI
// thread was held.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/state/collections/saved_collections.h"
#include "features/library/domain/tune.h"
#include "features/set_builder/domain/trad_set.h"
#include "features/sharing/data/share_encoder.h"
#include "support/run_queue_wait.h"

namespace reelvane::testing {

/// A reel of about `bytes` (9 KB unless given), distinct for each `n`, that the compiler takes
/// a while over; a much longer one expands past what a tune may play.
inline QString slowTuneAbc(int n, int bytes = 9000) {
    QString abc = QStringLiteral("X:1\nT:Long Reel %1\nM:4/4\nL:1/8\nR:reel\nK:D\n").arg(n);
    const QString lines[] = {
        QStringLiteral("|:~A3B AFDF|G2BG dGBG|(3ABA FA dAFA|1 BEEF GFEG:|2 BEEF GFEF|\n"),
        QStringLiteral("|:d2fd adfd|g2bg fgaf|(3efe ce Acea|1 gfed cABc:|2 gfed cA A2|\n"),
    };
    for (int i = 0; abc.size() < bytes; ++i) abc += lines[(i + n) % 2];
    return abc;
}

/// An imported tune of `slowTuneAbc(n)`.
inline library::Tune slowTune(int n) {
    library::Tune::Fields fields;
    fields.assetPath = QStringLiteral("user-abc/slow%1.abc").arg(n);
    fields.abc = slowTuneAbc(n);
    fields.title = QStringLiteral("Long Reel %1").arg(n);
    fields.rhythm = QStringLiteral("reel");
    fields.meter = QStringLiteral("4/4");
    fields.key = QStringLiteral("D");
    fields.referenceNumber = QStringLiteral("1");
    return library::Tune(std::move(fields));
}

/// A share file of a play list of `sets` sets of `tunes` long imported tunes each (at most
/// 20 of 9: the most a share file holds).
inline QString slowShareList(int sets = 20, int tunes = 9) {
    std::vector<set_builder::TradSet> parts;
    for (int s = 0; s < sets; ++s) {
        set_builder::TradSet::Fields fields;
        fields.storedName = QStringLiteral("Long %1").arg(s);
        for (int t = 0; t < tunes; ++t)
            fields.entries.push_back(state::SavedCollections::newSetEntry(slowTune(s * tunes + t)));
        parts.emplace_back(fields);
    }
    return QString::fromStdString(sharing::ReelVaneShareEncoder::encodeList(
        QStringLiteral("Long reels"), parts, 1, QStringLiteral("1.0")));
}

/// Runs the event loop until `done` holds or `milliseconds` passed, and answers the longest
/// single turn of the loop, in milliseconds: how long the UI thread was held at most. Time the
/// thread spent ready but waiting for a core is left out: on a loaded machine the scheduler
/// holds any thread for a while, and that is not the program's doing. A turn that blocks (on a
/// file, a lock or a worker) still counts in full.
template <class Predicate>
qint64 longestTurnUntil(Predicate done, int milliseconds = 60000) {
    QDeadlineTimer deadline(milliseconds);
    QElapsedTimer turn;
    qint64 longest = 0;
    while (!done() && !deadline.hasExpired()) {
        const qint64 waitedBefore = runQueueWaitNs();
        turn.start();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 held = turn.nsecsElapsed() - (runQueueWaitNs() - waitedBefore);
        longest = std::max(longest, held / 1000000);
    }
    return longest;
}

}  // namespace reelvane::testing
