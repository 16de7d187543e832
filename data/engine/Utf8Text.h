#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>

// UTF-8 as stored, turned into a QString with nothing left out. QString::fromUtf8 drops a
// leading byte order mark; stored text has no byte order, so U+FEFF there is an ordinary
// character and stays. Invalid bytes become U+FFFD, as QString makes them.
class Utf8Text {
public:
    static QString Decode(QByteArrayView utf8)
    {
        QString text = QString::fromUtf8(utf8);
        if (utf8.startsWith("\xEF\xBB\xBF"))
            text.prepend(QChar(0xFEFF));
        return text;
    }
};
