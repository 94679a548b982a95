// Slots whose bodies belong to the page's batch operations and CSV export. They are declared and
// subscribed with the rest of the page so that every subscription exists from start-up; until those
// operations are built they do nothing.
#include "csmsmainwidget.h"

void CSmsMainWidget::DeleteAllMessages() {}
void CSmsMainWidget::onBtnDelete(bool) {}
void CSmsMainWidget::onBtnDelete() { onBtnDelete(false); }
void CSmsMainWidget::onBtnMessageBoxOKDelete() {}
void CSmsMainWidget::onActionRecoverMessages() {}
void CSmsMainWidget::onHandleDeleteOldUIMsg(int, int) {}
void CSmsMainWidget::handleRecoverUIListItems(CDataValue *) {}
void CSmsMainWidget::handleRecoverMessagesResult(CDataValue *) {}
void CSmsMainWidget::handleDeleteUIListItems(CDataValue *) {}
void CSmsMainWidget::handleDeleteMessageResult(CDataValue *) {}
void CSmsMainWidget::onActionArchiveMessages() {}
void CSmsMainWidget::MoveMessages(bool) {}
void CSmsMainWidget::MoveMessages() { MoveMessages(false); }
void CSmsMainWidget::CopyMessages() { MoveMessages(true); }
void CSmsMainWidget::handleArchiveUIListItem(CDataValue *) {}
void CSmsMainWidget::handleArchiveMessageResult(CDataValue *) {}
void CSmsMainWidget::handleMoveMessageResult(CDataValue *) {}
void CSmsMainWidget::ExportSelectedMessagesAsCSV() {}
void CSmsMainWidget::ExportAllMessagesAsCSV() {}
