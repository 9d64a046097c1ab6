#pragma once
// User defaults: a registration domain (from the bundled "PreferencesDefaults"
// plist) under a persistent domain kept in one binary plist in the XDG config
// folder. Any thread may read and write; saving is debounced, atomic and runs
// on the thread that owns the object (the main thread).
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>

namespace wf {

class Defaults : public QObject {
    Q_OBJECT
public:
    // The process-wide defaults (made on first use, on the calling thread,
    // which should be the main thread).
    static Defaults& standard();

    explicit Defaults(const QString& filePath, QObject* parent = nullptr);
    ~Defaults() override;

    // Reads "RegisteredDefaults" and "ResettablePreferences" from a plist
    // resource; a missing or unreadable one registers nothing. Answers success.
    bool registerFromResource(const QString& path);
    void registerDefaults(const QVariantMap& values);
    QVariantMap registeredDefaults() const;
    // The registered defaults restricted to the resettable keys.
    QVariantMap initialValues() const;
    // Puts the given keys (all resettable keys when empty) back to their initial values.
    void revertToInitialValues(const QStringList& keys = {});

    QVariant objectForKey(const QString& key) const;  // persistent, else registered
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    bool hasPersistentValue(const QString& key) const;

    void setObject(const QString& key, const QVariant& value);  // invalid QVariant removes
    void setBool(const QString& key, bool v) { setObject(key, v); }
    void setInteger(const QString& key, qint64 v) { setObject(key, v); }
    void setDouble(const QString& key, double v) { setObject(key, v); }
    void setString(const QString& key, const QString& v) { setObject(key, v); }
    void removeObjectForKey(const QString& key);

    // Writes the persistent domain now when it changed; answers success.
    bool synchronize();
    QString filePath() const { return m_path; }

    // Replaces the process-wide instance (tests); nullptr restores the normal one.
    static void setStandardForTesting(Defaults* d);

signals:
    void valueChanged(const QString& key);

private:
    void scheduleSave();
    void load();

    QString m_path;
    mutable QMutex m_mutex;
    QVariantMap m_persistent;
    QVariantMap m_registered;
    QStringList m_resettable;
    bool m_dirty = false;
    QTimer m_saveTimer;
};

} // namespace wf
