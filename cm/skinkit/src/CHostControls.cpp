/*
 * Fills the shared object factory with the control classes that can be created by name. It has to
 * run before the factory is asked for one of these classes, because createObject looks the name up
 * in the registered classes and builds the control through its meta-object.
 */
#include "CHostControls.h"

#include "CButton.h"
#include "CCalendarWidget.h"
#include "CCheckBox.h"
#include "CComboBox.h"
#include "CDateEdit.h"
#include "CDateTimeEdit.h"
#include "CDialog.h"
#include "CGroupBox.h"
#include "CLabel.h"
#include "CLineEdit.h"
#include "CListWidget.h"
#include "CMenu.h"
#include "CObjectFactory.h"
#include "CProgressBar.h"
#include "CRadioButton.h"
#include "CScrollBar.h"
#include "CSlider.h"
#include "CSpinBox.h"
#include "CTabWidget.h"
#include "CTabWidgetEx.h"
#include "CTableWidget.h"
#include "CTextBrowser.h"
#include "CTextEdit.h"
#include "CTimeEdit.h"
#include "CToolButton.h"
#include "CTreeWidget.h"
#include "CWidget.h"

void registerHostControls()
{
    // The pointer refers to a static object of the factory class, so it must not be deleted here.
    CObjectFactory *f = CObjectFactory::getInstance();
    // A class that is registered neither here nor elsewhere makes createObject log a warning and
    // return null, so a new control needs its own line.
    f->registerObject<CWidget>();
    f->registerObject<CDialog>();
    f->registerObject<CButton>();
    f->registerObject<CLabel>();
    f->registerObject<CComboBox>();
    f->registerObject<CTabWidgetEx>();
    f->registerObject<CCheckBox>();
    f->registerObject<CRadioButton>();
    f->registerObject<CGroupBox>();
    f->registerObject<CLineEdit>();
    f->registerObject<CTextEdit>();
    f->registerObject<CTextBrowser>();
    f->registerObject<CSpinBox>();
    f->registerObject<CDateTimeEdit>();
    f->registerObject<CDateEdit>();
    f->registerObject<CTimeEdit>();
    f->registerObject<CProgressBar>();
    f->registerObject<CCalendarWidget>();
    f->registerObject<CScrollBar>();
    f->registerObject<CSlider>();
    f->registerObject<CTabWidget>();
    f->registerObject<CListWidget>();
    f->registerObject<CTreeWidget>();
    f->registerObject<CTableWidget>();
    f->registerObject<CToolButton>();
    f->registerObject<CMenu>();
}
