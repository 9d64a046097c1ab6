#pragma once
// A long answer of the page scripts, asked a piece a call. Reading out every
// page of a large book takes the page hundreds of milliseconds, and handing
// the answer over whole tens more; a page turn asked meanwhile would wait
// for both. Asked a piece a call, each call a task of the page of its own,
// a turn goes between two calls.
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class IRealView;

namespace wf {

// Calls `call(run)` in the view `viewOf()` gives until the answer is whole,
// run being a number of this answer's own. Each call answers [first, last,
// piece]: `first` when the answer begins anew (what came before is void),
// `last` when it is whole; anything else, or no view, ends it. `done` gets
// the pieces joined, or nullopt; nothing once `owner` is gone.
void fetchAnswerInPieces(QObject* owner, std::function<IRealView*()> viewOf,
                         std::function<QString(int run)> call, std::function<void(std::optional<QString>)> done);

} // namespace wf
