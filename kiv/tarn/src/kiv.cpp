// The exported C functions: each forwards to the one instance and lets nothing escape.
#include "kiv.h"

#include <cstdlib>
#include <new>

#include "KivSettings.h"
#include "priv/AppMsg.h"
#include "priv/SessionMasterFile.h"
#include "priv/VantoDllImpl.h"

// Guards the one library object behind a C interface: kiv_init builds it, starts its threads and
// only then publishes the pointer, which the later calls use until kiv_shutdown clears it. Most
// calls test that pointer and their arguments first and answer eKS_BadUsage or a neutral value,
// then call the matching method with exceptions turned into status codes. Requests report
// acceptance through their return value, while the outcome is polled through
// kiv_get_request_status.
#define KIV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Null means not initialised. It is set as the last step of a successful kiv_init, so a failed
// start leaves every entry point answering as if nothing had been created.
VantoDllImpl* _vantodllimpl = nullptr;

// Lies outside the range of a byte, so a data byte of 0xFF (255) cannot be mistaken for the end of
// the data or an error.
const unsigned int kNoByte = 0xFFFFFFFFu;

// Writes through all six pointers, so the caller must have ruled out nulls. The version becomes
// all ones, not 0, while the count becomes 0.
void EmptyFileList(unsigned int* file_nb, char** description, char*** filename_list, unsigned int** file_size,
                   unsigned int** file_version, unsigned int* global_version)
{
    *file_nb = 0;
    *description = nullptr;
    *filename_list = nullptr;
    *file_size = nullptr;
    *file_version = nullptr;
    *global_version = 0xFFFFFFFFu;
}

// Expects the caller to have checked the instance, because the lambda dereferences it. A thrown
// tKIVStatus gets no special treatment here and ends as eKS_InternalError, unlike in kiv_init.
template <class F> tKIVStatus Guarded(F f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return eKS_OutOfMemoryError;
    } catch (...) {
        return eKS_InternalError;
    }
}

} // namespace

KIV_EXPORT tKIVStatus kiv_init(int log_mode, int debug_mode)
{
    // A second call leaves the running instance and its configuration folder untouched, because
    // this test comes before the folder is set.
    if (_vantodllimpl)
        return eKS_Failed;
    // secure_getenv also gives null when the process runs with raised privileges, so the variable
    // is then ignored just as if it were unset.
    const char* dir = secure_getenv("KIV_CONFIG_DIR");
    SetKivConfigDir(dir && *dir ? dir : "");
    VantoDllImpl* impl = nullptr;
    try {
        impl = new VantoDllImpl(log_mode != 0, debug_mode != 0);
    } catch (tKIVStatus status) {
        return status;
    } catch (const std::bad_alloc&) {
        return eKS_OutOfMemoryError;
    } catch (...) {
        return eKS_UnknownInitError;
    }
    tKIVStatus rc;
    try {
        rc = impl->StartThreads();
    } catch (...) {
        rc = eKS_UnknownInitError;
    }
    // The code from StartThreads is not passed on: whatever went wrong, the caller gets
    // eKS_UnknownInitError. Threads may already be running, hence the Shutdown before the delete,
    // and the object is kept if a worker is still parked.
    if (rc != eKS_Ok) {
        try {
            impl->Shutdown();
            if (!impl->HasParkedWorkers())
                delete impl;
        } catch (...) {
        }
        return eKS_UnknownInitError;
    }
    _vantodllimpl = impl;
    return eKS_Ok;
}

KIV_EXPORT tKIVStatus kiv_shutdown(void)
{
    VantoDllImpl* impl = _vantodllimpl;
    // Cleared before the teardown starts, so later calls find no instance even if Shutdown throws.
    // A repeated kiv_shutdown finds null and still returns eKS_Ok.
    _vantodllimpl = nullptr;
    if (impl) {
        try {
            impl->Shutdown();
            // A worker that did not finish still refers to the instance: it is left in place.
            if (!impl->HasParkedWorkers())
                delete impl;
        } catch (...) {
        }
    }
    return eKS_Ok;
}

KIV_EXPORT tKIVStatus kiv_request_fileset_info(const char* file_set_type, const char* commercial_reference)
{
    if (!_vantodllimpl || !file_set_type || !commercial_reference)
        return eKS_BadUsage;
    return Guarded([&] { return _vantodllimpl->SWVersionRequest(file_set_type, commercial_reference); });
}

KIV_EXPORT tKIVStatus kiv_get_request_status(void)
{
    if (!_vantodllimpl)
        return eKS_BadUsage;
    return Guarded([&] { return _vantodllimpl->AtomicGetRequestStatus(); });
}

KIV_EXPORT tKIVStatus kiv_request_download_start(const char* imei, const char* model,
                                                 const char* commercial_reference, const char* file_mask)
{
    // file_mask is left out of the null test because null is accepted there and handed on as it
    // is.
    if (!_vantodllimpl || !imei || !model || !commercial_reference)
        return eKS_BadUsage;
    return Guarded([&] { return _vantodllimpl->DownloadStart(imei, model, commercial_reference, file_mask); });
}

