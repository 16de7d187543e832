/*
 * Checks a stored font's settings and lays them over a base QFont. Check throws at the first
 * setting it refuses, while Apply throws nothing itself and passes over what it cannot use, so
 * settings need to go through Check first for a mistake to be reported. Charset and Color are
 * accepted by Check but change nothing in the QFont.
 */
#include "ui/FontSettings.h"

#include "core/Exception.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include <cstdlib>

namespace {
const QStringList knownKeys{QStringLiteral("Name"), QStringLiteral("Height"),
                            QStringLiteral("Charset"), QStringLiteral("Color"),
                            QStringLiteral("Style")};
const QStringList knownStyles{QStringLiteral("fsBold"), QStringLiteral("fsItalic"),
                              QStringLiteral("fsUnderline"), QStringLiteral("fsStrikeOut")};

void applyFamily(QFont& font, const QString& family)
{
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        font.setFamily(family);
        return;
    }
    // The SansSerif hint guides Qt's font matching should this family have no match either.
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setStyleHint(QFont::SansSerif);
}

void applyStyle(QFont& font, const QStringList& styles)
{
    // Each attribute is set either way, so a bold base font turns regular when Style is absent or
    // lacks fsBold.
    font.setBold(styles.contains(QStringLiteral("fsBold")));
    font.setItalic(styles.contains(QStringLiteral("fsItalic")));
    font.setUnderline(styles.contains(QStringLiteral("fsUnderline")));
    font.setStrikeOut(styles.contains(QStringLiteral("fsStrikeOut")));
}
} // namespace

void FontSettings::Check(const QVariantMap& settings, const QString& owner)
{
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (!knownKeys.contains(it.key()))
            throw Exception(tr("%1: unknown font setting \"%2\"").arg(owner, it.key()));
    }
    if (settings.contains(QStringLiteral("Height"))) {
        const QVariant height = settings.value(QStringLiteral("Height"));
        bool isNumber = false;
        // toInt gives 0 for text that is no number as well as for a real 0, and both are refused;
        // the text "-11" passes.
        if (height.toInt(&isNumber) == 0 || !isNumber)
            throw Exception(tr("%1: font height \"%2\" is not a non-zero number")
                                .arg(owner, height.toString()));
    }
    // An absent Style gives an empty list and passes.
    const QStringList styles = settings.value(QStringLiteral("Style")).toStringList();
    for (const QString& style : styles) {
        if (!knownStyles.contains(style))
            throw Exception(tr("%1: unknown font style \"%2\"").arg(owner, style));
    }
}

QFont FontSettings::Apply(const QVariantMap& settings, const QFont& base)
{
    QFont font = base;
    if (settings.contains(QStringLiteral("Name")))
        applyFamily(font, settings.value(QStringLiteral("Name")).toString());
    // Negative heights are character heights in pixels; positive ones include the internal
    // leading, which a pixel size approximates closely enough at these sizes.
    if (const int height = settings.value(QStringLiteral("Height")).toInt(); height != 0)
        font.setPixelSize(std::abs(height));
    applyStyle(font, settings.value(QStringLiteral("Style")).toStringList());
    return font;
}
