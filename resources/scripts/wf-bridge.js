// Wrenfield's bridge between the page scripts and the reading view.
//
// The reading view injects this file (after Qt's qwebchannel.js) into the
// application's own script world of every book page. Nothing here is
// visible to the book's own scripts: they live in the main world, where
// neither "qt" nor this "console" exists.
//
// "console" offers exactly three methods to our page scripts:
//   log(text)                           -> written as "log>>text" by the application
//   webviewNotificationFromJS(name, info)
//   currentPageIndex([callback])        -> the last known index; the callback
//                                          gets the application's answer
// Calls made before the channel is up are kept and sent once it is.
(function () {
    'use strict';
    if (window.WF && window.WF.__bridge) {
        return;
    }
    var WF = window.WF = window.WF || {};
    WF.__bridge = true;
    WF.settings = {
        mode: 1,
        colorMode: 0,
        font: 'Default',
        lineHeight: 10,
        subpixel: 1,
        margin: 80,
        scale: 1,
        pageNumberMark: true,
        // The footer's total while the pages are counted (the application
        // sets it in the reader's language).
        countingPages: 'counting pages\u2026'
    };

    var remote = null;
    var queue = [];
    var lastPage = 0;

    function send(method, args, callback) {
        if (!remote) {
            queue.push([method, args, callback]);
            return;
        }
        var fn = remote[method];
        if (typeof fn !== 'function') {
            return;
        }
        var all = args.slice();
        if (callback) {
            all.push(callback);
        }
        fn.apply(remote, all);
    }

    function plain(value) {
        if (value === undefined || value === null) {
            return null;
        }
        if (typeof value === 'number' || typeof value === 'boolean') {
            return value;
        }
        return String(value);
    }

    var bridgeConsole = {
        log: function (text) {
            if (text === undefined || text === null) {
                return;
            }
            send('log', [String(text)]);
        },
        webviewNotificationFromJS: function (name, info) {
            send('webviewNotificationFromJS', [String(name), plain(info)]);
            return null;
        },
        currentPageIndex: function (callback) {
            send('currentPageIndex', [], function (value) {
                lastPage = Number(value) || 0;
                if (typeof callback === 'function') {
                    callback(lastPage);
                }
            });
            return lastPage;
        }
    };
    Object.freeze(bridgeConsole);
    window.console = bridgeConsole;

    WF.notify = function (name, info) {
        bridgeConsole.webviewNotificationFromJS(name, info);
    };
    WF.log = function (text) {
        bridgeConsole.log(text);
    };

    // The text size is known to the view before the page scripts load.
    window.set_text_multiplier = function (factor) {
        var x = Number(factor);
        if (!(x > 0) || !isFinite(x)) {
            return;
        }
        WF.settings.scale = x;
        if (typeof WF.applySettings === 'function') {
            WF.applySettings();
        }
    };

    WF.installStyle = function (id, cssText) {
        var style = document.getElementById(id);
        if (!style) {
            style = document.createElement('style');
            style.id = id;
            style.setAttribute('data-wf-injected', '1');
            (document.head || document.documentElement).appendChild(style);
        }
        style.textContent = cssText;
        return style;
    };

    if (typeof qt !== 'undefined' && qt.webChannelTransport && typeof QWebChannel === 'function') {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            remote = channel.objects.console || null;
            var pending = queue;
            queue = [];
            for (var i = 0; i < pending.length; i++) {
                send(pending[i][0], pending[i][1], pending[i][2]);
            }
        });
    }
})();
