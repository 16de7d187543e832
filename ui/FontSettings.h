#pragma once

#include <QCoreApplication>
#include <QString>
#include <QVariantMap>

class QFont;

// A stored font (Name, Height, Charset, Color, Style) as the layout gives it, turned into a
// QFont. Height -11 means 11 pixels; a family the system lacks falls back to its sans-serif.
class FontSettings {
    Q_DECLARE_TR_FUNCTIONS(FontSettings)

public:
    // Raises Exception naming `owner` and the setting when `settings` holds an unknown key or
    // a value of the wrong kind.
    static void Check(const QVariantMap& settings, const QString& owner);
    // `base` with the stored settings applied; unknown keys are left to Check.
    static QFont Apply(const QVariantMap& settings, const QFont& base);
};
