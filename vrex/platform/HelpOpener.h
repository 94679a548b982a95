#ifndef VREX_HELPOPENER_H
#define VREX_HELPOPENER_H

#include <QString>
#include <QUrl>

#include <functional>

// Opens the help document in the desktop's viewer.
class HelpOpener
{
public:
    virtual ~HelpOpener() = default;
    virtual void open(const QString &path) = 0;
};

// QDesktopServices, never as root: a viewer started by root would run with its rights.
class DesktopHelpOpener : public HelpOpener
{
public:
    DesktopHelpOpener();
    void open(const QString &path) override;

    void setEffectiveUid(std::function<uint()> uid) { m_uid = std::move(uid); }
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { m_open = std::move(opener); }

private:
    std::function<uint()> m_uid;
    std::function<bool(const QUrl &)> m_open;
};

#endif
