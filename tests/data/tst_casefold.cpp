/*
 * Holds three ways of folding letter case to one another. One table of text and fold pairs drives
 * both CaseFold::Fold and CaseFold::FoldToUtf8. FoldToUtf8 then serves as the reference for
 * Utf8Folder, which takes UTF-8 and stops at a byte limit, and it also makes the keys for
 * FoldedPrefixLength. A wrong expectation about FoldToUtf8 would therefore show up in the later
 * tests as well.
 */
#include "data/engine/Utf8Text.h"
#include "data/locate/CaseFold.h"
#include "data/locate/Utf8Folder.h"

#include <QTest>

class CaseFoldTest : public QObject {
    Q_OBJECT

private slots:
    void fold_data();
    void fold();
    // Qt Test takes the rows of a test from the slot of the same name ending in _data, so
    // forwarding to fold_data() checks a row added there in both forms.
    void utf8IsTheFoldedTextEncoded_data() { fold_data(); }
    void utf8IsTheFoldedTextEncoded();
    void appendKeepsWhatTheBufferHeld();
    void loneSurrogateEncodesAsReplacement();
    void longTextFoldsWhole();
    void prefixCoversWholeLetters_data();
    void prefixCoversWholeLetters();
    void folderGivesTheFoldsFirstBytes_data();
    void folderGivesTheFoldsFirstBytes();
};

void CaseFoldTest::fold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("ASCII upper and lower")
        << QStringLiteral("Acme Trading Co. 42") << QStringLiteral("acme trading co. 42");
    // A fold can be longer than its text: the six letters of "Straße" give the seven of "strasse".
    QTest::newRow("sharp s expands") << QStringLiteral("Straße") << QStringLiteral("strasse");
    QTest::newRow("double S") << QStringLiteral("STRASSE") << QStringLiteral("strasse");
    QTest::newRow("capital sharp s") << QStringLiteral("GROẞ") << QStringLiteral("gross");
    // All three sigmas fold to σ wherever they stand, so "ΟΔΟΣ" ends in σ and not in the final
    // form ς.
    QTest::newRow("final sigma") << QStringLiteral("ς") << QStringLiteral("σ");
    QTest::newRow("small sigma") << QStringLiteral("σ") << QStringLiteral("σ");
    QTest::newRow("capital sigma") << QStringLiteral("ΟΔΟΣ") << QStringLiteral("οδοσ");
    // The dot survives as U+0307 after a plain i, so this one letter becomes two UTF-16 units and
    // differs from the fold of "I".
    QTest::newRow("dotted capital I") << QStringLiteral("İzmir") << QStringLiteral("i\u0307zmir");
    QTest::newRow("dotless small i stays") << QStringLiteral("ı") << QStringLiteral("ı");
    QTest::newRow("plain I") << QStringLiteral("I") << QStringLiteral("i");
    QTest::newRow("plain i") << QStringLiteral("i") << QStringLiteral("i");
    QTest::newRow("title-case dz") << QStringLiteral("ǅemal") << QStringLiteral("ǆemal");
    QTest::newRow("capital DZ") << QStringLiteral("Ǆ") << QStringLiteral("ǆ");
    QTest::newRow("small dz") << QStringLiteral("ǆ") << QStringLiteral("ǆ");
    // Folding does not compose: E with U+0301 stays two characters, while É in the next row stays
    // one, so the two spellings of the word have different folds.
    QTest::newRow("combining acute stays after its base")
        << QStringLiteral("E\u0301LAN") << QStringLiteral("e\u0301lan");
    QTest::newRow("precomposed accent") << QStringLiteral("ÉLAN") << QStringLiteral("élan");
    QTest::newRow("small accent") << QStringLiteral("é") << QStringLiteral("é");
    QTest::newRow("accented Latin mix")
        << QStringLiteral("ÅNGSTRÖM Øre Çà") << QStringLiteral("ångström øre çà");
    QTest::newRow("CJK unchanged")
        << QStringLiteral("台北市信義區") << QStringLiteral("台北市信義區");
    QTest::newRow("ASCII head then non-ASCII")
        << QStringLiteral("ABC Straße") << QStringLiteral("abc strasse");
    // The greatest growth in this table: one UTF-16 unit gives three, and its two UTF-8 bytes give
    // six, so room reckoned from the input's length would be too small.
    QTest::newRow("one unit becomes three")
        << QStringLiteral("ΐ") << QStringLiteral("\u03B9\u0308\u0301");
    // U+10400 takes two surrogates in UTF-16. Folding unit by unit would find no case in either
    // half and leave the letter as it was.
    QTest::newRow("supplementary plane")
        << QStringLiteral("\U00010400") << QStringLiteral("\U00010428");
    QTest::newRow("emoji unchanged")
        << QStringLiteral("\U0001F600 OK") << QStringLiteral("\U0001F600 ok");
}

