// The row model of the boxes, sorting and the reading pane.
#include "csmsmainwidget.h"
#include "smssendreport.h"

#include <CLogFile.h>
#include <CMutiLanguage.h>
#include <CTableWidget.h>
#include <CTextEdit.h>
#include <CTextFormat.h>

#include <QtWidgets/QAction>
#include <QtWidgets/QHeaderView>

namespace {

constexpr int kBoldWeight = 75;

void makeBold(QTableWidgetItem *item, int weight = kBoldWeight)
{
    // font() returns a copy, so the changed weight reaches the item only through setFont() below.
    QFont f = item->font();
    f.setWeight(weight);
    item->setFont(f);
}

QTableWidgetItem *textItem(const QString &text)
{
    return new QTableWidgetItem(text);
}

QTableWidgetItem *numberItem(int value)
{
    return new QTableWidgetItem(QString::number(value));
}

} // namespace

// The path is relative, so it resolves against the process's working directory. "Sim_Read" gives
// ./Skin/default/PictureResource/SMS_Client_Sim_Read.png.
QString CSmsMainWidget::iconPath(const char *name)
{
    return QStringLiteral("./Skin/default/PictureResource/SMS_Client_%1.png").arg(QLatin1String(name));
}

// Looks the icon up by name in a cache that lives as long as the process and is shared by every
// instance of the widget, so filling a long box builds each QIcon once. A name without a matching
// picture is cached as well and stays that way until restart.
QIcon CSmsMainWidget::stateIcon(const char *name)
{
    static QHash<QByteArray, QIcon> icons;
    auto it = icons.find(QByteArray(name));
    if (it == icons.end())
        it = icons.insert(QByteArray(name), QIcon(iconPath(name)));
    return *it;
}

// Gives an empty string for a null table, a row out of range or a cell without an item. Callers
// that go on to toInt() therefore read a missing cell as 0, which for a status is the same value
// as unread.
QString CSmsMainWidget::cellText(const CTableWidget *table, int row, int column)
{
    if (!table)
        return QString();
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

QString CSmsMainWidget::shownDateTime(const QString &stored)
{
    // "yyyy/MM/dd hh:mm:ss", the year possibly padded with blanks: no date when year, month and
    // day all read as zero.
    const auto field = [&stored](int at, int width) { return stored.mid(at, width).trimmed().toInt(); };
    // toInt() yields 0 for blanks and for text that is no number, so "   0/00/00 00:00:00" comes
    // back empty. All three fields must be zero: one non-zero field is enough to return the stored
    // text unchanged.
    if (stored.trimmed().isEmpty() || (field(0, 4) == 0 && field(5, 2) == 0 && field(8, 2) == 0))
        return QString();
    return stored;
}

// Builds the two-line text of the first cell, name above time, or the name alone when there is no
// date. refreshTableNumber() writes the same layout into existing rows, so a change to the format
// has to be made in both places.
QTableWidgetItem *CSmsMainWidget::nameTimeItem(const QString &number, const QString &dateTime)
{
    const QString name = GetSeveralNameByNumbers(number);
    const QString shown = shownDateTime(dateTime);
    return textItem(shown.isEmpty() ? name : QStringLiteral("%1\n%2").arg(name, shown));
}

// The position in cells is the column number, so every caller must list its items in the order of
// the Col constants. The table takes ownership of the items. Rows are filled cell by cell, which
// relies on the table not sorting itself while this runs.
void CSmsMainWidget::insertRow(CTableWidget *table, int row, const QVector<QTableWidgetItem *> &cells)
{
    table->insertRow(row);
    table->setRowHeight(row, RowHeight);
    for (int c = 0; c < cells.size(); ++c)
        table->setItem(row, c, cells.at(c));
}

// Adds one message as the top row. The status picks the table: 5 and 6 go to Reports whatever
// table was passed in, other values go to the given one. The outgoing argument then decides the
// icon family and whether the row gets an unread flag.
void CSmsMainWidget::InsertMessageToInboxorOutbox(CTableWidget *table, const TPageSmsItem &item, bool outgoing)
{
    const bool report = item.nStatus == 5 || item.nStatus == 6;
    CTableWidget *target = report ? m_pTables[Reports] : table;
    if (!target)
        return;
    QTableWidgetItem *name = nameTimeItem(item.strNumber, item.strDateTime);
    QVector<QTableWidgetItem *> cells = {name,
                                         textItem(item.strContent),
                                         textItem(item.strDateTime),
                                         numberItem(item.nRef),
                                         numberItem(item.nStatus),
                                         numberItem(item.nStorage),
                                         textItem(item.strNumber)};
    const bool sim = item.nStorage == 1;
    if (outgoing) {
        const bool unsent = item.nStatus == 3;
        name->setIcon(stateIcon(sim ? (unsent ? "Sim_Unsent" : "Sim_Sent") : (unsent ? "Unsent" : "Sent")));
    } else {
        const char *icon = sim ? (item.nStatus == 0 ? "Sim_Unread" : "Sim_Read")
                               : (item.nStatus == 0 ? "Unread" : "Read");
        // The report icons replace the one chosen just above, so a status report looks the same
        // whether its storage is 1 or not.
        if (item.nStatus == 5)
            icon = "Status_Report_Unread";
        else if (item.nStatus == 6)
            icon = "Status_Report_Read";
        name->setIcon(stateIcon(icon));
        const bool unread = item.nStatus == 0 || item.nStatus == 5;
        if (unread)
            makeBold(name);
        // This eighth cell exists on incoming rows only. Sort type 6 orders it descending, which
        // puts "1" for unread ahead of "0".
        cells.append(textItem(unread ? QStringLiteral("1") : QStringLiteral("0")));
    }
    // With 2 of 3 parts present the note is set; with 3 of 3, or a message of a single part, it is
    // not.
    if (item.nPartCount > 1 && item.nPartsPresent < item.nPartCount) {
        // Its text is only the parts that are here: the row says so, and the reading pane too.
        const QString note = CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_INCOMPLETE_MESSAGE")),
                                               {QString::number(item.nPartsPresent), QString::number(item.nPartCount)});
        name->setToolTip(note);
        // FormatContentText() takes the note for the reading pane from the tooltip of this very
        // cell, so it must stay on the content column.
        cells.at(ColContent)->setToolTip(note);
    }
    insertRow(target, 0, cells);
}

