#ifndef IPCREPLYCODES_H
#define IPCREPLYCODES_H

// The reply codes carried in "IPCMSG_ERROR_CODE", the same for every component of the connection
// manager. Codes 1000 + n carry an AT-layer failure n (see DeviceHost_Global::atError2IpcError).
// Every non-zero code is a failure to the pages, which end their busy state on it.
namespace IpcReplyCode {
enum Code {
    Success = 0,
    DeviceNotReady = 3,
    AtErrorBase = 1000,
    NotDelivered = 2001,  // link to DeviceHost down or lost; produced locally by the client
    NoHandler = 2002,
    // Refused as asked: invalid data, or nothing the request could act on (for example
    // "MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND" with no toolkit command pending).
    BadRequest = 2003,
    Busy = 2004,  // another owner holds what the request needs (an open USSD session)
    NotSupported = 2005
};
}

// Keys of the request, reply and report maps.
namespace IpcKey {
constexpr const char Type[] = "IPCMSG_TYPE";
constexpr const char ErrorCode[] = "IPCMSG_ERROR_CODE";
constexpr const char UserData[] = "IPCMSG_USER_DATA";
constexpr const char ResponseData[] = "IPCMSG_RESPONSE_DATA";
constexpr const char Sender[] = "IPCMSG_MSG_SENDER";
constexpr const char RequestId[] = "IPCMSG_REQUEST_ID";
constexpr const char JustLocal[] = "IPCMSG_IS_JUST_LOCAL";
}

#endif // IPCREPLYCODES_H