void CaseFoldTest::fold()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(CaseFold::Fold(text), folded);
}

void CaseFoldTest::utf8IsTheFoldedTextEncoded()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(CaseFold::FoldToUtf8(text), folded.toUtf8());
}

void CaseFoldTest::appendKeepsWhatTheBufferHeld()
{
    QByteArray buffer("kept|");
    CaseFold::AppendFoldedUtf8(u"ÉLAN", buffer);
    // The second append starts after a two-byte é and brings a letter that expands, so an end
    // position counted in letters would overwrite or leave a gap.
    CaseFold::AppendFoldedUtf8(u"|Straße", buffer);
    QCOMPARE(buffer, QStringLiteral("kept|élan|strasse").toUtf8());
}

void CaseFoldTest::loneSurrogateEncodesAsReplacement()
{
    // The high surrogate is followed by B, which cannot complete a pair. It must turn into U+FFFD,
    // the bytes EF BF BD, without swallowing the B, which still folds.
    const QString text = QStringLiteral("A") + QChar(0xD800) + QStringLiteral("B");
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape \xBD.
    QCOMPARE(CaseFold::FoldToUtf8(text), QByteArray("a\xEF\xBF\xBD"
                                                    "b"));
}

void CaseFoldTest::longTextFoldsWhole()
{
    // Longer than any stack buffer the folding may use.
    const QString text = QStringLiteral("ÄSS").repeated(5000);
    // The text is 15000 UTF-16 units long and its fold 20000 bytes, as ä takes two bytes and each
    // s one.
    QCOMPARE(CaseFold::Fold(text), QStringLiteral("äss").repeated(5000));
    QCOMPARE(CaseFold::FoldToUtf8(text), QStringLiteral("äss").repeated(5000).toUtf8());
}

// Every byte value around 'A' to 'Z', and text that leaves ASCII at or beside each multiple of
// eight bytes, where a folder taking ASCII a word at a time turns from words to single bytes.
void CaseFoldTest::folderGivesTheFoldsFirstBytes_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("maxBytes");
    // Padded with capitals from 44 bytes to 64, so the filling has to be folded too and a folder
    // that stops early shows.
    const QByteArray sixtyFour =
        QByteArray("The Quick Brown Fox Jumps Over The Lazy Dog!").leftJustified(64, 'X');
    QTest::newRow("empty") << QByteArray() << 64;
    // The bytes @, [, ` and { stand right beside A, Z, a and z, so a range check that is off by
    // one changes one of them.
    QTest::newRow("bytes around the capitals") << QByteArray("@AZ[`az{\x7F\x01 ~?_^]") << 64;
    QTest::newRow("seven ASCII bytes") << QByteArray("ABCDEFG") << 64;
    QTest::newRow("eight ASCII bytes") << QByteArray("ABCDEFGH") << 64;
    QTest::newRow("nine ASCII bytes") << QByteArray("ABCDEFGHI") << 64;
    QTest::newRow("sixteen ASCII bytes") << QByteArray("MacLeod Instrum.") << 64;
    QTest::newRow("exactly the most bytes") << sixtyFour << 64;
    QTest::newRow("longer than the most bytes") << sixtyFour + "TAIL" << 64;
    QTest::newRow("ASCII cut short") << QByteArray("Golden Harbor Trading") << 10;
    QTest::newRow("ASCII cut at a word") << QByteArray("Golden Harbor Trading") << 8;
    // Seven ASCII bytes put the two bytes of ß at offsets 7 and 8, on both sides of the first
    // eight-byte boundary. The next two rows start it at offsets 8 and 9.
    QTest::newRow("sharp s after seven") << QStringLiteral("SCHAEFEß KG").toUtf8() << 64;
    QTest::newRow("sharp s after eight") << QStringLiteral("SCHAEFERß KG").toUtf8() << 64;
    QTest::newRow("sharp s after nine") << QStringLiteral("SCHAEFERSß KG").toUtf8() << 64;
    QTest::newRow("accent ending nine bytes") << QStringLiteral("ABCDEFGé").toUtf8() << 64;
    QTest::newRow("accent ending ten bytes") << QStringLiteral("ABCDEFGHé").toUtf8() << 64;
    QTest::newRow("accent between words")
        << QStringLiteral("Schäfer & Söhne Handelsgesellschaft").toUtf8() << 64;
    // Four bytes in, twelve out: the output runs far ahead of the input.
    QTest::newRow("short value whose fold triples") << QStringLiteral("ΐΐ").toUtf8() << 64;
    QTest::newRow("non-ASCII first") << QStringLiteral("Ärger GmbH").toUtf8() << 64;
    // The fold "abcdefgss" is exactly nine bytes, so both letters of the expansion must still fit.
    QTest::newRow("expanding letter at the cut") << QStringLiteral("ABCDEFGß").toUtf8() << 9;
    QTest::newRow("non-ASCII past the cut") << QStringLiteral("ABCDEFGHIJ Ä").toUtf8() << 8;
    // C3 opens a two-byte sequence that the bracket does not continue. The expected bytes come
    // from Utf8Text::Decode, so the folder has to treat malformed input just as the decoder does.
    QTest::newRow("malformed after ASCII") << QByteArray("ABCDEFGHIJ\xC3(XYZ") << 64;
    QTest::newRow("malformed first") << QByteArray("\xFF"
                                                   "ABCDEFGHIJ")
                                     << 64;
    QTest::newRow("ASCII after CJK") << QStringLiteral("台北 ACME Trading").toUtf8() << 64;
    QTest::newRow("capitals then an accent in one word")
        << QStringLiteral("ABCÄDEFGHIJ").toUtf8() << 64;
    QTest::newRow("capitals at the end after accents") << QStringLiteral("ÄÖÜ XYZ").toUtf8() << 64;
    QTest::newRow("short tail ending in an accent") << QStringLiteral("ABCDEFGHIJé").toUtf8() << 64;
    // After the two bytes of ä there is room for seven more, less than a word of eight, so the
    // result must end at "äbcdefgh".
    QTest::newRow("word cut by the room") << QStringLiteral("ÄBCDEFGHIJKL").toUtf8() << 9;
    QTest::newRow("tail cut by the room") << QStringLiteral("ÄÖ XYZW").toUtf8() << 6;
    QTest::newRow("three-byte letters folding") << QStringLiteral("ⰀⰁ ⅠⅡ ＡＢＣ").toUtf8() << 64;
}

