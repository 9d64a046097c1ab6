/*
 * Looks settings up in two layers: the persistent map, which is read from and saved to the file,
 * and under it the registered map, which is never written. The typed readers all start from
 * objectForKey. Changes after loading go through setObject or removeObjectForKey, which mark the
 * map dirty, start the save timer and emit valueChanged. The timer, the destructor or a direct
 * call then leads to synchronize, which writes a snapshot. m_mutex guards both maps, the
 * resettable keys and the dirty flag; it is not recursive, so it is released before a method that
 * locks it is called, a signal is emitted or a file is written.
 */
#include "platform/Defaults.h"

#include "platform/Alerts.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Plist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include <cmath>
#include <limits>
#include <memory>

namespace wf {

namespace {
std::unique_ptr<Defaults> g_standard;
// Not owned: whoever sets it keeps the object alive for as long as it is set.
Defaults* g_override = nullptr;
} // namespace

Defaults& Defaults::standard()
{
    if (g_override)
        return *g_override;
    if (!g_standard)
        g_standard = std::make_unique<Defaults>(Paths::configFolder() + QStringLiteral("/Preferences.plist"));
    return *g_standard;
}

void Defaults::setStandardForTesting(Defaults* d) { g_override = d; }

Defaults::Defaults(const QString& filePath, QObject* parent)
    : QObject(parent), m_path(filePath)
{
    // Each start begins the wait anew, so a burst of changes is written once: changes at 0, 300
    // and 600 ms lead to one save at about 1100 ms.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(500);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { synchronize(); });
    load();
}

// Saves a change whose timer has not fired yet; when nothing is dirty the file is not touched.
Defaults::~Defaults() { synchronize(); }

void Defaults::load()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    // Opening the file here tells one that can't be read from one that is damaged, so that missing
    // permission does not lead to the damage handling below.
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Defaults: could not read %s", qPrintable(m_path));
        return;
    }
    file.close();
    const QVariant v = Plist::readFile(m_path);
    // The type is tested, not the contents: an empty dictionary is a valid file, but toMap would
    // give the same empty map for a failed read.
    if (v.metaType().id() == QMetaType::QVariantMap) {
        m_persistent = v.toMap();
        return;
    }
    // Not ours to throw away: the reader's settings may still be in it.
    const QString aside = keepDamagedFile(m_path);
    AlertRequest alert;
    alert.message = tr("Your preferences could not be read.");
    alert.informativeText =
        aside.isEmpty()
            ? tr("The file “%1” is damaged. Wrenfield starts with its default preferences.").arg(m_path)
            : tr("The damaged file is kept as “%1”. Wrenfield starts with its default preferences.").arg(aside);
    Alerts::report(alert, QStringLiteral("preferences-damaged"));
}

bool Defaults::registerFromResource(const QString& path)
{
    const QVariant v = Plist::readFile(path);
    if (v.metaType().id() != QMetaType::QVariantMap)
        return false;
    const QVariantMap root = v.toMap();
    registerDefaults(root.value(QStringLiteral("RegisteredDefaults")).toMap());
    QStringList keys;
    const QVariantMap resettable = root.value(QStringLiteral("ResettablePreferences")).toMap();
    // Each group is a list of keys, and a key in several groups is kept once: [x, y] and [y, z]
    // give x, y, z.
    for (const QVariant& group : resettable) {
        for (const QVariant& k : group.toList()) {
            const QString key = k.toString();
            if (!key.isEmpty() && !keys.contains(key))
                keys.append(key);
        }
    }
    // Locked only now, because registerDefaults above takes the same mutex. The list is replaced
    // as a whole, while registered values are merged, a later value winning over an earlier one
    // for the same key.
    QMutexLocker lock(&m_mutex);
    m_resettable = keys;
    return true;
}

void Defaults::registerDefaults(const QVariantMap& values)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariantMap Defaults::registeredDefaults() const
{
    QMutexLocker lock(&m_mutex);
    return m_registered;
}

QVariantMap Defaults::initialValues() const
{
    QMutexLocker lock(&m_mutex);
    QVariantMap result;
    // A resettable key without a registered value is left out, and revertToInitialValues takes
    // that absence as a reason to remove it.
    for (const QString& key : m_resettable)
        if (m_registered.contains(key))
            result.insert(key, m_registered.value(key));
    return result;
}

