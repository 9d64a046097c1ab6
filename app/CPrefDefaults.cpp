#include "app/CPrefDefaults.h"

#include "platform/Defaults.h"
#include "platform/Notify.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>

#include <atomic>

namespace {

std::atomic<int> g_pageStyle{0};
std::atomic<int> g_pendingCloud{-1};

const char* const kFonts[] = {"Georgia", "Palatino-Roman", "TimesNewRomanPSMT", "ArialMT",
                              "HelveticaNeue", "LucidaGrande", "Geneva", "Verdana"};
constexpr int kFontCount = int(sizeof(kFonts) / sizeof(kFonts[0]));

bool storeIfChanged(const QString& key, const QString& value)
{
    auto& d = wf::Defaults::standard();
    if (d.stringForKey(key) == value && d.objectForKey(key).isValid())
        return false;
    d.setString(key, value);
    return true;
}

} // namespace

int CPrefDefaults::bookStyle() { return int(wf::Defaults::standard().integerForKey(QStringLiteral("BookStyle"))); }

void CPrefDefaults::setBookStyle(int style, QObject* sender)
{
    wf::Defaults::standard().setInteger(QStringLiteral("BookStyle"), style);
    g_pageStyle = style;
    wf::Notify::post(QStringLiteral("MA_Notify_StyleChange"), sender, {{QStringLiteral("style"), style}});
}

int CPrefDefaults::currentPageStyle() { return g_pageStyle; }

namespace {

// The page and text colours of the four page styles; book.css paints the
// same (html.wfl_colorN).
struct PageStyleColors {
    QColor page;
    QColor text;
};

const PageStyleColors& pageStyleColors(int style)
{
    static const PageStyleColors colors[4] = {{QColor(0xff, 0xff, 0xff), QColor(0x00, 0x00, 0x00)},
                                              {QColor(0xf4, 0xec, 0xd8), QColor(0x4b, 0x3b, 0x28)},
                                              {QColor(0xdc, 0xea, 0xd8), QColor(0x1f, 0x2e, 0x1f)},
                                              {QColor(0x1d, 0x1d, 0x1f), QColor(0xcf, 0xcf, 0xcf)}};
    return colors[style >= 0 && style < 4 ? style : 0];
}

} // namespace

QColor CPrefDefaults::pageColorOfStyle(int style) { return pageStyleColors(style).page; }

QColor CPrefDefaults::textColorOfStyle(int style) { return pageStyleColors(style).text; }

QString textFontNameAtIndex(int index)
{
    // The custom slot (8) stands on the last built-in font; past the list
    // there is no font to name.
    if (index <= 0 || index > kFontCount)
        return QStringLiteral("Default");
    return QString::fromLatin1(kFonts[index - 1]);
}

QString textFontFamily(const QString& name)
{
    static const struct {
        const char* stored;
        const char* family;
    } families[] = {{"Palatino-Roman", "Palatino"},       {"TimesNewRomanPSMT", "Times New Roman"},
                    {"ArialMT", "Arial"},                 {"HelveticaNeue", "Helvetica Neue"},
                    {"LucidaGrande", "Lucida Grande"}};
    for (const auto& f : families)
        if (name == QLatin1String(f.stored))
            return QString::fromLatin1(f.family);
    return name;
}

QString textFontShownFamily(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String("Default"))
        return name;
    const QString family = textFontFamily(name);
    static QHash<QString, QString> shown;
    auto found = shown.constFind(family);
    if (found != shown.cend())
        return *found;
    QString installed = family;
    // The installed families themselves (hasFamily would take an alias the
    // font configuration knows for one that is installed).
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        // The font configuration's match for the name (its aliases first:
        // a serif for Georgia, a sans for Verdana).
        QFont wanted(family);
        wanted.setStyleHint(QFont::AnyStyle, QFont::PreferMatch);
        // A family installed from two foundries is named "P052 [urw]";
        // pages know it by its family name alone.
        QString matched = QFontInfo(wanted).family();
        if (const qsizetype foundry = matched.lastIndexOf(QLatin1String(" ["));
            foundry > 0 && matched.endsWith(QLatin1Char(']')))
            matched.truncate(foundry);
        if (!matched.isEmpty())
            installed = matched;
    }
    shown.insert(family, installed);
    return installed;
}

QString textFontMenuTitle(int index)
{
    const QString family = textFontFamily(textFontNameAtIndex(index));
    const QString shown = textFontShownFamily(family);
    if (shown.compare(family, Qt::CaseInsensitive) == 0)
        return family;
    //: A reading font that is not installed, and the one shown in its place.
    return QCoreApplication::translate("CPrefDefaults", "%1 (shown as %2)").arg(family, shown);
}

int textFontIndexOfName(const QString& name)
{
    if (name == QLatin1String("Default"))
        return 0;
    for (int i = 0; i < kFontCount; ++i)
        if (name == QLatin1String(kFonts[i]))
            return i + 1;
    return -1;
}

QString textFontName()
{
    const QString v = wf::Defaults::standard().stringForKey(QStringLiteral("CPrefTextFont"));
    return v.isEmpty() ? QStringLiteral("Default") : v;
}

bool setTextFontName(const QString& name)
{
    if (name == textFontName())
        return false;
    wf::Defaults::standard().setString(QStringLiteral("CPrefTextFont"), name);
    return true;
}

QString customTextFontName() { return wf::Defaults::standard().stringForKey(QStringLiteral("CPrefTextFontCustom")); }
bool setCustomTextFontName(const QString& name) { return storeIfChanged(QStringLiteral("CPrefTextFontCustom"), name); }
QString customTextFontDesc() { return wf::Defaults::standard().stringForKey(QStringLiteral("CPrefTextFontDescCustom")); }
bool setCustomTextFontDesc(const QString& desc) { return storeIfChanged(QStringLiteral("CPrefTextFontDescCustom"), desc); }

void setPendingCloudSwitch(bool on) { g_pendingCloud = on ? 1 : 0; }
int pendingCloudSwitch() { return g_pendingCloud; }
void resetPendingCloudSwitch() { g_pendingCloud = -1; }
bool isNotesSyncCloudOn() { return wf::Defaults::standard().boolForKey(QStringLiteral("CNotesSyncCloud")); }

void migrateStyleAndFontDefaults()
{
    g_pageStyle = CPrefDefaults::bookStyle();
    auto& d = wf::Defaults::standard();
    // An index past the built-in fonts names none of them: it is dropped,
    // never used to look one up.
    const qint64 legacy = d.integerForKey(QStringLiteral("CDuduDIFirstFontMode"));
    if (legacy > 0) {
        if (legacy <= kFontCount)
            setTextFontName(textFontNameAtIndex(int(legacy)));
        d.removeObjectForKey(QStringLiteral("CDuduDIFirstFontMode"));
    }
}