void CaseFoldTest::folderGivesTheFoldsFirstBytes()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, maxBytes);
    Utf8Folder folder;
    const QByteArrayView before("kept|");
    // The limit counts appended bytes alone: the five bytes already here must stay and take
    // nothing from maxBytes.
    Utf8Folder::Bytes out(before.begin(), before.end());
    folder.AppendFoldedPrefix(utf8, maxBytes, out);
    // The reference is folded whole and then cut by bytes, so "Golden Harbor Trading" with a limit
    // of 10 gives "golden har", and a cut may fall inside a character.
    const QByteArray folded = CaseFold::FoldToUtf8(Utf8Text::Decode(utf8));
    QCOMPARE(QByteArray(out.data(), qsizetype(out.size())), "kept|" + folded.left(maxBytes));
}

void CaseFoldTest::prefixCoversWholeLetters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    // Counts UTF-16 units of the unfolded text, not letters of the key or bytes; -1 means the key
    // does not match at the start, while an empty key matches with 0.
    QTest::addColumn<int>("covered");
    QTest::newRow("plain letters") << QStringLiteral("Smith") << QStringLiteral("SM") << 2;
    QTest::newRow("empty key") << QStringLiteral("Smith") << QString() << 0;
    QTest::newRow("ss typed, sharp s in the text")
        << QStringLiteral("Straße") << QStringLiteral("strass") << 5;
    // The key stops after the first s of the folded ß. A letter is covered whole or not at all, so
    // the answer is 5, the same as for "strass".
    QTest::newRow("key ends inside the sharp s")
        << QStringLiteral("Straße") << QStringLiteral("stras") << 5;
    QTest::newRow("sharp s typed, ss in the text")
        << QStringLiteral("STRASSE") << QStringLiteral("straß") << 6;
    // The key covers the i of the folded pair i and U+0307, and that is enough to take in the
    // whole İ.
    QTest::newRow("i typed, dotted capital I in the text")
        << QStringLiteral("İstanbul") << QStringLiteral("i") << 1;
    QTest::newRow("dotted capital I typed")
        << QStringLiteral("i\u0307stanbul") << QStringLiteral("İs") << 3;
    QTest::newRow("i typed, dotless i in the text")
        << QStringLiteral("ıspanak") << QStringLiteral("i") << -1;
    QTest::newRow("a pair of surrogates is one letter")
        << QStringLiteral("\U0001F600x") << QStringLiteral("\U0001F600") << 2;
    QTest::newRow("key longer than the text")
        << QStringLiteral("Sm") << QStringLiteral("smith") << -1;
    QTest::newRow("no match") << QStringLiteral("Jones") << QStringLiteral("sm") << -1;
}

void CaseFoldTest::prefixCoversWholeLetters()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(int, covered);
    // The key goes in already folded and encoded, the text as it stands.
    QCOMPARE(CaseFold::FoldedPrefixLength(text, CaseFold::FoldToUtf8(key)), covered);
}

QTEST_GUILESS_MAIN(CaseFoldTest)
#include "tst_casefold.moc"