// Returns 0 without an instance and after an exception too, so 0 alone does not tell an error from
// a download without progress.
KIV_EXPORT int kiv_get_request_completion_status(void)
{
    if (!_vantodllimpl)
        return 0;
    try {
        return _vantodllimpl->DownloadStatus();
    } catch (...) {
        return 0;
    }
}

KIV_EXPORT float kiv_download_speed(void)
{
    if (!_vantodllimpl)
        return 0;
    try {
        return _vantodllimpl->DownloadSpeed();
    } catch (...) {
        return 0;
    }
}

KIV_EXPORT tKIVStatus kiv_request_download_stop(void)
{
    if (!_vantodllimpl)
        return eKS_BadUsage;
    return Guarded([&] { return _vantodllimpl->DownloadPause(); });
}

KIV_EXPORT tKIVStatus kiv_get_file_list(unsigned int* file_nb, char** description, char*** filename_list,
                                        unsigned int** file_size, unsigned int** file_version,
                                        unsigned int* global_version)
{
    // Must come before the instance test, since EmptyFileList writes through each of these
    // pointers. When one is null, none of the outputs is touched.
    if (!file_nb || !description || !filename_list || !file_size || !file_version || !global_version)
        return eKS_BadUsage;
    if (!_vantodllimpl) {
        EmptyFileList(file_nb, description, filename_list, file_size, file_version, global_version);
        return eKS_BadUsage;
    }
    return Guarded([&] {
        return _vantodllimpl->GetFileList(file_nb, description, filename_list, file_size, file_version,
                                          global_version);
    });
}

// Selects the file and gives its first byte; kiv_get_next_sw_byte then carries on from there
// without taking a file id.
KIV_EXPORT unsigned int kiv_get_first_sw_byte(unsigned int fileid)
{
    if (!_vantodllimpl)
        return kNoByte;
    try {
        return _vantodllimpl->GetFirstSWByte(fileid);
    } catch (...) {
        return kNoByte;
    }
}

KIV_EXPORT unsigned int kiv_get_next_sw_byte(void)
{
    if (!_vantodllimpl)
        return kNoByte;
    try {
        return _vantodllimpl->GetNextSWByte();
    } catch (...) {
        return kNoByte;
    }
}

KIV_EXPORT tKIVStatus kiv_get_session_availability(const char* commercial_reference)
{
    if (!_vantodllimpl || !commercial_reference)
        return eKS_BadUsage;
    // An unusable name cannot belong to a stored session, so the answer is eKS_No and not
    // eKS_BadUsage.
    if (!SessionMasterFile::IsValidName(commercial_reference))
        return eKS_No;
    return Guarded([&] { return _vantodllimpl->IsSessionAvailable(commercial_reference); });
}

KIV_EXPORT tKIVStatus kiv_request_session_resume(const char* commercial_reference)
{
    if (!_vantodllimpl || !commercial_reference)
        return eKS_BadUsage;
    return Guarded([&] { return _vantodllimpl->SessionResume(commercial_reference); });
}

// Only the reference is used. The five unnamed parameters keep the C signature and have no effect
// on the result.
KIV_EXPORT tKIVStatus kiv_get_session_obsolescence(const char* sw_com_ref, unsigned int, char**, const unsigned int*,
                                                   const unsigned int*, unsigned int)
{
    if (!_vantodllimpl || !sw_com_ref)
        return eKS_BadUsage;
    return Guarded([&] { return _vantodllimpl->IsSessionObsoleted(sw_com_ref); });
}

KIV_EXPORT tKIVStatus kiv_request_session_delete(const char* commercial_reference)
{
    if (!_vantodllimpl || !commercial_reference)
        return eKS_BadUsage;
    return Guarded([&] { return _vantodllimpl->SessionDelete(commercial_reference); });
}

KIV_EXPORT tKIVStatus kiv_request_session_purge_all(void)
{
    if (!_vantodllimpl)
        return eKS_BadUsage;
    return Guarded([&] { return _vantodllimpl->SessionClean(); });
}

KIV_EXPORT void kiv_set_debug_mode(int mode)
{
    if (_vantodllimpl)
        _vantodllimpl->SetDebugMode(mode != 0);
}

KIV_EXPORT void kiv_set_log_mode(int mode)
{
    if (_vantodllimpl)
        _vantodllimpl->SetLogMode(mode != 0);
}

KIV_EXPORT bool kiv_get_debug_mode(void) { return _vantodllimpl && _vantodllimpl->GetDebugMode(); }

KIV_EXPORT bool kiv_get_log_mode(void) { return _vantodllimpl && _vantodllimpl->GetLogMode(); }

KIV_EXPORT void kiv_remove_log(void)
{
    if (!_vantodllimpl)
        return;
    try {
        _vantodllimpl->DeleteLogFile();
    } catch (...) {
    }
}

// Needs no instance, since the text comes from a static method; it can explain a failed kiv_init.
KIV_EXPORT tKIVStatus kiv_get_status_msg(tKIVStatus status, char** msg)
{
    if (!msg)
        return eKS_BadUsage;
    return VantoDllImpl::GetStatusMsg(status, msg);
}