namespace {

// The icon of an archived or deleted row by its box type and status; null for none.
const char *storedIcon(int boxType, int status, bool &bold, bool inDeletedBox)
{
    // Cleared first so that the caller's flag is defined on every path, including those that
    // return null.
    bold = false;
    switch (boxType) {
    case 0:
        switch (status) {
        case 0: bold = true; return "Unread";
        case 1: return "Read";
        case 5: bold = true; return "Status_Report_Unread";
        case 6: return "Status_Report_Read";
        default: return nullptr;
        }
    case 1: return "Sent";
    case 2: return "Unsent";
    case 3: return "Draft";
    case 7: return "Sim_Sent";
    case 8: return "Sim_Unsent";
    case 6:
        if (status == 0) {
            // The only case that depends on the table: an unread row of box type 6 is bold among
            // the archived rows but not among the deleted ones.
            bold = !inDeletedBox;
            return "Sim_Unread";
        }
        return status == 1 ? "Sim_Read" : nullptr;
    default: return nullptr;
    }
}

} // namespace

// Puts an archived record on top of the Important table. The eighth cell holds the box type here,
// not an unread flag as in the inbox, which is why sortTable() has to be told when it is sorting
// this table.
void CSmsMainWidget::InsertItemtoArchivedBox(SMS_TABLE_INFO record, int boxType, int status, int storage)
{
    CTableWidget *table = m_pTables[Important];
    if (!table)
        return;
    QTableWidgetItem *name = nameTimeItem(record.Number, record.DateTime);
    bool bold = false;
    if (const char *icon = storedIcon(boxType, status, bold, false))
        name->setIcon(stateIcon(icon));
    if (bold)
        makeBold(name);
    insertRow(table, 0,
              {name, textItem(record.Content), textItem(record.DateTime), numberItem(record.nRef), numberItem(status),
               numberItem(storage), textItem(record.Number), numberItem(boxType)});
}

