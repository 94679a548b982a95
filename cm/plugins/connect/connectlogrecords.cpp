// The connection-log side of CConnectManager: one record per connection that was up.
#include "connectmanager.h"

#include "connectlogmanage.h"
#include "connecttextforms.h"

#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CTextFormat.h>
#include <MessageCenter.h>

// Moves the maxima gathered by handleGetStatistics into the record and sets each to 0, so the next
// connection starts afresh. A second call for the same connection would give a record of zeros.
void CConnectManager::getStatisticsConnectLog(CDataValue &log)
{
    log.mapSet("Duration", CDataValue(ConnectTextForms::duration(m_nMaxDuration)));
    m_nMaxDuration = 0;
    log.mapSet("DownloadMaxSpeed", CDataValue(ConnectTextForms::speed(m_nMaxDownloadSpeed)));
    m_nMaxDownloadSpeed = 0;
    log.mapSet("UpLoadFlowMaxSpeed", CDataValue(ConnectTextForms::speed(m_nMaxUploadSpeed)));
    m_nMaxUploadSpeed = 0;
    // The total has to be formed before either part is cleared: with 1000 bytes received and 200
    // sent it is made from 1200.
    log.mapSet("TotalFlow", CDataValue(ConnectTextForms::volume(m_nMaxReceived + m_nMaxSent)));
    log.mapSet("DownloadFlow", CDataValue(ConnectTextForms::volume(m_nMaxReceived)));
    m_nMaxReceived = 0;
    log.mapSet("UpLoadFlow", CDataValue(ConnectTextForms::volume(m_nMaxSent)));
    m_nMaxSent = 0;
}

// Does not look at m_bLogPending: the caller decides whether a record is due. With closing set,
// the record is saved but no message is posted.
void CConnectManager::refurbishConnectLog(bool closing)
{
    CDataValue record(VALUE_TYPE_MAP);
    record.mapSet("BeginTime", CDataValue(m_startTime.toString(QStringLiteral("d/M/yyyy hh:mm"))));
    record.mapSet("Profile", CDataValue(m_strProfileName));
    record.mapSet("APN", CDataValue(m_strApn));
    getStatisticsConnectLog(record);
    // The record stays in memory for the next write; the user learns that it is not on disk yet.
    if (m_pConnectLogManage && !m_pConnectLogManage->addConnectLog(record) && m_pNoticeBox)
        showNotice(m_pNoticeBox, CTextFormat::fill(localizedString(QStringLiteral("IDS_CONNECT_LOG_NOT_SAVED")),
                                                   {m_pConnectLogManage->lastSaveError()}));
    CLogFile("connectmanager", "refurbishConnectLog") << "The Current Connect Log is:" << record;
    if (closing || !m_pMessageCenter)
        return;
    // The same message postState sends, with the record added. On entering state 3 it stands in
    // for postState, which setConnectState does not call there.
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("state", CDataValue(m_nConnectState));
    data.mapSet("ConnectLog", record);
    m_pMessageCenter->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &data);
}

void CConnectManager::refConnectLogWhenClose()
{
    // Set directly rather than through toState, so that closing sets off no redial and no state
    // message.
    m_nConnectState = 0;
    if (m_pMessageCenter) {
        // The duration must be copied before refurbishConnectLog below, which resets it to 0.
        m_statistics.statistics.nDuration = m_nMaxDuration;
        m_statistics.connectState.nState = 0;
        CDataValue data;
        GetDataValueFromStruct(m_statistics, data);
        m_pMessageCenter->InvokeModuleServiceByMessage("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE", &data);
    }
    refurbishConnectLog(true);
}
