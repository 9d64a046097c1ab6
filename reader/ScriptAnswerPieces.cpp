/*
 * Gathers a long script answer through a chain of calls: each reply's callback adds its piece to
 * one shared state and asks for the next, until a reply marked last, a malformed one or a missing
 * view ends the chain.
 */
#include "reader/ScriptAnswerPieces.h"

#include "app/IRealView.h"

#include <QVariantList>

#include <memory>

namespace wf {

namespace {

struct AnswerInPieces {
    int run = 0;
    QPointer<QObject> owner;
    std::function<IRealView*()> viewOf;
    std::function<QString(int)> call;
    std::function<void(std::optional<QString>)> done;
    QString joined;
};

void askNextPieceOf(const std::shared_ptr<AnswerInPieces>& answer)
{
    IRealView* view = answer->viewOf();
    if (!view) {
        answer->done(std::nullopt);
        return;
    }
    // The callback's copy of the pointer keeps the state alive between calls; it goes with the
    // last callback.
    view->runScript(answer->call(answer->run), [answer](const QVariant& v) {
        if (!answer->owner)
            return;
        const QVariantList piece = v.toList();
        if (piece.size() != 3) {
            answer->done(std::nullopt);
            return;
        }
        // Clearing comes before appending, so a restart keeps its own piece: "ab", "c", then a
        // first-marked "xy" leave "xy".
        if (piece.at(0).toBool())
            answer->joined.clear();
        answer->joined += piece.at(2).toString();
        if (piece.at(1).toBool())
            answer->done(std::move(answer->joined));
        else
            askNextPieceOf(answer);
    });
}

} // namespace

void fetchAnswerInPieces(QObject* owner, std::function<IRealView*()> viewOf,
                         std::function<QString(int run)> call, std::function<void(std::optional<QString>)> done)
{
    // Two answers asked at once keep their pieces apart by their numbers.
    static int s_lastRun = 0;
    auto answer = std::make_shared<AnswerInPieces>();
    answer->run = ++s_lastRun;
    answer->owner = owner;
    answer->viewOf = std::move(viewOf);
    answer->call = std::move(call);
    answer->done = std::move(done);
    askNextPieceOf(answer);
}

} // namespace wf
