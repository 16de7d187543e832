#pragma once

#include <QCoreApplication>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Full Unicode case folding, the one notion of "ignoring case" that locate uses on both the
// field's text and the key ("Straße" and "STRASSE" fold alike).
class CaseFold {
    Q_DECLARE_TR_FUNCTIONS(CaseFold)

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
    // How much of `text`, in UTF-16 units and whole code points, a prefix match of `foldedKey`
    // (as FoldToUtf8 gives it) covers: the shortest beginning whose fold begins with the key, so
    // a key that ends inside a letter's fold ("stras" in "Straße") covers that letter. -1 when
    // the fold of `text` does not begin with the key.
    static qsizetype FoldedPrefixLength(QStringView text, QByteArrayView foldedKey);
};
