// Worker thread that asks the update master for a file set or a download authorisation.
#ifndef KIV_TARN_AMCONNECTION_H
#define KIV_TARN_AMCONNECTION_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kivstatus.h"
#include "kivtypes.h"
#include "mythread/Mutex.h"
#include "priv/AppMsg.h"
#include "priv/LinkWorker.h"

class Buffer;
class Challenge;
class FileLog;
class Notifiable;
class Session;
class TcpClientSocket;
class VantoNet;

enum tAMStatus {
    eAMS_Unknown = 0,
    eAMS_Idle = 1,
    eAMS_Starting = 2,
    eAMS_Connecting = 3,
    eAMS_Connected = 4,
    eAMS_RequestingVersion = 5,
    eAMS_RequestingAuthorization = 6,
    eAMS_NotifySuccessfullDownload = 7,
    eAMS_NotifySuccessfullUpgrade = 8,
    eAMS_SuccessfullyCompleted = 9,
    eAMS_Error = 10,
    eAMS_ConnectionFailedError = 11,
    eAMS_ProtocolViolationError = 12,
    eAMS_ParameterError = 13,
    eAMS_MaxRepetitionError = 14,
    eAMS_ConnectionLostError = 15,
    eAMS_NetworkError = 16,
    eAMS_TimeoutError = 17,
    eAMS_SendingError = 18,
    eAMS_InternalError = 19,
    eAMS_RemoteForcedDisconnectError = 20,
    eAMS_SoftwareNotAvailableError = 21,
    eAMS_UpgradeRequiredError = 22,
    eAMS_Shutdown = 23
};

class AMConnection : public LinkWorker {
public:
    enum tRequestType {
        eRT_Clear = 0,
        eRT_Shutdown = 1,
        eRT_VersionReq = 2,
        eRT_AuthReq = 4,
        eRT_Abandon = 8,
        eRT_Shutdown_Ongoing = 256,
        eRT_VersionReq_Ongoing = 512,
        eRT_AuthReq_Ongoing = 1024,
        eRT_Abandon_Ongoing = 2048,
        eRT_All = 65534
    };

    // Tests replace the socket with one that fails in chosen ways.
    typedef std::function<TcpClientSocket*()> SocketFactory;
    static void SetSocketFactory(SocketFactory factory);

    AMConnection(const std::string& sumasterserver, int sumasterport, Notifiable* notifiable, FileLog* filelog);
    ~AMConnection() override;

    tKIVStatus SWVersionRequest(const std::string& model, const std::string& commercial_reference);
    tKIVStatus DownloadAuthorizationRequest(const std::string& imei, const std::string& model,
                                            const std::string& commercial_reference);
    // The downloader was stopped while it waited for an authorisation: the request is dropped and the
    // link closed, and nothing of it is posted or ends a request from the moment this returns.
    void AbandonAuthorization();
    void Shutdown(tEndComReason reason);
    tKIVStatus Status() const { return _status.load(std::memory_order_acquire); }
    tAMStatus GetState() const { return _state.load(); }
    std::string GetAuthorizationId() const;
    tUInt32 GetNbSUDH() const;
    std::string GetSUDHName(tUInt32 index) const;
    void SetSession(const std::shared_ptr<Session>& session);
    // True while a request is waiting or running.
    bool IsBusy() const;

private:
    // An exception ends the running request; the thread goes on serving the next ones.
    bool Crashed(bool out_of_memory) override;
    void Started() override;
    void Stopped() override;
    TcpClientSocket* NewSocket() override;
    void ConnectionMade() override;
    void TakeRequests() override;
    unsigned Progress() const override;
    void Step(const tByte* msg, tUInt16 len) override;
    Challenge* NewChallenge() const override;
    void RoundTripMeasured(tAbsoluteTime rtt) override;
    // Only a send the socket could not take yet is tried again.
    bool SendRetried() const override;
    void Failed(tLinkFailure why, tUInt16 reason) override;
    void TickVersionReq(const tByte* msg, tUInt16 len);
    void TickDownloadAuthReq(const tByte* msg, tUInt16 len);
    void TickEndCom();
    // A request that cannot be built or an answer that cannot be read: logged, the link closed.
    void FailParameter(const std::string& why, tKIVStatus status);
    void NotifyErrorWhileProcessing(tAMStatus error_state);
    // A failure: state, request bit, status, post and termination notice.
    void Fail(tAMStatus state, tKIVStatus status);
    void Post(tKIVStatus status);
    void EndRequest();

    std::string _authorizationid;
    mutable Mutex _authorizationid_protect;
    std::atomic<tAMStatus> _state;
    std::shared_ptr<Session> _session;
    mutable Mutex _session_protect;
    std::string _requested_imei;
    std::string _requested_model;
    std::string _requested_com_ref;
    tEndComReason _requested_reason;
    mutable Mutex _sudh_list_protect;
    std::vector<std::string> _sudh_list;
    Notifiable* _notifiable;
    tAMStatus _target_state;
    std::atomic<tKIVStatus> _status;
    // Set by AbandonAuthorization, cleared by the next request: posts and request ends are dropped
    // meanwhile. Taken after _request_flag_protect, never before; only the status post is made under it.
    Mutex _post_protect;
    bool _quiet = false;
};

#endif