// Works like the archived variant, with the box type again in the eighth cell, and adds a ninth
// that carries the archived flag as "1" or "0", so the row still tells that the message had been
// archived.
void CSmsMainWidget::InsertItemtoDeleteBox(SMS_TABLE_INFO record, int boxType, int status, int storage,
                                           bool archived)
{
    CTableWidget *table = m_pTables[Deleted];
    if (!table)
        return;
    QTableWidgetItem *name = nameTimeItem(record.Number, record.DateTime);
    bool bold = false;
    if (const char *icon = storedIcon(boxType, status, bold, true))
        name->setIcon(stateIcon(icon));
    if (bold)
        makeBold(name);
    insertRow(table, 0,
              {name, textItem(record.Content), textItem(record.DateTime), numberItem(record.nRef), numberItem(status),
               numberItem(storage), textItem(record.Number), numberItem(boxType),
               textItem(archived ? QStringLiteral("1") : QStringLiteral("0"))});
}

// Adds at the bottom, unlike the other row builders, and writes storage 2 into every row. The
// table is used unchecked, so callers test it for null first.
void CSmsMainWidget::appendOutgoingRow(CTableWidget *table, const SMS_TABLE_INFO &record, int status,
                                       const char *icon)
{
    QTableWidgetItem *name = nameTimeItem(record.Number, record.DateTime);
    name->setIcon(stateIcon(icon));
    insertRow(table, table->rowCount(),
              {name, textItem(record.Content), textItem(record.DateTime), numberItem(record.nRef), numberItem(status),
               numberItem(2), textItem(record.Number)});
}

// Spreads the stored outgoing records over Deleted, Important and Sent. Nothing is cleared here,
// so the rows come on top of whatever the tables already hold.
void CSmsMainWidget::InitLocalOutbox(QVector<SMS_TABLE_INFO> list)
{
    QVector<SMS_TABLE_INFO> sequence;
    for (int boxType : {1, 2, 7, 8})
        GetEachBoxMessages(sequence, boxType, list);
    // Walking backwards makes up for inserting at row 0: records A, B, C go in as C, B, A and end
    // with A on top in Deleted and Important. Sent is appended to, so there they stand as C, B, A
    // until a sort is applied.
    for (int i = sequence.size() - 1; i >= 0; --i) {
        const SMS_TABLE_INFO &r = sequence.at(i);
        // Turns the box type into a row status: 2 and 8 become 3, which is shown as unsent, while
        // 1 and 7 become 2.
        const int status = (r.BoxType == 2 || r.BoxType == 8) ? 3 : 2;
        // Deleted is tested before archived, so a record with both marks appears once, in Deleted,
        // and passes its archived mark along.
        if (r.blDeleted)
            InsertItemtoDeleteBox(r, r.BoxType, status, 2, r.blArchived);
        else if (r.blArchived)
            InsertItemtoArchivedBox(r, r.BoxType, status, 2);
        else if (m_pTables[Sent])
            appendOutgoingRow(m_pTables[Sent], r, status, status == 3 ? "Unsent" : "Sent");
    }
}

void CSmsMainWidget::InitLocalDraftbox(QVector<SMS_TABLE_INFO> list)
{
    // Empties Drafts first, so loading the list again does not double its rows.
    ClearBox(m_pTables[Drafts], false);
    QVector<SMS_TABLE_INFO> drafts;
    GetEachBoxMessages(drafts, 3, list);
    for (int i = drafts.size() - 1; i >= 0; --i) {
        const SMS_TABLE_INFO &r = drafts.at(i);
        // The constants are box type 3, status 4 and storage 2. Status 4 is also what ClearBox()
        // looks for when it removes drafts only.
        if (r.blDeleted)
            InsertItemtoDeleteBox(r, 3, 4, 2, r.blArchived);
        else if (r.blArchived)
            InsertItemtoArchivedBox(r, 3, 4, 2);
        else if (m_pTables[Drafts])
            appendOutgoingRow(m_pTables[Drafts], r, 4, "Draft");
    }
}

