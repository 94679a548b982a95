#ifndef FOREIGNPLUGIN_H
#define FOREIGNPLUGIN_H

#include <QtCore/QObject>
#include <QtCore/QtPlugin>

class ForeignInterface
{
public:
    virtual ~ForeignInterface() = default;
    virtual int answer() const = 0;
};
Q_DECLARE_INTERFACE(ForeignInterface, "ForeignInterface/2.0")

// A Qt plug-in of another interface: a host of page plug-ins must refuse it.
class ForeignPlugin : public QObject, public ForeignInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ForeignInterface/2.0")
    Q_INTERFACES(ForeignInterface)
public:
    int answer() const override { return 42; }
};

#endif // FOREIGNPLUGIN_H
