#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Full Unicode case folding, the one notion of "ignoring case" that locate uses on both the
// field's text and the key ("Straße" and "STRASSE" fold alike).
class CaseFold {
public:
    // What folding means in this build: the Unicode version of ICU's data and the version of our
    // own rules around it. Anything kept folded is valid only under the same version.
    static QByteArray Version();
    // For tests: makes Version() give `version`, as a build whose folding differs would, until
    // called again with an empty one.
    static void SetVersionForTesting(const QByteArray& version);
    static QString Fold(QStringView text);
    // The folded text in UTF-8: byte order is code-point order, so prefixes and sorting work
    // on the bytes.
    static QByteArray FoldToUtf8(QStringView text);
    // Appends FoldToUtf8(text) to `out`: a scan that reuses one buffer folds without allocating.
    static void AppendFoldedUtf8(QStringView text, QByteArray& out);
};
