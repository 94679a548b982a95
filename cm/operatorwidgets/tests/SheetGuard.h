/*
 * Swaps in a Qt message handler that stores style-sheet parse complaints and passes other messages
 * on to the handler before it. Its state is static because Qt takes a plain function, so only one
 * guard may live at a time.
 */
#ifndef SHEETGUARD_H
#define SHEETGUARD_H

#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

// Collects Qt's own style-sheet parser complaints while it lives.
class SheetGuard
{
public:
    SheetGuard() { s_messages.clear(); s_previous = qInstallMessageHandler(&SheetGuard::handler); }
    ~SheetGuard() { qInstallMessageHandler(s_previous); }
    QStringList parseErrors() const { return s_messages; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.contains(QLatin1String("Could not parse")))
            s_messages << message;
        else if (s_previous)
            s_previous(type, context, message);
    }
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

#endif // SHEETGUARD_H
