#pragma once

#include <QtGlobal>

// SQLite's variable-length integers, as its file format writes them: one to nine bytes, seven
// bits from each byte but the ninth, which gives all eight, most significant bits first.
struct SqliteVarint {
    // Reads the integer at `at`, moving `at` past it; false when it would run past `end`.
    static bool Read(const unsigned char*& at, const unsigned char* end, quint64& value)
    {
        if (at != end && *at < 0x80) {
            value = *at++;
            return true;
        }
        quint64 read = 0;
        for (int i = 0; i < 8; ++i) {
            if (at == end)
                return false;
            const unsigned char byte = *at++;
            read = (read << 7) | (byte & 0x7f);
            if ((byte & 0x80) == 0) {
                value = read;
                return true;
            }
        }
        if (at == end)
            return false;
        value = (read << 8) | *at++;
        return true;
    }
};
