/*
 * Holds the text constants by which the SMS code and the services it talks to refer to messages,
 * plus two tags for telling replies apart. Requests go out under one group of names, reports and
 * module messages come in or go out under the others, and services are invoked by name. A message
 * is known by the text, not by the constant, so sender and receiver must agree on every letter.
 */
#ifndef SMSMESSAGES_H
#define SMSMESSAGES_H

// Names the SMS page posts, subscribes to or invokes, and its two sender tags.
namespace SmsMsg {

// Sender tags: replies of these names reach every subscriber, so the page acts only on its own.
constexpr const char SetupTag[] = "SmsMain_cpp";
// Has to differ from SetupTag, or replies to the two kinds of request could not be told apart.
constexpr const char StorageTag[] = "SMSMAINDLG_CPP";

// Device requests.
constexpr const char Init[] = "MESSAGE_SMS_INIT";
constexpr const char SetPreferredStorage[] = "MESSAGE_SMS_SET_PREFERRED_STORAGE";
constexpr const char SetProfile[] = "MESSAGE_SMS_SET_PROFILE";
constexpr const char GetPcList[] = "MESSAGE_FROMUI_SMS_GET_PC_LIST";
constexpr const char GetList[] = "MESSAGE_SMS_GET_LIST";
constexpr const char GetStorageState[] = "MESSAGE_SMS_GET_STORAGE_STATE";
constexpr const char ModifyTag[] = "MESSAGE_SMS_MODIFY_TAG";
constexpr const char Send[] = "MESSAGE_FROMUI_SMS_SEND";
constexpr const char Save[] = "MESSAGE_FROMUI_SMS_SAVE";
constexpr const char DeletePc[] = "MESSAGE_FROMUI_SMS_DELETE_PC";
constexpr const char Recover[] = "MESSAGE_FROMUI_SMS_RECVER_MESSAGES";
constexpr const char Archive[] = "MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES";
constexpr const char MoveInbox[] = "MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES";
constexpr const char MoveOutbox[] = "MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES";
// One name serves for stopping different requests: the progress dialog posts it with the message
// name it was given in InitProgressDlg, and that payload says which request is meant.
constexpr const char Cancel[] = "MESSAGE_COMMON_CANCEL";

// Device reports.
constexpr const char Progress[] = "MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR";
constexpr const char CloseProgress[] = "MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG";
constexpr const char DeleteItemReport[] = "MESSAGE_SMS_DELETE_UI_ITEM";
// The spelling is part of the value. Changing a letter here alone would part this constant from
// whoever uses the same text.
constexpr const char RecoverItemReport[] = "MESSAGE_SMS_RECOBER_UI_ITEM";
constexpr const char ArchiveItemReport[] = "MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES_RPT";
constexpr const char NewMessage[] = "MESSAGE_RPT_RECEIVE_SMS";
constexpr const char SentLate[] = "MESSAGE_RPT_SMS_SENT_LATE";

// Module messages.
constexpr const char ImsiReady[] = "MODULE_MESSAGE_SYSTEM_IMSI_READY";
constexpr const char PhoneBookReady[] = "MODULE_MESSAGE_PB_LIST_READY";
constexpr const char SendFromPhoneBook[] = "MESSAGE_SMS_SEND_FROM_PB";
constexpr const char PhoneBookSendList[] = "MODULE_MESSAGE_PB_SEND_LIST";
constexpr const char SelectFromPhoneBook[] = "MODULE_MESSAGE_SELECT_PB_FROM_EXTERNAL";
constexpr const char SaveNumberToPhoneBook[] = "MODULE_MESSAGE_SAVE_PB_FROM_SMS";

// Module services.
constexpr const char AddWidget[] = "MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET";
constexpr const char SelectWidget[] = "MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET";
constexpr const char SettingPreferStorage[] = "MESSAGE_SMS_SETTING_GET_PREFER_STORAGE";
constexpr const char SettingProfile[] = "MESSAGE_SMS_SETTING_GET_PROFILE_INFO";
constexpr const char SettingPlayAlert[] = "MESSAGE_SMS_SETTING_GET_PLAY_ALERT";
constexpr const char SettingShowNotification[] = "MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION";
constexpr const char FindNameByNumber[] = "MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER";

} // namespace SmsMsg

#endif // SMSMESSAGES_H