// Both values must match, because the same reference can occur in two storages: with 7 in storage
// 1 and 7 in storage 2, a call with (7, 2) leaves the first row alone. Only the first match is
// removed; without a match nothing changes.
void CSmsMainWidget::DeleteRowByRef(CTableWidget *table, int reference, int storage)
{
    if (!table)
        return;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (cellText(table, row, ColRef).toInt() == reference && cellText(table, row, ColStorage).toInt() == storage) {
            table->removeRow(row);
            return;
        }
    }
}

void CSmsMainWidget::ClearBox(CTableWidget *table, bool draftsOnly)
{
    if (!table)
        return;
    if (!draftsOnly) {
        table->setRowCount(0);
    } else {
        // Goes from the bottom up because removeRow() moves the later rows up by one. Going down,
        // removing row 2 would bring row 3 into its place and the loop would skip it.
        for (int row = table->rowCount() - 1; row >= 0; --row) {
            if (cellText(table, row, ColStatus).toInt() == 4)
                table->removeRow(row);
        }
    }
    // Only a table that is not hidden is toggled; calling show() on a hidden one would bring up a
    // box that is not meant to be on screen.
    if (!table->isHidden()) {
        table->hide();
        table->show();
    }
}

// Rebuilds the first cell from the raw number and date columns, never from the text shown, so a
// name can turn back into a number as well as the reverse. Only the text is replaced: icon, bold
// font and tooltip stay. The rows are not sorted again.
void CSmsMainWidget::refreshTableNumber(CTableWidget *table)
{
    if (!table)
        return;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem *item = table->item(row, ColNameTime);
        if (!item)
            continue;
        const QString name = GetSeveralNameByNumbers(cellText(table, row, ColNumber));
        const QString shown = shownDateTime(cellText(table, row, ColDateTime));
        item->setText(shown.isEmpty() ? name : QStringLiteral("%1\n%2").arg(name, shown));
    }
}

// ---- sorting ----

int CSmsMainWidget::sortIndexOf(CTableWidget *table) const
{
    for (int i = 0; i < BoxCount; ++i) {
        if (m_pTables[i] == table)
            return i;
    }
    return BoxCount;  // the search results
}

void CSmsMainWidget::sortTable(CTableWidget *table, int type, bool storageOnBoxType)
{
    if (!table)
        return;
    switch (type) {
    // The cells hold plain text and are compared as such. That matches date order because the year
    // comes first and the fields have fixed widths.
    case 0: table->sortItems(ColDateTime, Qt::AscendingOrder); break;
    case 1: table->sortItems(ColDateTime, Qt::DescendingOrder); break;
    case 2: table->sortItems(ColNameTime, Qt::AscendingOrder); break;
    case 3: table->sortItems(ColNameTime, Qt::DescendingOrder); break;
    // Types 4 and 5 group by where a message is stored. Ordinary boxes use the storage column:
    // descending puts 2 before 1, the SIM value. Where the flag column holds the box type,
    // ascending puts 0 to 3 before the SIM types 6 to 8. Type 5 reverses both.
    case 4:
        if (storageOnBoxType)
            table->sortItems(ColFlag, Qt::AscendingOrder);
        else
            table->sortItems(ColStorage, Qt::DescendingOrder);
        break;
    case 5:
        if (storageOnBoxType)
            table->sortItems(ColFlag, Qt::DescendingOrder);
        else
            table->sortItems(ColStorage, Qt::AscendingOrder);
        break;
    case 6: table->sortItems(ColFlag, Qt::DescendingOrder); break;
    default: break;
    }
}

