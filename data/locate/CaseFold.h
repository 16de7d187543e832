#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Full Unicode case folding, the one notion of "ignoring case" that locate uses on both the
// field's text and the key ("Straße" and "STRASSE" fold alike).
class CaseFold {
public:
    static QString Fold(QStringView text);
    // The folded text in UTF-8: byte order is code-point order, so prefixes and sorting work
    // on the bytes.
    static QByteArray FoldToUtf8(QStringView text);
    // Appends FoldToUtf8(text) to `out`: a scan that reuses one buffer folds without allocating.
    static void AppendFoldedUtf8(QStringView text, QByteArray& out);
};
