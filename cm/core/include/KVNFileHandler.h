#ifndef KVNFILEHANDLER_H
#define KVNFILEHANDLER_H

#include "cmcore_global.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class QSaveFile;

// Writes a text file line by line, whole or not at all: nothing appears at the path until close()
// succeeds, and an existing file there stays untouched until then. Lines are UTF-8, each ended by
// CR LF. Appending to an existing file is not offered.
class CMCORE_EXPORT KVNFileHandler : public QObject
{
    Q_OBJECT

public:
    explicit KVNFileHandler(QObject *parent = nullptr);
    ~KVNFileHandler() override;

    // Starts a new file at path, with a UTF-8 byte-order mark first when withBom. False when the
    // file cannot be created. A file still open is discarded first.
    bool open(const QString &path, bool withBom);
    // False when no file is open or the line could not be written.
    bool writeLine(const QString &text);
    // Discards every line written since open(); the byte-order mark stays.
    bool reset();
    // Commits the file; false when it could not be written whole (the old file then stays).
    bool close();
    bool isOpen() const;
    // Why the last open, write or close failed, as the system said it; empty when none did.
    QString errorString() const { return m_error; }

private:
    bool start();

    std::unique_ptr<QSaveFile> m_file;
    QString m_path;
    bool m_withBom = false;
    bool m_failed = false;
    QString m_error;
};

#endif // KVNFILEHANDLER_H
