#pragma once
// The real program started by an end-to-end test, with its folders in the
// test's own XDG folders and a real X server (the tests run under xvfb-run).
// It collects what the program writes, hands items to it through a second
// start, and ends it the way the desktop does (SIGTERM).
#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <functional>

#include "support/TestSupport.h"

namespace wftest {

class AppProcess {
public:
    explicit AppProcess(const ScopedXdg& xdg) : m_xdg(xdg)
    {
        m_process.setProcessEnvironment(environment(xdg));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~AppProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    static QString executable() { return QStringLiteral(WF_BINARY_DIR) + "/wrenfield"; }
    static bool isBuilt() { return QFileInfo(executable()).isExecutable(); }
    static QProcessEnvironment environment(const ScopedXdg& xdg)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", xdg.dataHome());
        env.insert("XDG_CACHE_HOME", xdg.cacheHome());
        env.insert("XDG_CONFIG_HOME", xdg.configHome());
        env.insert("XDG_RUNTIME_DIR", xdg.runtimeDir());
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    // Starts the program with the items; answers whether it started.
    bool start(const QStringList& items = {})
    {
        m_process.start(executable(), items);
        return m_process.waitForStarted(10000);
    }
    // Reads the program's output until done() holds or the time runs out.
    // Generous: a start with its web engine on a loaded two-core machine
    // has taken over 20 s.
    bool readUntil(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return waitUntil([&] {
            m_process.waitForReadyRead(50);
            m_output += m_process.readAll();
            return done();
        }, timeoutMs);
    }
    // Until the output holds every line.
    bool waitForLines(const QList<QByteArray>& lines, int timeoutMs = 60000)
    {
        return readUntil([&] {
            for (const QByteArray& l : lines)
                if (!m_output.contains(l))
                    return false;
            return true;
        }, timeoutMs);
    }
    bool waitForMatch(const QRegularExpression& pattern, int timeoutMs = 60000)
    {
        return readUntil([&] { return pattern.match(QString::fromUtf8(m_output)).hasMatch(); }, timeoutMs);
    }
    const QByteArray& output() const { return m_output; }

    // A second start handing the items to this one; its exit code, or -1
    // when it did not end.
    int handOver(const QStringList& items) const
    {
        QProcess second;
        second.setProcessEnvironment(environment(m_xdg));
        second.start(executable(), items);
        if (!second.waitForFinished(60000))
            return -1;
        return second.exitCode();
    }

    // Ends the program as the desktop does; answers whether it ended.
    bool terminate(int timeoutMs = 60000)
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        const bool ended = m_process.waitForFinished(timeoutMs);
        m_output += m_process.readAll();
        return ended;
    }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    bool waitForFinished(int timeoutMs) { return m_process.waitForFinished(timeoutMs); }

private:
    const ScopedXdg& m_xdg;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace wftest