void Defaults::revertToInitialValues(const QStringList& keys)
{
    QStringList which;
    {
        // The list is copied so that the lock is free again for initialValues, setObject and
        // removeObjectForKey.
        QMutexLocker lock(&m_mutex);
        which = keys.isEmpty() ? m_resettable : keys;
    }
    const QVariantMap initial = initialValues();
    // A resettable key gets its initial value stored as a persistent one, so hasPersistentValue
    // answers true for it afterwards. A key that is not resettable loses its persistent value, and
    // any registered one shows through again.
    for (const QString& key : which) {
        if (initial.contains(key))
            setObject(key, initial.value(key));
        else
            removeObjectForKey(key);
    }
}

QVariant Defaults::objectForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_persistent.constFind(key);
    if (it != m_persistent.cend())
        return it.value();
    // A key found in neither map gives an invalid QVariant, which the typed readers turn into
    // false, 0 or an empty value.
    return m_registered.value(key);
}

bool Defaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // Strings are judged here because QVariant's own rule takes nearly any text for true, "no"
    // included. "YES" and "2" give true; "no" and an empty string give false.
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("yes") || s == QLatin1String("true") || s.toLongLong() != 0;
    }
    return v.toBool();
}

namespace {

// A stored real as an integer: toward zero, the largest integers for reals
// beyond them and 0 for a NaN. The file is anyone's to edit; a cast of a
// real that no integer holds is undefined.
qint64 integerOfReal(double d)
{
    if (std::isnan(d))
        return 0;
    // As a double this constant is 2^63, one more than the largest qint64, so equality must be
    // caught as well. The lower bound is exact and is itself the smallest qint64.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

qint64 Defaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::Double)
        return integerOfReal(v.toDouble());
    // A string is read as a real first, so "12.7" gives 12; text that is no number gives 0.
    if (v.metaType().id() == QMetaType::QString)
        return integerOfReal(v.toString().trimmed().toDouble());
    return v.toLongLong();
}

double Defaults::doubleForKey(const QString& key) const { return objectForKey(key).toDouble(); }

QString Defaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    const int t = v.metaType().id();
    // Numbers are answered as text, 5 as "5". Other kinds give an empty string; without this test
    // a bool would come out as "true" or "false".
    if (t == QMetaType::QString || t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Double)
        return v.toString();
    return {};
}

QVariantMap Defaults::dictionaryForKey(const QString& key) const { return objectForKey(key).toMap(); }
QVariantList Defaults::arrayForKey(const QString& key) const { return objectForKey(key).toList(); }

bool Defaults::hasPersistentValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_persistent.contains(key);
}

void Defaults::setObject(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_persistent.find(key);
        // QVariant finds the integer 1 equal to the real 1.0, so the types are compared too;
        // otherwise a change of type alone would be lost. An unchanged value neither saves nor
        // signals.
        if (it != m_persistent.end() && it.value() == value && it.value().metaType() == value.metaType())
            return;
        m_persistent.insert(key, value);
        m_dirty = true;
    }
    // Outside the lock, because a slot connected to valueChanged may read this object at once and
    // would otherwise wait for itself.
    scheduleSave();
    emit valueChanged(key);
}

void Defaults::removeObjectForKey(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        // Only the persistent value goes; a registered one answers from then on.
        if (m_persistent.remove(key) == 0)
            return;
        m_dirty = true;
    }
    scheduleSave();
    emit valueChanged(key);
}

void Defaults::scheduleSave()
{
    // A QTimer can be started only from its own thread, so other threads post the start to the
    // owner's event loop. m_dirty is set by then, so a synchronize in between already saves the
    // change.
    if (QThread::currentThread() == thread()) {
        m_saveTimer.start();
        return;
    }
    QPointer<Defaults> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->m_saveTimer.start(); }, Qt::QueuedConnection);
}

bool Defaults::synchronize()
{
    QVariantMap snapshot;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_dirty)
            return true;
        snapshot = m_persistent;
        // Cleared before the write, not after it: a change made by another thread meanwhile sets
        // the flag again and is saved next time.
        m_dirty = false;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QString error;
    if (!Plist::writeFile(m_path, snapshot, Plist::Format::Binary, &error)) {
        {
            QMutexLocker lock(&m_mutex);
            // The flag is set again so that a later synchronize writes the whole map. The timer is
            // not started here, so a lasting failure does not repeat the alert every half second.
            m_dirty = true;
        }
        AlertRequest alert;
        alert.message = tr("Your preferences could not be saved.");
        alert.informativeText = tr("“%1”: %2. The file keeps what was saved before; Wrenfield tries again at the "
                                   "next change.")
                                    .arg(m_path, error);
        Alerts::report(alert, QStringLiteral("preferences-write"));
        return false;
    }
    return true;
}

} // namespace wf
