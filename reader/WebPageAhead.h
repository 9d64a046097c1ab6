#pragma once
// The web engine's start is the longest single step of opening a book: its
// own threads and the page process it launches take a second and more on a
// slow machine. A launch that is given a book to show starts them at once,
// with a blank page in a book view's profile, so that the page process is
// up while the library opens, the book is read and its window is built;
// the first book view made takes that page in place of a new one.
//
// Threads: interface thread only.
#include <memory>

class QWebEngineProfile;
class CWebBookPage;

namespace wf {
class MyDocDelegate;
}

class WebPageAhead {
public:
    // Starts the web engine and a blank page. Without a taker within
    // unusedAfterMs (the book was not one shown in a web view, or never
    // opened), it goes again; also when the application quits.
    static void start(int unusedAfterMs = 20000);
    // Whether a page waits to be taken.
    static bool isWaiting();

    struct Taken {
        CWebBookPage* page = nullptr;         // no parent; its profile's page
        QWebEngineProfile* profile = nullptr;  // no parent
        std::shared_ptr<wf::MyDocDelegate> holder;
    };
    // The page started ahead, handed over once; null members without one.
    static Taken take();
    // Lets an untaken page go (its page first, then its profile).
    static void discard();
};