void CSmsMainWidget::SortTableItems()
{
    // The search results have no box number and use the slot after the last box, the same one
    // sortIndexOf() returns for them.
    const int place = m_blSearchMode ? BoxCount : m_nCurrentBox;
    CTableWidget *table = getCurTable(true);
    const QObject *s = sender();
    int type = -1;
    if (s == m_pActUnreadFirst)
        type = 6;
    else if (s == m_pActDateAsc)
        type = 0;
    else if (s == m_pActDateDesc)
        type = 1;
    else if (s == m_pActNameAsc)
        type = 2;
    else if (s == m_pActNameDesc)
        type = 3;
    else if (s == m_pActSimFirst)
        type = 5;
    else if (s == m_pActPcFirst)
        type = 4;
    // A sender that is none of the sort actions leaves type at -1 and changes nothing. BoxCount
    // itself is a valid place, so m_nSortType needs BoxCount + 1 entries.
    if (type < 0 || place < 0 || place > BoxCount)
        return;
    sortTable(table, type, m_nCurrentBox == Important || m_nCurrentBox == Deleted);
    // Remembered per table so that ResortCurTableByCurSortType() can apply the same order again
    // later.
    m_nSortType[place] = type;
}

// Repeats the order last chosen for this table. It works from the table passed in, not from the
// current box or the sender, so it also suits a table that is not the one on screen.
void CSmsMainWidget::ResortCurTableByCurSortType(CTableWidget *table)
{
    if (!table)
        return;
    const int place = sortIndexOf(table);
    sortTable(table, m_nSortType[place], table == m_pTables[Important] || table == m_pTables[Deleted]);
}

int CSmsMainWidget::rowOfSelection(CTableWidget *table) const
{
    if (table->rowCount() == 1)
        return 0;
    // selectedItems() lists cells, not rows, so only the name cell of a selected row counts. With
    // no such cell the result is row 0; with several, the last one listed wins. The table must not
    // be null.
    int row = 0;
    for (const QTableWidgetItem *item : table->selectedItems()) {
        if (item->column() == ColNameTime)
            row = item->row();
    }
    return row;
}

// Fills the reading pane by the number of selected rows: none gives the box title with its row
// count, one gives the message itself, and two or more leave the text empty, which clears the
// pane.
void CSmsMainWidget::FormatContentText(int selectedCount)
{
    CTableWidget *table = getCurTable(true);
    if (!table) {
        CLogFile("csmsmainwidget.cpp", "FormatContentText") << "SMS ERROR+++ FormatContentText: pCurTable is invalid";
        return;
    }
    if (!m_pContent)
        return;
    QString text;
    if (selectedCount == 0) {
        QString title;
        // Inbox and Sent have title strings of their own; other boxes borrow the heading of their
        // first column, and the title stays empty if there is no heading.
        if (m_nCurrentBox == Inbox)
            title = localizedString(QStringLiteral("IDS_SMS_MAIN_BUTTON_INBOX"));
        else if (m_nCurrentBox == Sent)
            title = localizedString(QStringLiteral("IDS_SMS_SENT"));
        else if (const QTableWidgetItem *header = table->horizontalHeaderItem(0))
            title = header->text();
        text = CTextFormat::fill(localizedCount(QStringLiteral("IDS_SMS_TEXT_MESSAGE_COUNT_ONE"),
                                                QStringLiteral("IDS_SMS_TEXT_MESSAGE_COUNT"), table->rowCount()),
                                 {title, QString::number(table->rowCount())});
    } else if (selectedCount == 1) {
        const int row = rowOfSelection(table);
        // A message the user sent names whom it went to; a received one whom it came from.
        const bool outgoing = smsIsOutgoing(cellText(table, row, ColStatus).toInt());
        text = CTextFormat::fill(localizedString(outgoing ? QStringLiteral("IDS_SMS_TEXT_MESSAGE_CONTENT_FORMAT_TO")
                                                          : QStringLiteral("IDS_SMS_TEXT_MESSAGE_CONTENT_FORMAT")),
                                 {GetSeveralNameByNumbers(cellText(table, row, ColNumber)),
                                  cellText(table, row, ColContent),
                                  shownDateTime(cellText(table, row, ColDateTime))});
        // Picks up the missing-parts note that InsertMessageToInboxorOutbox() left on the content
        // cell and sets it below the message after a blank line. Rows without a note add nothing.
        const QTableWidgetItem *content = row >= 0 ? table->item(row, ColContent) : nullptr;
        if (content && !content->toolTip().isEmpty())
            text += QStringLiteral("\n\n") + content->toolTip();
    }
    // Message texts and names come from outside: never let them be read as markup.
    m_pContent->setPlainText(text);
}
