// Reads one text per line, UTF-8 in hex, and prints the page counter's segment count for each.
#include "smscounter.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString text = QString::fromUtf8(QByteArray::fromHex(QByteArray::fromStdString(line)));
        std::printf("%d\n", getPacketNumber(text));
    }
    return 0;
}
