/*
 * Loads the bundled font files once and turns a face name and size into a QFont. Registration
 * fills a table from face name to the family and weight to ask Qt for, and font() reads that
 * table, registering first if nobody has. One mutex covers both the table and the once-only flag.
 */
#include "app/core/views/AppFonts.h"
#include "platform/foundation/Log.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>

namespace velmora::appfonts {

namespace {

struct Face {
    QString family;
    QFont::Weight weight = QFont::Normal;
};

QMutex mutex;
QHash<QString, Face> faces;
bool registered = false;

} // namespace

void registerFonts() {
    QMutexLocker lock(&mutex);
    if (registered)
        return;
    // Set before loading, so a face that fails is not tried again on later calls.
    registered = true;
    const struct {
        const char* name;
        QFont::Weight weight;
    } named[] = {{"Teodor-Light", QFont::Light},
                 {"TTHoves-Regular", QFont::Normal},
                 {"TTHoves-Medium", QFont::Medium}};
    for (const auto& n : named) {
        const QString name = QString::fromLatin1(n.name);
        // Qt gives -1 for a font it cannot load, and the family list for that id is empty.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/app/fonts/%1.ttf").arg(name));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            Log::console(QStringLiteral("font %1 could not be loaded; the default face stands in")
                             .arg(QLatin1String(n.name)));
            continue;
        }
        // Keyed by our name but holding the family the font file itself reports, since the two may
        // differ.
        faces.insert(name, Face{families.first(), n.weight});
    }
    // QML that names a face as a family ("font.family: 'Teodor-Light'") gets the face standing in for it.
    QFont::insertSubstitutions(QStringLiteral("Teodor-Light"),
                               {QStringLiteral("Yrsa Light"), QStringLiteral("Yrsa")});
    QFont::insertSubstitution(QStringLiteral("TTHoves-Regular"), QStringLiteral("Manrope"));
    QFont::insertSubstitutions(QStringLiteral("TTHoves-Medium"),
                               {QStringLiteral("Manrope Medium"), QStringLiteral("Manrope")});
}

QFont font(const QString& name, qreal size) {
    // Must come before the lock below: registerFonts takes the same non-recursive mutex and would
    // deadlock inside it.
    registerFonts();
    QFont f = QGuiApplication::font();
    {
        QMutexLocker lock(&mutex);
        if (auto it = faces.constFind(name); it != faces.constEnd()) {
            f = QFont(it->family);
            f.setWeight(it->weight);
        }
    }
    // Qt needs a pixel size above zero, so 0.3, which rounds to 0, becomes 1; 13.5 becomes 14.
    f.setPixelSize(qMax(1, qRound(size)));
    return f;
}

} // namespace velmora::appfonts
