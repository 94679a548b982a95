// A page plug-in for the start-up figure: one page with a title and twenty labels, handed to the
// panel its file name's number picks. The first copy also stamps the main dialog's onShow() into
// BENCH_SHOW_FILE and closes the application, as a user's first look would end a start-up.
#include <CCreateObject.h>
#include <CDialog.h>
#include <CLabel.h>
#include <CPluginBase.h>
#include <CSingleButton.h>
#include <CZULWidget.h>
#include <MessageCenter.h>

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <dlfcn.h>

namespace {
// "libbenchpage07.so" gives 7.
int ownNumber()
{
    // dladdr() is given an address inside this library and reports the file it was loaded from, so
    // copies of one binary can tell themselves apart by name. A failed lookup gives 0.
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<void *>(&ownNumber), &info) || !info.dli_fname)
        return 0;
    // Only the last suffix is cut off, then the last two characters are read as a number: "07"
    // gives 7, and anything that is no number gives 0.
    const QString name = QFileInfo(QFile::decodeName(info.dli_fname)).completeBaseName();
    return name.right(2).toInt();
}
} // namespace

// init() must run before combine(): it builds the button and its page, and combine() hands that
// button to the main window.
class BenchPagePlugin : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    void init() override
    {
        // Padding to two digits keeps the object names distinct for each copy: number 7 gives
        // BENCH07.
        const QString prefix = QStringLiteral("BENCH%1").arg(m_number, 2, 10, QLatin1Char('0'));
        m_button = new CSingleButton(prefix + QStringLiteral("_BUTTON"), nullptr);
        m_button->setText(prefix);
        m_button->resize(140, 28);
        auto *page = new CZULWidget(prefix + QStringLiteral("_PAGE"), nullptr);
        page->resize(600, 380);
        for (int i = 0; i < 20; ++i) {
            auto *label = new CLabel(QStringLiteral("%1_LABEL_%2").arg(prefix).arg(i), nullptr, page);
            // Four columns and five rows: label 19 sits at x 20 + 3 * 140 = 440 and y 60 + 4 * 28
            // = 172, still inside the page.
            label->setGeometry(20 + (i % 4) * 140, 60 + (i / 4) * 28, 130, 24);
            label->setTextID(QStringLiteral("IDS_APP_NAME"));
        }
        m_button->setWidget(page);
        globalControlList()->insert(m_button->objectName(), m_button);
    }
    void loadLanguage() override {}
    QString getGUIFileName() override { return QString(); }
    QString pluginName() override { return QString(); }
    void combine() override
    {
        CDataValue data;
        // Numbers wrap over five panels, so copies 2 and 7 share panel 2.
        data.addressMapSet("Index", m_number % 5);
        // The button travels as a bare address; CMainDialog::addModuleWidget() reads it back as a
        // QWidget pointer.
        data.addressMapSet("Button", static_cast<const void *>(m_button));
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", &data);
        auto *dialog = qobject_cast<CDialog *>(globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN")));
        if (m_number != 0 || !dialog)
            return;
        connect(dialog, &CDialog::onShow, this, [] {
            QFile stamp(qEnvironmentVariable("BENCH_SHOW_FILE"));
            if (stamp.open(QIODevice::WriteOnly))
                stamp.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
            // The zero timer puts the close off until control is back in the event loop, after the
            // onShow() handlers have returned.
            QTimer::singleShot(0, [] {
                MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_HUBCONTROLLER_CLOSE");
            });
        });
    }

private:
    int m_number = ownNumber();
    CSingleButton *m_button = nullptr;
};

#include "BenchPagePlugin.moc"
