/*
 * Gives tests the control headers through one include, the class names of the creatable controls,
 * and a way to register the model views with the object factory.
 */
#ifndef ALLCONTROLS_H
#define ALLCONTROLS_H

#include <CButton.h>
#include <CCalendarWidget.h>
#include <CCheckBox.h>
#include <CComboBox.h>
#include <CDateEdit.h>
#include <CDateTimeEdit.h>
#include <CDialog.h>
#include <CGroupBox.h>
#include <CHostControls.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CListView.h>
#include <CListWidget.h>
#include <CMenu.h>
#include <CObjectFactory.h>
#include <CProgressBar.h>
#include <CRadioButton.h>
#include <CScrollBar.h>
#include <CSlider.h>
#include <CSpinBox.h>
#include <CTabWidget.h>
#include <CTabWidgetEx.h>
#include <CTableView.h>
#include <CTableWidget.h>
#include <CTextBrowser.h>
#include <CTextEdit.h>
#include <CTimeEdit.h>
#include <CToolButton.h>
#include <CTreeView.h>
#include <CTreeWidget.h>
#include <CWidget.h>

// The class names of every creatable control of the library.
inline QStringList creatableClassNames()
{
    // Written by hand, so a new creatable control has to be added here before tests that walk this
    // list can cover it. CListView, CTreeView and CTableView are the ones registerViews()
    // registers.
    return {"CWidget", "CDialog", "CButton", "CLabel", "CComboBox", "CTabWidgetEx", "CCheckBox",
            "CRadioButton", "CGroupBox", "CLineEdit", "CTextEdit", "CTextBrowser", "CSpinBox",
            "CDateTimeEdit", "CDateEdit", "CTimeEdit", "CProgressBar", "CCalendarWidget",
            "CScrollBar", "CSlider", "CTabWidget", "CListWidget", "CTreeWidget", "CTableWidget",
            "CListView", "CTreeView", "CTableView", "CToolButton", "CMenu"};
}

inline void registerViews()
{
    CObjectFactory *f = CObjectFactory::getInstance();
    f->registerObject<CListView>();
    f->registerObject<CTreeView>();
    f->registerObject<CTableView>();
}

#endif // ALLCONTROLS_H
